/*
 * Runs SegmentedText and a plain QString through the same seeded random sequence of appends, front
 * removals, replacements, searches and rare reassignments, and after every step compares their
 * size, a random character and a random substring; every fifty steps the piece walk and the full
 * string are compared as well. A second, table-driven test lays sixteen characters into pieces of
 * four and checks that IndexOf finds needles inside a piece and across one or two piece
 * boundaries, under either case rule, and with start positions at and past the end.
 */
#include "widgets/SegmentedText.h"

#include <QRandomGenerator>
#include <QtTest>

class TestSegmentedText : public QObject
{
    Q_OBJECT
private slots:
    void randomEditsMatchAStringModel_data();
    void randomEditsMatchAStringModel();
    void searchesAcrossPieces_data();
    void searchesAcrossPieces();
};

void TestSegmentedText::randomEditsMatchAStringModel_data()
{
    // A piece size of 1 puts a boundary between every pair of characters, so every multi-character
    // search and edit crosses one; 7 gives small pieces, and the default size is what the widgets
    // use.
    QTest::addColumn<qsizetype>("pieceChars");
    QTest::newRow("one character a piece") << qsizetype(1);
    QTest::newRow("small pieces") << qsizetype(7);
    QTest::newRow("the box's pieces") << SegmentedText::DefaultPieceChars;
}

// Every change made to the pieces and to a plain string, then everything read back compared.
void TestSegmentedText::randomEditsMatchAStringModel()
{
    QFETCH(qsizetype, pieceChars);
    SegmentedText text(pieceChars);
    QString model;
    // A fixed seed makes a failing run repeat the same edits, so the step number in the failure
    // message points at the same state each time.
    QRandomGenerator random(20261213);
    // Returns 0 to longest characters, both bounds included, drawn from upper and lower case
    // letters, CR and LF, so empty strings, case-insensitive matches and line-break characters all
    // turn up.
    const auto randomText = [&](int longest) {
        QString result;
        for (int n = random.bounded(longest + 1); n > 0; --n)
            result += QChar(u"abAB\r\n"[random.bounded(6)]);
        return result;
    };
    // Operation mix: 0-3 append, 4-5 trim the front, 6-7 replace a range, 8 search; 9 reassigns
    // only when the step number leaves 9 modulo 500 and otherwise changes nothing.
    for (int step = 0; step < 3000; ++step) {
        const int op = random.bounded(10);
        // Any position from 0 to the size, both included, so the very end is a valid start.
        const auto position = [&] { return static_cast<qsizetype>(random.bounded(int(model.size()) + 1)); };
        if (op < 4) {
            // Every hundredth step, starting at step 0, appends up to 5000 characters instead of
            // 30, so single appends span many pieces.
            const QString added = randomText(step % 100 == 0 ? 5000 : 30);
            text.Append(added);
            model += added;
        } else if (op < 6) {
            // From 0 to the whole text when it holds 60 characters or fewer, so both a removal of
            // nothing and a removal of everything occur.
            const qsizetype count = random.bounded(int(std::min<qsizetype>(model.size(), 60)) + 1);
            text.RemoveFront(count);
            model.remove(0, count);
        } else if (op < 8) {
            const qsizetype start = position();
            // Clamped to what remains after start, so the range never runs past the end; a length
            // of 0 makes the replacement a pure insert.
            const qsizetype length = random.bounded(int(std::min<qsizetype>(model.size() - start, 40)) + 1);
            const QString replacement = randomText(40);
            text.Replace(start, length, replacement);
            model.replace(start, length, replacement);
        } else if (op < 9) {
            const qsizetype from = position();
            // The single-character overload is checked alongside the string one.
            QCOMPARE(text.IndexOf(u'\r', from), model.indexOf(u'\r', from));
            const QString needle = randomText(4);
            const Qt::CaseSensitivity cs = random.bounded(2) ? Qt::CaseSensitive : Qt::CaseInsensitive;
            QCOMPARE(text.IndexOf(needle, from, cs), model.indexOf(needle, from, cs));
        } else if (step % 500 == 9) {
            const QString fresh = randomText(200);
            text.Assign(fresh);
            model = fresh;
        }
        QCOMPARE(text.Size(), model.size());
        // An empty text has no index to read, so the At and Mid checks are skipped.
        if (!model.isEmpty()) {
            const qsizetype at = random.bounded(int(model.size()));
            QCOMPARE(text.At(at), model.at(at));
            const qsizetype length = random.bounded(int(model.size() - at) + 1);
            QCOMPARE(text.Mid(at, length), model.mid(at, length));
        }
        // Walks the pieces: PieceFrom returns the rest of the piece holding at, which must be
        // non-empty or the loop would never advance.
        if (step % 50 == 0) {
            QString joined;
            for (qsizetype at = 0; at < text.Size();) {
                const QStringView piece = text.PieceFrom(at);
                QVERIFY(!piece.isEmpty());
                joined += piece;
                at += piece.size();
            }
            QCOMPARE(joined, model);
            QCOMPARE(text.ToString(), model);
        }
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
    }
}

