/*
 * Tests TerminalTextBox, which wraps its text into rows of a fixed number of cells, scrolls,
 * edits, selects and paints it, together with the receive helpers AppendHexText and
 * AppendAsciiText that feed it. Helpers in the anonymous namespace size a shown box to an exact
 * row width, append the way the receive helpers do, list the row starts and check them against the
 * rules that hold for any layout. The tests cover trimming to the length limit, the front trim
 * that must not move the characters that stay, random edits compared with a QString, breaking rows
 * at CR, LF and CR LF even across appends and storage pieces, scrolling, searching, replacing a
 * selection, saving, typing, the clipboard, key and mouse navigation, the change signals and the
 * painting of control characters.
 */
#include "core/HexConversions.h"
#include "core/ReceiveBox.h"
#include "widgets/TerminalTextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The length an unlimited box is trimmed back to, as these tests count on it: with no limit the
// length may exceed it by at most 600 characters in one test and by one batch in another.
constexpr qsizetype UnlimitedTrimLength = 16'777'216;

// A shown box whose rows hold exactly cells cells: widened a pixel at a time until they do.
std::unique_ptr<TerminalTextBox> ShownBox(int cells, int height = 240)
{
    // Starts 40 pixels wide and widens until the rows first reach the wanted cell count, giving up
    // at 4000 pixels; if the window is never exposed it returns the box unsized, and the callers'
    // check of CellsPerRow fails.
    auto box = std::make_unique<TerminalTextBox>();
    box->resize(40, height);
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        return box;
    for (int width = 40; width < 4000 && box->CellsPerRow() < cells; ++width)
        box->resize(width, height);
    return box;
}

// What the receive helpers do: the caret to the end, then the text in place of the (empty) selection.
void Append(TerminalTextBox& box, const QString& text)
{
    // Moving the caret to the end first leaves an empty selection there, so ReplaceSelection
    // inserts at the end and removes nothing.
    box.MoveCaretToEnd();
    box.ReplaceSelection(text);
}

// One entry per row, the text index where that row starts, for comparing with the expected lists.
QList<qsizetype> RowStarts(const TerminalTextBox& box)
{
    QList<qsizetype> starts;
    for (qsizetype row = 0; row < box.RowCount(); ++row)
        starts << box.RowStart(row);
    return starts;
}

// Checks the rows against what they must be whatever way they were made: they cover the text in order,
// a row holds no line break but the one that ends it, "\r\n" is never split, no row is wider than the
// cells, and a row that does not end in a line break is full unless it is the last one, or the first one
// after the front of a wrapped row was trimmed away.
void CheckRows(const TerminalTextBox& box, bool partialFirstRow)
{
    const QString text = box.Text();
    const qsizetype cells = box.CellsPerRow();
    const qsizetype rows = box.RowCount();
    QVERIFY(rows >= 1);
    QCOMPARE(box.RowStart(0), qsizetype(0));
    for (qsizetype row = 0; row < rows; ++row) {
        const qsizetype start = box.RowStart(row);
        const bool last = row + 1 == rows;
        const qsizetype next = last ? text.size() : box.RowStart(row + 1);
        // Only the last row may be empty, as after a trailing line break; every other row must
        // move the start forward.
        QVERIFY2(last ? next >= start : next > start, qPrintable(QStringLiteral("row %1").arg(row)));
        const QStringView content = QStringView(text).mid(start, next - start);
        qsizetype shown = content.size();
        // A line break that ends a row takes no cells, so two characters are left out for CR LF
        // and one for a lone CR or LF; the last row is counted whole.
        if (!last && content.endsWith(u"\r\n"))
            shown -= 2;
        else if (!last && (content.endsWith(u'\r') || content.endsWith(u'\n')))
            shown -= 1;
        const QStringView cellsShown = content.left(shown);
        QVERIFY2(!cellsShown.contains(u'\r') && !cellsShown.contains(u'\n'),
                 qPrintable(QStringLiteral("row %1 holds a line break").arg(row)));
        QVERIFY2(shown <= cells, qPrintable(QStringLiteral("row %1 is %2 wide").arg(row).arg(shown)));
        // A row that ends without a line break was wrapped, so it must use every cell.
        if (!last && shown == content.size() && !(row == 0 && partialFirstRow))
            QVERIFY2(shown == cells, qPrintable(QStringLiteral("row %1 wraps short").arg(row)));
        // A row ending in CR followed by an LF at the start of the next row means the pair was
        // split.
        if (!last && content.endsWith(u'\r') && next < text.size())
            QVERIFY2(text[next] != u'\n', qPrintable(QStringLiteral("CR LF split after row %1").arg(row)));
    }
}

// Plays keys on the box: control characters stand for keys that type nothing.
void Type(QWidget& widget, const QString& keys)
{
    // Any other character is sent as its Latin-1 key, so only Latin-1 text can be typed this way.
    for (const QChar c : keys) {
        switch (c.unicode()) {
        case '\n':
            QTest::keyClick(&widget, Qt::Key_Return);
            break;
        case '\b':
            QTest::keyClick(&widget, Qt::Key_Backspace);
            break;
        case 0x7F:
            QTest::keyClick(&widget, Qt::Key_Delete);
            break;
        case 0x02:
            QTest::keyClick(&widget, Qt::Key_Left);
            break;
        default:
            QTest::keyClick(&widget, c.toLatin1());
            break;
        }
    }
}

} // namespace

