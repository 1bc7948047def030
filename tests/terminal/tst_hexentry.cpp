/*
 * Tests the terminal window's hex-entry helpers by writing each line as text with a '|' at the
 * caret. SplitCaret turns such a string into text plus a caret index. Reformatted, Type and
 * PressBackspace call HexEntry::Reformat, AcceptKey and Backspace in the order the window does.
 * WithCaret turns the result back into a string for comparison. Data-driven slots check single
 * keys, typing, backspace and reformatting against fixed rows, and two more slots check properties
 * over every short line and over a line of the window's maximum length.
 */
#include "terminal/HexEntry.h"

#include <QTest>

namespace {

// The caret is shown as "|" inside the text, so that a table row states text and caret at once.
QString WithCaret(const QString& text, int caret)
{
    // A caret outside the text cannot be drawn inside it, so it is appended as a marker instead,
    // and a failing comparison still prints something readable.
    if (caret < 0 || caret > text.size())
        return text + QStringLiteral(" <caret %1>").arg(caret);
    QString shown = text;
    shown.insert(caret, u'|');
    return shown;
}

// Expects one '|' in the shown string: its index becomes the caret and it is removed from the
// text, so "1|2" gives text "12" and caret 1.
void SplitCaret(const QString& shown, QString& text, int& caret)
{
    caret = static_cast<int>(shown.indexOf(u'|'));
    text = shown;
    text.remove(caret, 1);
}

QString Reformatted(const QString& shown)
{
    QString text;
    int caret = 0;
    SplitCaret(shown, text, caret);
    // Reformat works in place on both the text and the caret, so the caret moves with any spaces
    // it inserts or drops.
    HexEntry::Reformat(text, caret);
    return WithCaret(text, caret);
}

// What the line shows after keys are typed at the caret one at a time, as the window does it: the key
// is filtered, inserted at the caret, and the line reformatted.
QString Type(const QString& shownBefore, const QString& keys)
{
    QString text;
    int caret = 0;
    SplitCaret(shownBefore, text, caret);
    for (const QChar key : keys) {
        // AcceptKey returns nothing for a key to swallow and may return a different character than
        // was typed, such as upper case, so the returned value is what gets inserted.
        const std::optional<QChar> accepted = HexEntry::AcceptKey(key);
        if (!accepted)
            continue;
        text.insert(caret, *accepted);
        ++caret;
        // Each key is reformatted before the next is inserted, so the caret used for the next key
        // already accounts for spaces that were added or dropped.
        HexEntry::Reformat(text, caret);
    }
    return WithCaret(text, caret);
}

// The line after a backspace, either ours or the plain one the caller falls back to.
QString PressBackspace(const QString& shownBefore, bool& handled)
{
    QString text;
    int caret = 0;
    SplitCaret(shownBefore, text, caret);
    // Backspace reports whether it changed the line itself. When it did not, the plain removal of
    // the character before the caret stands in, and a caret at 0 removes nothing.
    handled = HexEntry::Backspace(text, caret);
    if (!handled && caret > 0)
        text.remove(--caret, 1);
    // Reformat runs in both cases: after the plain removal of '3', "12 3|4 " becomes "12 |4 ".
    HexEntry::Reformat(text, caret);
    return WithCaret(text, caret);
}

} // namespace

class TestHexEntry : public QObject
{
    Q_OBJECT
private slots:
    void acceptKey_data();
    void acceptKey();
    void typing_data();
    void typing();
    void backspace_data();
    void backspace();
    void reformat_data();
    void reformat();
    void reformatIsFixedPoint();
    void reformatLongLine();
};