void TestSegmentedText::searchesAcrossPieces_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<Qt::CaseSensitivity>("cs");
    QTest::addColumn<qsizetype>("found");

    // Pieces of four: "abcd" "efgh" "ijkl" "mnop".
    QTest::newRow("inside a piece") << QStringLiteral("fg") << qsizetype(0) << Qt::CaseSensitive
                                    << qsizetype(5);
    // "d" ends the first piece and "ef" starts the second.
    QTest::newRow("over one seam") << QStringLiteral("def") << qsizetype(0) << Qt::CaseSensitive
                                   << qsizetype(3);
    // "h", "ijkl" and "m" span three pieces.
    QTest::newRow("over two seams") << QStringLiteral("hijklm") << qsizetype(0) << Qt::CaseSensitive
                                    << qsizetype(7);
    QTest::newRow("seam, other case")
        << QStringLiteral("DE") << qsizetype(0) << Qt::CaseInsensitive << qsizetype(3);
    QTest::newRow("seam, case kept") << QStringLiteral("DE") << qsizetype(0) << Qt::CaseSensitive
                                     << qsizetype(-1);
    // "def" starts at 3, before from, so it must not be found.
    QTest::newRow("starts before from")
        << QStringLiteral("def") << qsizetype(4) << Qt::CaseSensitive << qsizetype(-1);
    QTest::newRow("at the very end") << QStringLiteral("op") << qsizetype(0) << Qt::CaseSensitive
                                     << qsizetype(14);
    QTest::newRow("longer than the rest")
        << QStringLiteral("opq") << qsizetype(0) << Qt::CaseSensitive << qsizetype(-1);
    // An empty needle at the size is found right there; the text is 16 characters long.
    QTest::newRow("empty at the end") << QString() << qsizetype(16) << Qt::CaseSensitive << qsizetype(16);
    QTest::newRow("from beyond the end")
        << QStringLiteral("a") << qsizetype(17) << Qt::CaseSensitive << qsizetype(-1);
}

void TestSegmentedText::searchesAcrossPieces()
{
    QFETCH(QString, needle);
    QFETCH(qsizetype, from);
    QFETCH(Qt::CaseSensitivity, cs);
    QFETCH(qsizetype, found);
    // With pieces of four, the second append first fills the two free places of the first piece;
    // PieceFrom(2) returning "cd" shows that, so the table's pieces are "abcd" "efgh" "ijkl"
    // "mnop".
    SegmentedText text(4);
    text.Append(u"ab");
    text.Append(u"cdefghijklmnop");
    QCOMPARE(text.PieceFrom(2), QStringView(u"cd"));
    QCOMPARE(text.IndexOf(needle, from, cs), found);
}

QTEST_GUILESS_MAIN(TestSegmentedText)
#include "tst_segmentedtext.moc"