class TestTerminalTextBox : public QObject
{
    Q_OBJECT

private slots:
    void helpersKeepTheTailWithinTheLimit_data();
    void helpersKeepTheTailWithinTheLimit();
    void streamingNeverMovesTheTextThatStays();
    void randomEditsMatchAStringModel();
    void rows_data();
    void rows();
    void rowsAcrossStoragePieces_data();
    void rowsAcrossStoragePieces();
    void rowsFollowTheWidth();
    void trimmingKeepsRowsAndViewInPlace();
    void viewFollowsTheEndOrStaysOnItsText();
    void indexOf_data();
    void indexOf();
    void replaceSelection_data();
    void replaceSelection();
    void setTextAndClear();
    void saveAsPlainText();
    void typing_data();
    void typing();
    void keyboardClipboard();
    void navigation_data();
    void navigation();
    void mouseSelects();
    void signals_distinguishUserFromProgram();
    void controlCharactersPaintAsVisibleCells();
};

void TestTerminalTextBox::helpersKeepTheTailWithinTheLimit_data()
{
    // hex sends 200-byte chunks through ConvertStrToHexStr and AppendHexText; otherwise 60-byte CR
    // LF lines go through AppendAsciiText; a limit of 0 leaves only the unlimited trim length in
    // force, and the appends must be enough for the box to trim, which the test checks.
    QTest::addColumn<bool>("hex");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<int>("appends");

    QTest::newRow("hex, limit") << true << qsizetype(50'000) << 2000;
    QTest::newRow("text lines, limit") << false << qsizetype(50'000) << 3000;
    QTest::newRow("hex, no limit") << true << qsizetype(0) << 30'000;
}

void TestTerminalTextBox::helpersKeepTheTailWithinTheLimit()
{
    QFETCH(bool, hex);
    QFETCH(qsizetype, maxLength);
    QFETCH(int, appends);

    TerminalTextBox box;
    box.SetMaxLength(maxLength);
    box.resize(800, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QString appended;
    qsizetype longest = 0;
    for (int i = 0; i < appends; ++i) {
        QString shown;
        if (hex) {
            QByteArray chunk(200, Qt::Uninitialized);
            for (int k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<char>((i * 7 + k) % 256);
            shown = ConvertStrToHexStr(chunk);
            AppendHexText(box, shown, true, false);
        } else {
            // An eight-digit zero-padded counter, 50 copies of a letter that cycles from a to z,
            // then CR LF.
            const QByteArray line =
                QByteArray::number(i).rightJustified(8, '0') + QByteArray(50, 'a' + i % 26) + "\r\n";
            shown = QString::fromLatin1(line);
            AppendAsciiText(box, line, false, true, false);
        }
        appended += shown;
        // The peak after any single append, so the bound is checked at every step and not only at
        // the end.
        longest = std::max(longest, box.TextLength());
        // Lets the events the box posts be handled now and then, as they would be in a running
        // window.
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    // A limited box must never exceed its limit; an unlimited one may overshoot its trim length by
    // up to 600 characters.
    const qsizetype bound = maxLength > 0 ? maxLength : UnlimitedTrimLength + 600;
    QVERIFY2(longest <= bound, qPrintable(QString::number(longest)));
    QVERIFY(box.TextLength() < appended.size());
    // Trimming takes only from the front, so what stays must be exactly the tail of everything
    // appended.
    QCOMPARE(box.Text(), appended.right(box.TextLength()));
    // Front trims can cut into a wrapped row, so the first row may be short.
    CheckRows(box, true);

    // Appending with the caret at the end keeps the end in view.
    QCoreApplication::processEvents();
    // Ensures the rows overflow the view, so the check that the view sits at the maximum means
    // something.
    QVERIFY(box.verticalScrollBar()->maximum() > 0);
    QCOMPARE(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
}

void TestTerminalTextBox::streamingNeverMovesTheTextThatStays()
{
    // A box without a limit, fed as the receive path feeds it, well past the point where it is full: from
    // then on every append trims the front. Moving the text that stays would cost as much as the whole box
    // (33 MB) in a single append, so the address of a character in the middle of the box must stay the
    // same for as long as the box holds it.
    TerminalTextBox box;
    // Each byte is k * 7 cut to a char; the one hex batch built from it is appended over and over.
    QByteArray bytes(20'480, Qt::Uninitialized);
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(k * 7);
    const QString batch = ConvertStrToHexStr(bytes);
    qint64 appended = 0;
    qint64 probe = -1;
    const QChar* probeAddress = nullptr;
    int checks = 0;
    // Runs until four times the unlimited trim length has been appended, so the box trims on most
    // appends.
    while (appended < 4 * UnlimitedTrimLength) {
        AppendHexText(box, batch, true, false);
        appended += batch.size();
        // front counts the characters trimmed so far; probe is a position in everything appended,
        // so probe - front is its place in the box.
        const qint64 front = appended - box.TextLength();
        // Nothing has been trimmed while the box is still filling, so no probe is set yet.
        if (front == 0)
            continue;
        // While the probe's character is still held, the piece starting at it must begin at the
        // same address as when it was picked.
        if (probe >= front) {
            QVERIFY2(box.TextPiece(probe - front).data() == probeAddress,
                     qPrintable(QStringLiteral("moved after %1 characters").arg(appended)));
            ++checks;
        } else {
            // The probe has been trimmed away, or none was set: a new one is picked halfway into
            // the box and its address recorded.
            probe = front + box.TextLength() / 2;
            probeAddress = box.TextPiece(probe - front).data();
        }
    }
    QVERIFY(box.TextLength() <= UnlimitedTrimLength + batch.size());
    // Over 500 comparisons ensures the address was checked across many trimming appends, not just
    // a few.
    QVERIFY2(checks > 500, qPrintable(QString::number(checks)));
    // The last batch appended must be the tail of the box.
    QCOMPARE(box.TextMid(box.TextLength() - batch.size(), batch.size()), batch);
}

void TestTerminalTextBox::randomEditsMatchAStringModel()
{
    // Rows of 7 cells, so most appends wrap.
    auto box = ShownBox(7);
    QCOMPARE(box->CellsPerRow(), 7);
    // Pieces hold CR, LF and CR LF apart so that a CR LF can form across appends, NUL, tab and an
    // escape sequence that take a cell each, a run of 17 longer than two rows, text with spaces,
    // and two Latin-1 letters.
    const QStringList pieces = {QStringLiteral("ab"),
                                QStringLiteral("\r"),
                                QStringLiteral("\n"),
                                QStringLiteral("\r\n"),
                                QString(QChar(0)),
                                QStringLiteral("\t\x1b[0m"),
                                QStringLiteral("xxxxxxxxxxxxxxxxx"),
                                QStringLiteral("hello world "),
                                QStringLiteral(u"\u00e9\u00ff")};
    QRandomGenerator random(20261212);
    QString model;
    // Set after a trim removes anything, so CheckRows lets the first row be short; cleared after
    // the new width lays every row out again.
    bool trimmed = false;
    for (int step = 0; step < 4000; ++step) {
        // Operation mix: 0-5 append one to three pieces, 6-7 trim up to 40 from the front, 8
        // replace a selection of up to 5, 9-10 force a layout, 11 handle pending events.
        const int op = random.bounded(12);
        if (op < 6) {
            QString text;
            for (int n = random.bounded(1, 4); n > 0; --n)
                text += pieces[random.bounded(pieces.size())];
            Append(*box, text);
            model += text;
        } else if (op < 8) {
            const qsizetype count = random.bounded(std::min<int>(model.size(), 40) + 1);
            box->RemoveLeading(count);
            model.remove(0, count);
            trimmed = trimmed || count > 0;
        } else if (op < 9) {
            const qsizetype start = random.bounded(static_cast<int>(model.size()) + 1);
            const qsizetype length =
                random.bounded(static_cast<int>(std::min<qsizetype>(model.size() - start, 5)) + 1);
            const QString text = pieces[random.bounded(pieces.size())];
            // The selection must cover exactly the model's range before it is replaced, and the
            // caret must end after the inserted text.
            box->SetSelection(start, length);
            QCOMPARE(box->SelectedText(), model.mid(start, length));
            box->ReplaceSelection(text);
            model.replace(start, length, text);
            QCOMPARE(box->CaretPosition(), start + text.size());
        } else if (op < 11) {
            // Lays out between changes, so that later appends and trims work on existing rows.
            QVERIFY(box->RowCount() >= 1);
        } else {
            QCoreApplication::processEvents();
        }
        QCOMPARE(box->TextLength(), model.size());
        QCOMPARE(box->Text(), model);
        // The full row check runs every 20 steps only, as it walks every row.
        if (step % 20 == 0)
            CheckRows(*box, trimmed);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
        // At step 2000 the box grows by 30 pixels, so its rows hold more than 7 cells.
        if (step == 2000) {
            // A new width lays every row out again.
            box->resize(box->width() + 30, box->height());
            QVERIFY(box->CellsPerRow() > 7);
            CheckRows(*box, false);
            trimmed = false;
        }
    }
    QCOMPARE(box->Text(), model);
    // Setting the same text lays it out from nothing; those rows must keep the rules too.
    box->SetText(model);
    CheckRows(*box, false);
}

void TestTerminalTextBox::rows_data()
{
    QTest::addColumn<QStringList>("appends");
    QTest::addColumn<QList<qsizetype>>("starts");

    // Ten characters fill exactly one row of 10 cells.
    const QString ten(10, u'x');
    using Starts = QList<qsizetype>;
    QTest::newRow("empty") << QStringList{} << Starts{0};
    QTest::newRow("short") << QStringList{"abc"} << Starts{0};
    QTest::newRow("exactly one row") << QStringList{ten} << Starts{0};
    // Eleven characters: the eleventh wraps to a row starting at 10.
    QTest::newRow("one over") << QStringList{ten + "y"} << Starts{0, 10};
    // 3 + 10 + 10 + 4 = 27 characters, wrapped at 10 and 20 however the appends split them.
    QTest::newRow("long, in pieces") << QStringList{"xxx", ten, ten, "yyyy"} << Starts{0, 10, 20};
    QTest::newRow("CR LF") << QStringList{"ab\r\ncd"} << Starts{0, 4};
    QTest::newRow("lone LF") << QStringList{"ab\ncd"} << Starts{0, 3};
    QTest::newRow("lone CR") << QStringList{"ab\rcd"} << Starts{0, 3};
    // An LF followed by a CR is no pair: the LF ends the row at 3, and the lone CR ends an empty
    // row at 4.
    QTest::newRow("LF CR is two breaks") << QStringList{"ab\n\rcd"} << Starts{0, 3, 4};
    QTest::newRow("break at the end") << QStringList{"ab\r\n"} << Starts{0, 4};
    // The break after a full row belongs to that row, so no empty row comes between: the next one
    // starts after the CR LF, at 12.
    QTest::newRow("full row, then a break") << QStringList{ten + "\r\ny"} << Starts{0, 12};
    // An LF arriving in a later append still joins the CR before it, so the next row starts at 4,
    // not 3.
    QTest::newRow("CR and LF in two appends") << QStringList{"ab\r", "\ncd"} << Starts{0, 4};
    QTest::newRow("CR, then other text") << QStringList{"ab\r", "cd"} << Starts{0, 3};
    QTest::newRow("CR, then LF alone") << QStringList{"ab\r", "\n"} << Starts{0, 4};
    // NUL, tab and escape take three cells, so ten more characters wrap the row at 10.
    QTest::newRow("controls take a cell each")
        << QStringList{QString(QChar(0)) + "\t\x1b" + ten} << Starts{0, 10};
    // After "ab\n" the next row starts at 3, and its 25 characters wrap at 13 and 23.
    QTest::newRow("wraps after a break") << QStringList{"ab\n", ten + ten + "xxxxx"} << Starts{0, 3, 13, 23};
}

void TestTerminalTextBox::rows()
{
    QFETCH(QStringList, appends);
    QFETCH(QList<qsizetype>, starts);

    auto box = ShownBox(10);
    QCOMPARE(box->CellsPerRow(), 10);
    for (const QString& text : appends) {
        Append(*box, text);
        // Asking for the row count lays the box out, so each append is added to rows already made.
        box->RowCount(); // laid out after each append, as between two paints
    }
    QCOMPARE(RowStarts(*box), starts);

    // Laid out in one go, the same text gives the same rows.
    auto fresh = ShownBox(10);
    fresh->SetText(appends.join(QString()));
    QCOMPARE(RowStarts(*fresh), starts);
}

void TestTerminalTextBox::rowsAcrossStoragePieces_data()
{
    // The text is held in pieces; rows must not notice where one ends. Each text starts with one long line
    // of firstLine characters (rows every 10 cells), followed by the rows in "then".
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("firstLine");
    // then lists the starts of the rows that follow the first line.
    QTest::addColumn<QList<qsizetype>>("then");

    constexpr qsizetype P = SegmentedText::DefaultPieceChars;
    const auto x = [](qsizetype n) { return QString(n, u'x'); };
    using Starts = QList<qsizetype>;
    // Rows of the first line end at P - 12; after its CR LF, ten characters fill a row that ends
    // exactly at P; the CR LF at P and P + 1 joins that row, so the next starts at P + 2.
    QTest::newRow("full row ends a piece, a break starts the next")
        << x(P - 12) + "\r\n" + x(10) + "\r\nyy" << P - 12 << Starts{P - 10, P + 2};
    // The CR is the last character of the first piece and the LF the first of the next; together
    // they end the row, and the next starts at P + 1.
    QTest::newRow("CR ends a piece, LF starts the next") << x(P - 1) + "\r\nyy" << P - 1 << Starts{P + 1};
    // A lone CR at P - 1 ends the row, and the next starts at P.
    QTest::newRow("CR ends a piece, other text follows") << x(P - 1) + "\ryy" << P - 1 << Starts{P};
    // Wrapping goes on every 10 cells across the piece end, with no extra row.
    QTest::newRow("a long line over a piece end") << x(P + 25) << P + 25 << Starts{};
}

void TestTerminalTextBox::rowsAcrossStoragePieces()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, firstLine);
    QFETCH(QList<qsizetype>, then);
    QList<qsizetype> starts;
    // A row every 10 cells through the first line, then the listed rows.
    for (qsizetype start = 0; start < firstLine; start += 10)
        starts << start;
    starts << then;

    auto box = ShownBox(10);
    QCOMPARE(box->CellsPerRow(), 10);
    box->SetText(text);
    QCOMPARE(RowStarts(*box), starts);

    // Appended in two goes with a layout after each, split around the end of the first piece.
    for (const qsizetype split : {SegmentedText::DefaultPieceChars - 1, SegmentedText::DefaultPieceChars,
                                  SegmentedText::DefaultPieceChars + 1}) {
        // Clear empties the box before each split is tried.
        box->Clear();
        Append(*box, text.left(split));
        box->RowCount();
        Append(*box, text.mid(split));
        QCOMPARE(RowStarts(*box), starts);
    }
}

void TestTerminalTextBox::rowsFollowTheWidth()
{
    auto box = ShownBox(10);
    box->SetText(QString(95, u'x'));
    // 95 characters in rows of 10 make 10 rows, the last holding 5.
    QCOMPARE(box->RowCount(), 10);

    const QFontMetricsF metrics(box->font());
    for (const int width : {120, 333, 640}) {
        box->resize(width, box->height());
        const int cells = box->CellsPerRow();
        QVERIFY(cells >= 1);
        // The rows use the width: the cells fit it, and there is no room for two more.
        const qreal viewport = box->viewport()->width();
        QVERIFY2(metrics.horizontalAdvance(QString(cells, u'x')) <= viewport,
                 qPrintable(QString::number(width)));
        QVERIFY2(metrics.horizontalAdvance(QString(cells + 2, u'x')) > viewport,
                 qPrintable(QString::number(width)));
        // Rounds up: with 10 cells, (95 + 9) / 10 = 10 rows.
        QCOMPARE(box->RowCount(), (95 + cells - 1) / cells);
    }
}

void TestTerminalTextBox::trimmingKeepsRowsAndViewInPlace()
{
    auto box = ShownBox(10);
    Append(*box, QString(35, u'x'));
    // 35 characters wrap at 10, 20 and 30; the last row holds 5.
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0, 10, 20, 30}));
    // Trimming half a row leaves the rest of it as the first row; the rows after it do not move.
    box->RemoveLeading(5);
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0, 5, 15, 25}));
    // The last row held 5, so 5 of the 8 fill it and the other 3 start a row at 35.
    Append(*box, QString(8, u'y'));
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0, 5, 15, 25, 35}));
    // 20 characters take the first two rows (5 and 10) and half the third, whose last 5 become the
    // new first row; the others move back by 20 to 5 and 15.
    box->RemoveLeading(20);
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0, 5, 15}));
    // Trimming everything leaves one empty row.
    box->RemoveLeading(box->TextLength());
    // Nothing is left, yet one empty row remains.
    QCOMPARE(box->Text(), QString());
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0}));
    // A trim between the CR and the LF of a break leaves the LF breaking an empty first row.
    Append(*box, QStringLiteral("ab\r\ncd"));
    // Trimming "ab\r" leaves "\ncd": the LF ends an empty first row at 0, and "cd" starts at 1.
    box->RemoveLeading(3);
    QCOMPARE(RowStarts(*box), (QList<qsizetype>{0, 1}));
}