void TestHexEntry::acceptKey_data()
{
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<QChar>("accepted"); // QChar() for swallowed

    QTest::newRow("digit 0") << QChar(u'0') << QChar(u'0');
    QTest::newRow("digit 9") << QChar(u'9') << QChar(u'9');
    QTest::newRow("upper A") << QChar(u'A') << QChar(u'A');
    QTest::newRow("upper F") << QChar(u'F') << QChar(u'F');
    QTest::newRow("lower a upper-cased") << QChar(u'a') << QChar(u'A');
    QTest::newRow("lower f upper-cased") << QChar(u'f') << QChar(u'F');
    QTest::newRow("space") << QChar(u' ') << QChar(u' ');
    // Rejected rows sit just outside each accepted range, such as '/' and ':' around the digits
    // and '@' and '`' before 'A' and 'a', plus look-alikes outside ASCII. The expected set is
    // therefore 0-9, A-F, a-f upper-cased, and space.
    QTest::newRow("G") << QChar(u'G') << QChar();
    QTest::newRow("g") << QChar(u'g') << QChar();
    QTest::newRow("@ before A") << QChar(u'@') << QChar();
    QTest::newRow("` before a") << QChar(u'`') << QChar();
    QTest::newRow("/ before 0") << QChar(u'/') << QChar();
    QTest::newRow(": after 9") << QChar(u':') << QChar();
    QTest::newRow("comma") << QChar(u',') << QChar();
    QTest::newRow("tab") << QChar(u'\t') << QChar();
    QTest::newRow("no-break space") << QChar(u'\u00A0') << QChar();
    QTest::newRow("Arabic-Indic digit") << QChar(u'\u0663') << QChar();
    QTest::newRow("fullwidth A") << QChar(u'\uFF21') << QChar();
    QTest::newRow("NUL") << QChar(u'\0') << QChar();
}

void TestHexEntry::acceptKey()
{
    QFETCH(QChar, typed);
    QFETCH(QChar, accepted);
    const std::optional<QChar> result = HexEntry::AcceptKey(typed);
    // A null expected QChar means the key must be swallowed, so presence is compared first and the
    // value is compared only when there is one.
    QCOMPARE(result.has_value(), !accepted.isNull());
    if (result)
        QCOMPARE(*result, accepted);
}

void TestHexEntry::typing_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");

    // A complete pair is followed by a space, so four digits end with a trailing space and the
    // caret after it.
    QTest::newRow("four digits") << "|"
                                 << "ABCD"
                                 << "AB CD |";
    QTest::newRow("three digits") << "|"
                                  << "123"
                                  << "12 3|";
    QTest::newRow("one digit") << "|"
                               << "7"
                               << "7|";
    // '-' and 'x' are swallowed and lower case is upper-cased, so "ab-cx" leaves the digits A, B
    // and C.
    QTest::newRow("lower case and junk") << "|"
                                         << "ab-cx"
                                         << "AB C|";
    QTest::newRow("typed separator after one digit") << "|"
                                                     << "1 2"
                                                     << "1 2|";
    QTest::newRow("typed separator after a pair") << "|"
                                                  << "12 "
                                                  << "12 |";
    QTest::newRow("spaces only") << "|"
                                 << "   "
                                 << " |";
    // These rows start from an already formatted line and check exactly, spaces included, how the
    // digits around the caret are regrouped after an insertion.
    QTest::newRow("digit after the first pair") << "12| 34 "
                                                << "5"
                                                << "12 5| 34 ";
    QTest::newRow("digit between two digits") << "1|2 34 "
                                              << "A"
                                              << "1A| 2 34 ";
    QTest::newRow("digit before the second pair") << "12 |34 "
                                                  << "5"
                                                  << "12 5|3 4 ";
    QTest::newRow("digit at the start") << "|12 34 "
                                        << "0"
                                        << "0|1 2 34 ";
    QTest::newRow("two digits in the middle") << "12 |34 "
                                              << "56"
                                              << "12 56| 3 4 ";
    QTest::newRow("space in the middle of a pair") << "1|2 34 "
                                                   << " "
                                                   << "1 |2 34 ";
    // A space typed next to an existing space collapses into it, leaving text and caret unchanged.
    QTest::newRow("space next to a space") << "12 |34 "
                                           << " "
                                           << "12 |34 ";
}

void TestHexEntry::typing()
{
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QCOMPARE(Type(before, keys), after);
}

void TestHexEntry::backspace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("after");

    // handled tells whether HexEntry::Backspace changed the line itself, and false rows show the
    // plain removal. After a pair, one press together with the reformat removes the space and the
    // digit before it.
    QTest::newRow("end, after a pair") << "12 34 |" << true << "12 3|";
    QTest::newRow("end, after a single digit") << "12 3|" << false << "12 |";
    QTest::newRow("end, line of one space") << " |" << true << "|";
    QTest::newRow("end, one digit and a space") << "1 |" << true << "|";
    QTest::newRow("middle, after a space") << "12 |34 " << true << "1| 34 ";
    QTest::newRow("middle, after a digit") << "12 3|4 " << false << "12 |4 ";
    // Reformat keeps a space at the start, so a press just after it is left to the plain removal.
    QTest::newRow("middle, space at the start") << " |12 " << false << "|12 ";
    QTest::newRow("at the start") << "|12 " << false << "|12 ";
    QTest::newRow("empty line") << "|" << false << "|";
}