void TestTerminalTextBox::viewFollowsTheEndOrStaysOnItsText()
{
    // Each line is "line NNN" plus CR LF, 10 characters that fit one row of 20 cells, so every
    // line is one row and the scroll value is a row number.
    auto box = ShownBox(20, 200);
    QString lines;
    for (int i = 0; i < 100; ++i)
        lines += QStringLiteral("line %1\r\n").arg(i, 3, 10, QChar(u'0'));
    AppendAsciiText(*box, lines.toLatin1(), false, false, false);
    QCoreApplication::processEvents();
    QScrollBar* bar = box->verticalScrollBar();
    QVERIFY(bar->maximum() > 40);
    QCOMPARE(bar->value(), bar->maximum());
    // The first eight characters of the row at the top of the view.
    const auto topLine = [&] { return box->Text().mid(box->RowStart(bar->value()), 8); };

    // The user scrolls up and puts the caret on a line in view.
    bar->setValue(30);
    // Puts the caret in row 32, inside the view, so keeping the caret in view does not scroll.
    box->SetCaretPosition(box->RowStart(32) + 2);
    QCoreApplication::processEvents();
    QCOMPARE(topLine(), QStringLiteral("line 030"));

    // A window that keeps the user's caret around its appends: the view stays on the same text while lines
    // arrive at the end and leave at the front.
    const qsizetype caret = box->CaretPosition();
    box->MoveCaretToEnd();
    box->ReplaceSelection(QStringLiteral("line 100\r\nline 101\r\n"));
    box->RemoveLeading(10 * 10);
    box->SetCaretPosition(caret - 100);
    QCoreApplication::processEvents();
    QCOMPARE(topLine(), QStringLiteral("line 030"));
    QCOMPARE(bar->value(), 20);

    // The helpers put the caret at the end: the view follows the end again.
    AppendAsciiText(*box, "line 102\r\n", false, false, false);
    // The receive helpers move the caret to the end, so the view scrolls to the maximum again.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
    // The last row in view is the empty one after the last line break.
    QCOMPARE(bar->value() + bar->pageStep(), box->RowCount());
    // The row before that empty one holds the newest line and its break.
    QCOMPARE(box->Text().mid(box->RowStart(box->RowCount() - 2)), QStringLiteral("line 102\r\n"));

    // Moving the caret brings it into view.
    box->SetCaretPosition(0);
    // The caret at 0 is above the view, so the view scrolls to the top.
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
}

void TestTerminalTextBox::indexOf_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<qsizetype>("expected");

    // The text is "abcDEFxyzABCdef", in two appends after a trim.
    QTest::newRow("any case") << "cdef" << qsizetype(0) << false << qsizetype(2);
    // Searching from 3 passes "cDEF" at 2 and finds "Cdef" at 11.
    QTest::newRow("any case, later") << "cdef" << qsizetype(3) << false << qsizetype(11);
    // The case must match, so "cDEF" at 2 is skipped and "Cdef" at 11 is found.
    QTest::newRow("exact case") << "Cdef" << qsizetype(0) << true << qsizetype(11);
    // "F" ends the first append and "xy" starts the second.
    QTest::newRow("across appends") << "FXY" << qsizetype(0) << false << qsizetype(5);
    QTest::newRow("at the end") << "DEF" << qsizetype(12) << false << qsizetype(12);
    // A negative start counts as 0, unlike QString::indexOf, which counts it from the end; the
    // match at 0 is found.
    QTest::newRow("negative start") << "ABC" << qsizetype(-5) << false << qsizetype(0);
    // The text is 15 characters long, so 16 is past the end.
    QTest::newRow("start past the end") << "abc" << qsizetype(16) << false << qsizetype(-1);
    QTest::newRow("absent") << "zz" << qsizetype(0) << false << qsizetype(-1);
    // The trimmed "0123" must not be found.
    QTest::newRow("trimmed text is gone") << "0123" << qsizetype(0) << false << qsizetype(-1);
}