void TestHexEntry::backspace()
{
    QFETCH(QString, before);
    QFETCH(bool, handled);
    QFETCH(QString, after);
    bool wasHandled = false;
    QCOMPARE(PressBackspace(before, wasHandled), after);
    QCOMPARE(wasHandled, handled);
}

void TestHexEntry::reformat_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    // Runs of spaces collapse to one, a leading space is kept, and digit runs are split into
    // pairs, each followed by a space. A space inserted exactly at the caret lands after it.
    QTest::newRow("empty") << "|"
                           << "|";
    QTest::newRow("run of spaces, caret at the end") << "12    |"
                                                     << "12 |";
    QTest::newRow("run of spaces, caret inside") << "12  |  34"
                                                 << "12 |34 ";
    QTest::newRow("caret before the dropped space") << "1 | 2"
                                                    << "1 |2";
    QTest::newRow("leading space kept") << "  |1"
                                        << " |1";
    QTest::newRow("long run of digits") << "ABCDEFG|"
                                        << "AB CD EF G|";
    QTest::newRow("caret before an inserted space") << "AB|CD"
                                                    << "AB| CD ";
    QTest::newRow("caret after an inserted space") << "ABC|D"
                                                   << "AB C|D ";
    QTest::newRow("caret at the start") << "|ABCDE"
                                        << "|AB CD E";
    // Digits already split by single spaces stay as they are; only the run "345" is broken up, and
    // the final lone digit gets no trailing space.
    QTest::newRow("pairs after single digits") << "1 2 345|"
                                               << "1 2 34 5|";
    QTest::newRow("spaces and digits mixed") << "| A  BCD   E F"
                                             << "| A BC D E F";
}

void TestHexEntry::reformat()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(Reformatted(before), after);
}

void TestHexEntry::reformatIsFixedPoint()
{
    // Every line of up to six characters from {1, 2, space}, with the caret everywhere.
    const QString alphabet = QStringLiteral("12 ");
    // Builds every string of length 0 to 6 over the three characters. Each round extends only the
    // strings one shorter that existed when it began, since from is taken first, giving 1 + 3 + 9
    // + 27 + 81 + 243 + 729 = 1093 lines.
    QStringList lines{QString()};
    for (int length = 1; length <= 6; ++length) {
        const qsizetype from = lines.size();
        for (qsizetype i = 0; i < from; ++i) {
            if (lines.at(i).size() == length - 1)
                for (const QChar c : alphabet)
                    lines << lines.at(i) + c;
        }
    }
    for (const QString& line : std::as_const(lines)) {
        for (int caret = 0; caret <= line.size(); ++caret) {
            QString once = line;
            int onceCaret = caret;
            HexEntry::Reformat(once, onceCaret);
            // The failing input is printed in caret notation so it can be copied into
            // reformat_data.
            QVERIFY2(onceCaret >= 0 && onceCaret <= once.size(), qPrintable(WithCaret(line, caret)));
            QVERIFY2(!once.contains(QStringLiteral("  ")), qPrintable(once));
            // The digits themselves never change order or number.
            QCOMPARE(QString(once).remove(u' '), QString(line).remove(u' '));
            // A caret at the end must stay at the end, so further typing continues after
            // everything shown.
            if (caret == line.size())
                QCOMPARE(onceCaret, once.size());

            // Reformatting an already reformatted line must change neither text nor caret, which
            // is what lets Type reformat after every key.
            QString twice = once;
            int twiceCaret = onceCaret;
            HexEntry::Reformat(twice, twiceCaret);
            QCOMPARE(WithCaret(twice, twiceCaret), WithCaret(once, onceCaret));
        }
    }
}

void TestHexEntry::reformatLongLine()
{
    // The longest line the window allows, typed without separators, with the caret in the middle.
    QString text(24576 / 3 * 2, u'A');
    // With 1000 digits before the caret there are 500 whole pairs before it.
    int caret = 1000;
    HexEntry::Reformat(text, caret);
    QCOMPARE(text.size(), 24576);
    QCOMPARE(caret, 1000 + 1000 / 2 - 1); // 499 spaces before it; the one inserted right at it comes after it
    // Both ends show pairs each followed by a space, the last pair included.
    QCOMPARE(text.left(9), QStringLiteral("AA AA AA "));
    QCOMPARE(text.right(3), QStringLiteral("AA "));
}

QTEST_GUILESS_MAIN(TestHexEntry)
#include "tst_hexentry.moc"