void TestTerminalTextBox::indexOf()
{
    QFETCH(QString, needle);
    QFETCH(qsizetype, from);
    QFETCH(bool, caseSensitive);
    QFETCH(qsizetype, expected);

    TerminalTextBox box;
    Append(box, QStringLiteral("0123abcDEF"));
    box.RemoveLeading(4);
    Append(box, QStringLiteral("xyzABCdef"));
    QCOMPARE(box.IndexOf(needle, from, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), expected);
}

void TestTerminalTextBox::replaceSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("caret");

    QTest::newRow("replace") << "hello world" << qsizetype(0) << qsizetype(0) << qsizetype(5) << "hello"
                             << "HELLO"
                             << "HELLO world" << qsizetype(5);
    // A negative length selects backwards from the start, here from 5 back to 0; the caret ends
    // after "J", at 1.
    QTest::newRow("backwards") << "hello world" << qsizetype(0) << qsizetype(5) << qsizetype(-5) << "hello"
                               << "J"
                               << "J world" << qsizetype(1);
    // A length past the end is cut to the text, so only "c" is selected.
    QTest::newRow("clamped to the text") << "abc" << qsizetype(0) << qsizetype(2) << qsizetype(100) << "c"
                                         << "Z"
                                         << "abZ" << qsizetype(3);
    QTest::newRow("insert at the caret") << "abc" << qsizetype(0) << qsizetype(1) << qsizetype(0) << ""
                                         << "XY"
                                         << "aXYbc" << qsizetype(3);
    // The selection takes CR LF and the lone LF as they are, four characters removed together.
    QTest::newRow("line breaks as they are")
        << "a\r\nb\nc" << qsizetype(0) << qsizetype(1) << qsizetype(4) << "\r\nb\n"
        << ""
        << "ac" << qsizetype(1);
    // The limit of 10 leaves room for 2 of the 6 characters, and the caret ends at 10.
    QTest::newRow("limit cuts the insert")
        << "12345678" << qsizetype(10) << qsizetype(8) << qsizetype(0) << ""
        << "abcdef"
        << "12345678ab" << qsizetype(10);
    // The 3 replaced characters free their room: 10 - 8 + 3 = 5 fit, so "abcde" goes in and the
    // caret is at 5.
    QTest::newRow("limit counts the replaced selection")
        << "12345678" << qsizetype(10) << qsizetype(0) << qsizetype(3) << "123"
        << "abcdef"
        << "abcde45678" << qsizetype(5);
    // A full box with an empty selection takes nothing, and the caret stays at 4.
    QTest::newRow("full box takes nothing")
        << "1234567890" << qsizetype(10) << qsizetype(4) << qsizetype(0) << ""
        << "x"
        << "1234567890" << qsizetype(4);
}

void TestTerminalTextBox::replaceSelection()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, maxLength);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(QString, selected);
    QFETCH(QString, insert);
    QFETCH(QString, expected);
    QFETCH(qsizetype, caret);

    TerminalTextBox box;
    box.SetMaxLength(maxLength);
    box.SetText(text);
    box.SetSelection(start, length);
    QCOMPARE(box.SelectedText(), selected);
    QCOMPARE(box.SelectionLength(), selected.size());
    box.ReplaceSelection(insert);
    QCOMPARE(box.Text(), expected);
    QCOMPARE(box.CaretPosition(), caret);
    // After a replacement the selection is empty.
    QCOMPARE(box.SelectionLength(), qsizetype(0));
    QCOMPARE(box.SelectedText(), QString());
}

void TestTerminalTextBox::setTextAndClear()
{
    TerminalTextBox box;
    box.SetMaxLength(4);
    box.SetText(QStringLiteral("abcdef"));
    // SetText over the limit keeps the front of the text, unlike trims during appends, which keep
    // the tail; the caret goes to the end.
    QCOMPARE(box.Text(), QStringLiteral("abcd"));
    QCOMPARE(box.CaretPosition(), qsizetype(4));
    box.Clear();
    QCOMPARE(box.TextLength(), qsizetype(0));
    QCOMPARE(box.CaretPosition(), qsizetype(0));
    // An empty box still has one row.
    QCOMPARE(box.RowCount(), qsizetype(1));
    Append(box, QStringLiteral("xy"));
    QCOMPARE(box.Text(), QStringLiteral("xy"));
}

void TestTerminalTextBox::saveAsPlainText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TerminalTextBox box;
    Append(box, QStringLiteral("dropped"));
    // The trimmed word must not reach the file.
    box.RemoveLeading(7);
    // The explicit length keeps the embedded NUL and what follows it in the byte array.
    const QByteArray bytes("A\0\r\n\xE9\xFF\x1B tail\r", 12);
    Append(box, QString::fromLatin1(bytes));
    // The euro sign has no Latin-1 byte; the file must hold the Latin-1 bytes followed by "?" in
    // its place, so the box is saved one byte per character.
    Append(box, QStringLiteral(u"\u20AC"));

    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QString error;
    QVERIFY2(box.SaveAsPlainText(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes + "?");
    file.close();

    // An unwritable place: false with a reason, and nothing written.
    const QString missing = dir.filePath(QStringLiteral("no such folder/log.txt"));
    QVERIFY(!box.SaveAsPlainText(missing, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(missing));
    // A null error pointer is allowed.
    QVERIFY(!box.SaveAsPlainText(missing, nullptr));
}

void TestTerminalTextBox::typing_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");

    // In the keys, \n is Enter, \b Backspace, \x7f Delete and \x02 the left arrow.
    QTest::newRow("printable characters") << false << ""
                                          << "ab c!"
                                          << "ab c!";
    QTest::newRow("enter is CR LF") << false << "ab"
                                    << "\ncd"
                                    << "ab\r\ncd";
    // Enter adds CR LF and one Backspace removes both, so "c" lands right after "ab".
    QTest::newRow("backspace takes a CR LF whole") << false << "ab"
                                                   << "\n\bc"
                                                   << "abc";
    // SetText leaves the caret at the end, 6; the left arrow goes to 5, 4, then over the CR LF to
    // 2, and Delete removes the pair.
    QTest::newRow("delete takes a CR LF whole") << false << "ab\r\ncd"
                                                << "\x02\x02\x02\x7f"
                                                << "abcd";
    QTest::newRow("typing in the middle") << false << "ad"
                                          << "\x02"
                                             "bc"
                                          << "abcd";
    // A locked box ignores every key, typing and editing alike.
    QTest::newRow("locked") << true << "abc"
                            << "xy\n\b\x02\x7f"
                            << "abc";
}

void TestTerminalTextBox::typing()
{
    QFETCH(bool, locked);
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    TerminalTextBox box;
    box.SetText(text);
    box.SetLocked(locked);
    QCOMPARE(box.IsLocked(), locked);
    QSignalSpy edited(&box, &TerminalTextBox::UserEdited);
    Type(box, keys);
    QCOMPARE(box.Text(), expected);
    // UserEdited comes from typing exactly when the box is not locked.
    QCOMPARE(edited.isEmpty(), locked);
}

void TestTerminalTextBox::keyboardClipboard()
{
    TerminalTextBox box;
    QClipboard* clipboard = QApplication::clipboard();
    box.SetText(QStringLiteral("hello world"));
    box.SetSelection(0, 5);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("hello"));
    // Copying leaves "hello" selected, so cutting removes it.
    QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(box.Text(), QStringLiteral(" world"));
    box.SetCaretPosition(6);
    // Pastes at the end of " world".
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box.Text(), QStringLiteral(" worldhello"));

    // Locked: copying works, cutting only copies, pasting does nothing.
    box.SetLocked(true);
    // Ctrl+A selects everything even when locked.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(box.SelectedText(), QStringLiteral(" worldhello"));
    // Sets the clipboard to something else, so a copy by the locked cut shows up.
    clipboard->setText(QStringLiteral("x"));
    QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral(" worldhello"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box.Text(), QStringLiteral(" worldhello"));
}

void TestTerminalTextBox::navigation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<qsizetype>("selected");

    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int control = Qt::ControlModifier;
    const QString wrapped(25, u'x'); // rows of 10 cells start at 0, 10 and 20
    // Moving right from before a CR LF jumps over the pair, from 2 to 4.
    QTest::newRow("right over CR LF") << "ab\r\ncd" << qsizetype(2) << qsizetype(0) << int(Qt::Key_Right)
                                      << none << qsizetype(4) << qsizetype(0);
    QTest::newRow("left over CR LF") << "ab\r\ncd" << qsizetype(4) << qsizetype(0) << int(Qt::Key_Left)
                                     << none << qsizetype(2) << qsizetype(0);
    QTest::newRow("shift extends") << "hello" << qsizetype(5) << qsizetype(0) << int(Qt::Key_Left) << shift
                                   << qsizetype(4) << qsizetype(1);
    // Left with a selection collapses it to its start without moving further.
    QTest::newRow("left ends a selection at its start")
        << "hello" << qsizetype(1) << qsizetype(3) << int(Qt::Key_Left) << none << qsizetype(1)
        << qsizetype(0);
    // Home goes to the start of the wrapped row holding the caret, 10, not to the start of the
    // line.
    QTest::newRow("home of a wrapped row") << wrapped << qsizetype(15) << qsizetype(0) << int(Qt::Key_Home)
                                           << none << qsizetype(10) << qsizetype(0);
    // End stops before the line break, at 3; shift selects the two characters passed.
    QTest::newRow("shift end of a row") << "abc\r\ndef" << qsizetype(1) << qsizetype(0) << int(Qt::Key_End)
                                        << shift << qsizetype(3) << qsizetype(2);
    QTest::newRow("down keeps the column") << wrapped << qsizetype(3) << qsizetype(0) << int(Qt::Key_Down)
                                           << none << qsizetype(13) << qsizetype(0);
    // The caret at column 4 moves to row "xy", which starts at 8 and has only two cells, so it
    // stops at its end, 10.
    QTest::newRow("down to a shorter row") << "abcdef\r\nxy\r\nz" << qsizetype(4) << qsizetype(0)
                                           << int(Qt::Key_Down) << none << qsizetype(10) << qsizetype(0);
    QTest::newRow("up from the first row")
        << wrapped << qsizetype(3) << qsizetype(0) << int(Qt::Key_Up) << none << qsizetype(3) << qsizetype(0);
    QTest::newRow("ctrl end") << wrapped << qsizetype(3) << qsizetype(0) << int(Qt::Key_End) << control
                              << qsizetype(25) << qsizetype(0);
    QTest::newRow("shift ctrl home") << wrapped << qsizetype(12) << qsizetype(0) << int(Qt::Key_Home)
                                     << (shift | control) << qsizetype(0) << qsizetype(12);
    // Page down reaches the last row and keeps column 2, so the caret lands at 22.
    QTest::newRow("page down") << wrapped << qsizetype(2) << qsizetype(0) << int(Qt::Key_PageDown) << none
                               << qsizetype(22) << qsizetype(0);
}

void TestTerminalTextBox::navigation()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, selected);

    auto box = ShownBox(10);
    QCOMPARE(box->CellsPerRow(), 10);
    box->SetText(text);
    box->SetSelection(start, length);
    QTest::keyClick(box.get(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(box->CaretPosition(), caret);
    QCOMPARE(box->SelectionLength(), selected);
    // Navigation never changes the text.
    QCOMPARE(box->Text(), text);
}

void TestTerminalTextBox::mouseSelects()
{
    auto box = ShownBox(20);
    box->SetText(QStringLiteral("hello world\r\nsecond"));
    QCoreApplication::processEvents();
    const QFontMetricsF metrics(box->font());
    // The cell width is the average over 64 digits, which takes the font to be fixed-width.
    const qreal cell = metrics.horizontalAdvance(QString(64, u'0')) / 64;
    const qreal line = QFontMetrics(box->font()).lineSpacing();
    // The middle of a cell, a couple of pixels of margin either way.
    const auto at = [&](int column, int row) {
        return QPoint(qRound((column + 0.5) * cell), qRound((row + 0.5) * line));
    };

    // A double click in "hello" selects the word.
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, at(2, 0));
    QCOMPARE(box->SelectedText(), QStringLiteral("hello"));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, at(3, 1));
    // Row 1 starts after the CR LF at 13, so column 3 is position 16.
    QCOMPARE(box->CaretPosition(), qsizetype(16));
    QCOMPARE(box->SelectionLength(), qsizetype(0));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(8, 0));
    // Shift-click at column 8 of row 0 selects from there to the caret at 16, across the line
    // break.
    QCOMPARE(box->SelectedText(), QStringLiteral("rld\r\nsec"));
    // Past the end of a row is the end of its text, before the line break.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, at(18, 0));
    // Row 0 has 11 characters, so a click at column 18 lands at 11, before the CR.
    QCOMPARE(box->CaretPosition(), qsizetype(11));
}

void TestTerminalTextBox::signals_distinguishUserFromProgram()
{
    TerminalTextBox box;
    QSignalSpy changed(&box, &TerminalTextBox::TextChanged);
    QSignalSpy edited(&box, &TerminalTextBox::UserEdited);

    Append(box, QStringLiteral("abc"));
    QCOMPARE(changed.size(), 1);
    box.RemoveLeading(1);
    // Each text-changing call emits TextChanged once: the append, the trim, the deletion, then
    // Clear and SetText for 5.
    QCOMPARE(changed.size(), 2);
    box.SetSelection(0, 1);
    box.ReplaceSelection(QString());
    QCOMPARE(changed.size(), 3);
    box.Clear();
    box.SetText(QStringLiteral("x"));
    QCOMPARE(changed.size(), 5);
    // What changes nothing says nothing.
    box.RemoveLeading(0);
    // An empty selection replaced by nothing; a limit of 1 on the one-character text trims
    // nothing; and the full box takes none of the appended "y".
    box.ReplaceSelection(QString());
    box.SetMaxLength(1);
    Append(box, QStringLiteral("y"));
    QCOMPARE(changed.size(), 5);
    // Program changes never emit UserEdited.
    QCOMPARE(edited.size(), 0);

    // A limit of 0 removes the limit, so typing can add to the text again.
    box.SetMaxLength(0);
    QTest::keyClicks(&box, QStringLiteral("yz"));
    // Each typed key changes the text once and counts as a user edit.
    QCOMPARE(changed.size(), 7);
    QCOMPARE(edited.size(), 2);
    QCOMPARE(box.Text(), QStringLiteral("xyz"));

    // A locked box ignores the user but not the program.
    box.SetLocked(true);
    // Keys are ignored while locked, but the program's append still goes in and still emits
    // TextChanged.
    QTest::keyClicks(&box, QStringLiteral("q"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    Append(box, QStringLiteral("!"));
    QCOMPARE(box.Text(), QStringLiteral("xyz!"));
    QCOMPARE(changed.size(), 8);
    QCOMPARE(edited.size(), 2);
}

void TestTerminalTextBox::controlCharactersPaintAsVisibleCells()
{
    auto box = ShownBox(20);
    // Each paint sets the text, puts the caret at 0 and lets the box repaint before its viewport
    // is grabbed, so the images differ only where the text does.
    const auto paint = [&](const QString& text) {
        box->SetText(text);
        box->SetCaretPosition(0);
        QCoreApplication::processEvents();
        return box->viewport()->grab().toImage();
    };
    const QImage space = paint(QStringLiteral("a b"));
    const QImage nul = paint(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    const QImage escape = paint(QStringLiteral("a\x1b"
                                               "b"));
    // NUL and escape each paint as a visible mark instead of a blank cell, and both look the same.
    QVERIFY(nul != space);
    QVERIFY(escape != space);
    QCOMPARE(nul, escape);
    // A selection is painted, and the text keeps the real characters.
    box->SelectAll();
    // The selection paints over the text, while the selected text still holds the real escape
    // character.
    QVERIFY(box->viewport()->grab().toImage() != escape);
    QCOMPARE(box->SelectedText(), QStringLiteral("a\x1b"
                                                 "b"));
}

QTEST_MAIN(TestTerminalTextBox)
#include "tst_terminaltextbox.moc"
