/*
 * Checks the receive-box append functions, AppendHexText and AppendAsciiText, against an in-memory
 * box, so trimming, caret placement, Latin-1 display, line-end conversion and time stamps can be
 * tested without widgets. Each test fills a MemoryTextBox with Pattern text, appends, and compares
 * the result with the kept tail of the old text followed by what should be shown. In the trimming
 * rows, the width comes from WidthForCells and sets how many characters one removed block holds.
 * The limit comes from maxLength, where zero means the box has no set limit. The tests also expect
 * the caret to end after the new text.
 */
#include "core/ReceiveBox.h"
#include "core/TextHelpers.h"

#include <QTime>
#include <QtTest>
#include <algorithm>
#include <limits>

namespace {

// A receive box held in memory: text, caret and selection behave as in a rich text box.
class MemoryTextBox : public RichTextBox
{
public:
    // Whole contents of the box; tests set it directly before appending and read it back
    // afterwards.
    QString text;
    // Zero here means no limit is set; the unlimited-box test leaves it at zero and expects
    // trimming at 16,777,216 characters instead.
    qsizetype maxLength = 0;
    // Box width in twips; the append code turns it into character cells per line, which set the
    // size of each removed block.
    int widthTwips = 0;
    // Caret and selection as an offset and a length into text; the overrides below keep both
    // inside the text.
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0;
    // Counts RemoveLeading calls, so the trimming test can tell that no removal was requested at
    // all, not merely that a removal of zero happened.
    qsizetype removeCalls = 0;

    qsizetype TextLength() const override { return text.size(); }
    QString Text() const override { return text; }
    qsizetype MaxLength() const override { return maxLength; }
    int WidthTwips() const override { return widthTwips; }
    // Clamps the count to 0..length, so a request larger than the text empties it. The selection
    // is then shifted left by what went and cut to what remains. Example: on 20 characters with
    // start 10 and length 5, a count of 12 leaves 8 characters, start 0 and length 5.
    void RemoveLeading(qsizetype count) override
    {
        ++removeCalls;
        count = std::clamp<qsizetype>(count, 0, text.size());
        text.remove(0, count);
        selectionStart = std::max<qsizetype>(selectionStart - count, 0);
        selectionLength = std::min(selectionLength, text.size() - selectionStart);
    }
    // Puts the caret after the last character with nothing selected, so the next ReplaceSelection
    // inserts at the end.
    void MoveCaretToEnd() override
    {
        selectionStart = text.size();
        selectionLength = 0;
    }
    // Replaces the selected span, then leaves the caret just after the inserted text with no
    // selection, as typing would.
    void ReplaceSelection(const QString& newText) override
    {
        text.replace(selectionStart, selectionLength, newText);
        selectionStart += newText.size();
        selectionLength = 0;
    }
    QString SelectedText() const override { return text.mid(selectionStart, selectionLength); }
    // Always answers true here.
    bool IsLocked() const override { return true; }
};

// Text in which every position differs from its neighbours, so the part a trim kept is recognisable.
QString Pattern(qsizetype length)
{
    // A 62-character cycle of digits and ASCII letters. The loop appends whole copies, then the
    // head of one more; Pattern(100) is the cycle followed by its first 38 characters.
    static const QString cycle =
        QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += QStringView(cycle).left(std::min(cycle.size(), length - text.size()));
    return text;
}

// Width of a box whose lines hold cells character cells.
int WidthForCells(int cells)
{
    // Each cell adds 120 twips to a fixed 250. The rows expect 730 twips to give four cells, 1090
    // seven and 610 three.
    return 250 + 120 * cells;
}

} // namespace

// Qt Test slots; each _data slot feeds rows to the slot of the same name without the suffix.
class TestReceiveBox : public QObject
{
    Q_OBJECT

private slots:
    void trimming_data();
    void trimming();
    void unlimitedBoxTrimsAtSixteenMegaCharacters_data();
    void unlimitedBoxTrimsAtSixteenMegaCharacters();
    void appendsAtEndWhateverTheCaret();
    void asciiShowsLatin1AndConvertsLineEnds();
    void timeStamp_data();
    void timeStamp();
};

// Columns: hex or text, whether trimming is asked for, whether LF becomes CR LF, the limit, the
// width, the starting box length, the received bytes, and how many leading characters must go.
void TestReceiveBox::trimming_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("convertLineEnds");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<int>("widthTwips");
    QTest::addColumn<qsizetype>("boxLength");
    QTest::addColumn<QByteArray>("newText");
    QTest::addColumn<qsizetype>("removed");

    // Four cells a line: hex blocks are 64 * 4 = 256 characters, text blocks 32 * 4 = 128.
    const int four = WidthForCells(4);
    // Pattern text as bytes; the hex rows pass it as already formatted text, so only its length
    // matters to trimming.
    const QByteArray n99 = Pattern(99).toLatin1();
    const QByteArray n100 = Pattern(100).toLatin1();
    const QByteArray n600 = Pattern(600).toLatin1();
    const QByteArray n900 = Pattern(900).toLatin1();

    // 700 + 99 = 799, which is below 80 % of 1000 (800), so nothing goes.
    QTest::newRow("hex below 80 %") << true << true << false << qsizetype(1000) << four << qsizetype(700)
                                    << n99 << qsizetype(0);
    // 700 + 100 = 800 reaches 800, so one 256-character block goes, leaving 444 + 100 = 544.
    QTest::newRow("hex at 80 %, one block")
        << true << true << false << qsizetype(1000) << four << qsizetype(700) << n100 << qsizetype(256);
    // 700 + 600 = 1300. One block leaves 1044, still at or over 800; a second leaves 788.
    QTest::newRow("hex large append, two blocks")
        << true << true << false << qsizetype(1000) << four << qsizetype(700) << n600 << qsizetype(512);
    // 300 + 900 = 1200 with only 300 in the box: the whole box goes, though that is less than a
    // block, and the new text stays whole.
    QTest::newRow("hex append beyond the limit empties the box")
        << true << true << false << qsizetype(1000) << four << qsizetype(300) << n900 << qsizetype(300);
    // Same amounts as the large append, but with trimming off nothing is removed, even past the
    // limit.
    QTest::newRow("hex not asked to trim")
        << true << false << false << qsizetype(1000) << four << qsizetype(700) << n600 << qsizetype(0);
    // Seven cells (1090 twips) would make 64 * 7 = 448 characters; the row expects 256.
    QTest::newRow("hex cells rounded down to 4")
        << true << true << false << qsizetype(1000) << WidthForCells(7) << qsizetype(700) << n100
        << qsizetype(256);
    // 610 twips is three cells, under the four-cell minimum the hex rows expect, so even 1300
    // characters remove nothing.
    QTest::newRow("hex under 4 cells removes nothing")
        << true << true << false << qsizetype(1000) << WidthForCells(3) << qsizetype(700) << n600
        << qsizetype(0);
    // 100 twips is less than the fixed 250, so not even one cell fits.
    QTest::newRow("hex narrow box removes nothing")
        << true << true << false << qsizetype(1000) << 100 << qsizetype(700) << n600 << qsizetype(0);
    // The extreme of the int range must be treated like any other width too narrow for a cell:
    // nothing is removed.
    QTest::newRow("hex most negative width")
        << true << true << false << qsizetype(1000) << std::numeric_limits<int>::min() << qsizetype(700)
        << n600 << qsizetype(0);

    // Text blocks are 32 characters a cell, so four cells give 128, and 800 characters lose 128.
    QTest::newRow("text at 80 %, one block")
        << false << true << false << qsizetype(1000) << four << qsizetype(700) << n100 << qsizetype(128);
    // 1300 needs four 128-character blocks to fall to 788, the same 512 in total that the hex row
    // removes in two blocks.
    QTest::newRow("text large append, four blocks")
        << false << true << false << qsizetype(1000) << four << qsizetype(700) << n600 << qsizetype(512);
    // Seven cells make 32 * 7 = 224, with no rounding to a multiple of four.
    QTest::newRow("text cells not rounded") << false << true << false << qsizetype(1000) << WidthForCells(7)
                                            << qsizetype(700) << n100 << qsizetype(224);
    // 32 * 3 = 96; text blocks have no four-cell minimum.
    QTest::newRow("text 3 cells") << false << true << false << qsizetype(1000) << WidthForCells(3)
                                  << qsizetype(700) << n100 << qsizetype(96);
    // Zero cells (250 twips) give an empty block, so nothing is removed.
    QTest::newRow("text narrow box removes nothing")
        << false << true << false << qsizetype(1000) << WidthForCells(0) << qsizetype(700) << n600
        << qsizetype(0);
    // Trimming off: 1300 characters stay.
    QTest::newRow("text not asked to trim")
        << false << false << false << qsizetype(1000) << four << qsizetype(700) << n600 << qsizetype(0);
    // 80 % of 1003 is 802.4: 802 characters are not due, 803 are.
    QTest::newRow("fractional limit, just below")
        << false << true << false << qsizetype(1003) << four << qsizetype(702) << n100 << qsizetype(0);
    // 703 + 100 = 803 is over 802.4, so one block goes.
    QTest::newRow("fractional limit, just at")
        << false << true << false << qsizetype(1003) << four << qsizetype(703) << n100 << qsizetype(128);
    // Due-ness is judged on the received length; the CR added to each LF does not count.
    QTest::newRow("line ends added after the check")
        << false << true << true << qsizetype(1000) << four << qsizetype(795) << QByteArray("\n\n\n\n")
        << qsizetype(0);
    // 796 + 4 received bytes = 800 is due, so 128 go, although the shown text grows by 8.
    QTest::newRow("line ends, due") << false << true << true << qsizetype(1000) << four << qsizetype(796)
                                    << QByteArray("\n\n\n\n") << qsizetype(128);
}

// Appends the row's bytes, then checks four things: the new length, that exactly the first removed
// characters went, that RemoveLeading was called only when something had to go, and that the caret
// ends at the end.
void TestReceiveBox::trimming()
{
    QFETCH(bool, hex);
    QFETCH(bool, trim);
    QFETCH(bool, convertLineEnds);
    QFETCH(qsizetype, maxLength);
    QFETCH(int, widthTwips);
    QFETCH(qsizetype, boxLength);
    QFETCH(QByteArray, newText);
    QFETCH(qsizetype, removed);

    MemoryTextBox box;
    box.maxLength = maxLength;
    box.widthTwips = widthTwips;
    box.text = Pattern(boxLength);
    const QString before = box.text;

    QString shown;
    // For hex, the received bytes are already display text. For text, AppendAsciiText gets the raw
    // bytes, while the expected display is their Latin-1 form, converted to CR LF when asked.
    if (hex) {
        shown = QString::fromLatin1(newText);
        AppendHexText(box, shown, trim, false);
    } else {
        shown = QString::fromLatin1(convertLineEnds ? ConvertToCrLf(newText) : newText);
        AppendAsciiText(box, newText, convertLineEnds, trim, false);
    }
    QCOMPARE(box.text.size(), boxLength - removed + shown.size());
    // The kept part must be the old text from removed onwards, followed by the new text, so
    // trimming comes before appending.
    QCOMPARE(box.text, before.mid(removed) + shown);
    QCOMPARE(box.removeCalls > 0, removed > 0);
    QCOMPARE(box.selectionStart, box.text.size());
}

// Rows around 16,777,216 (2^24) characters in a box with no limit set; the new text's length is
// left out of the check.
void TestReceiveBox::unlimitedBoxTrimsAtSixteenMegaCharacters_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<qsizetype>("boxLength");
    QTest::addColumn<qsizetype>("removed");

    const qsizetype limit = 16'777'216;
    QTest::newRow("hex just below") << true << limit - 1 << qsizetype(0);
    // Exactly at the limit is due, so one 256-character hex block goes.
    QTest::newRow("hex at the limit") << true << limit << qsizetype(256);
    // At limit + 256, one block brings the box back to the limit, which is still due, so a second
    // goes: 512 in all.
    QTest::newRow("hex a block and one over") << true << limit + 256 << qsizetype(512);
    // At four cells, a text block is 128 characters.
    QTest::newRow("text at the limit") << false << limit << qsizetype(128);
}

// Builds a box of up to 16,777,472 characters, about 32 MiB of UTF-16, then appends 5000 bytes
// with trimming on.
void TestReceiveBox::unlimitedBoxTrimsAtSixteenMegaCharacters()
{
    QFETCH(bool, hex);
    QFETCH(qsizetype, boxLength);
    QFETCH(qsizetype, removed);

    MemoryTextBox box;
    box.widthTwips = WidthForCells(4);
    box.text = Pattern(boxLength);
    // The first 100 characters expected after trimming: those starting at offset removed in the
    // old text.
    const QString expectedStart = box.text.mid(removed, 100);

    // With no limit the length of the new text plays no part.
    const QByteArray newText(5000, 'x');
    if (hex)
        AppendHexText(box, QString::fromLatin1(newText), true, false);
    else
        AppendAsciiText(box, newText, false, true, false);
    QCOMPARE(box.text.size(), boxLength - removed + newText.size());
    QCOMPARE(box.text.left(100), expectedStart);
}

void TestReceiveBox::appendsAtEndWhateverTheCaret()
{
    MemoryTextBox box;
    box.text = QStringLiteral("41 42 ");
    // The user left the caret at the start with a selection; arrivals must neither replace it nor land there.
    box.selectionStart = 0;
    box.selectionLength = 3;
    // The selection covers "41 " (start 0, length 3).
    AppendHexText(box, QStringLiteral("43 "), true, false);
    QCOMPARE(box.text, QStringLiteral("41 42 43 "));
    QCOMPARE(box.selectionStart, box.text.size());
    // After the append nothing is selected, so a later append cannot replace a selection either.
    QCOMPARE(box.SelectedText(), QString());

    // A bare caret in the middle, with no selection, must not be where the text lands either.
    box.selectionStart = 2;
    AppendAsciiText(box, "D", false, true, false);
    QCOMPARE(box.text, QStringLiteral("41 42 43 D"));
    QCOMPARE(box.selectionStart, box.text.size());
}

void TestReceiveBox::asciiShowsLatin1AndConvertsLineEnds()
{
    MemoryTextBox box;
    // The nine bytes are given explicitly because the literal holds a NUL at index 5, where a
    // C-string length would stop.
    const QByteArray received("caf\xE9\n\x00ok\r", 9);
    AppendAsciiText(box, received, true, false, false);
    // With conversion, the LF and the lone CR each become CR LF, the NUL is not shown, and byte
    // 0xE9 appears as é through Latin-1.
    QCOMPARE(box.text, QStringLiteral(u"caf\u00E9\r\nok\r\n"));

    // Without conversion every byte, NUL included, is shown as it came.
    box.text.clear();
    AppendAsciiText(box, received, false, false, false);
    QCOMPARE(box.text, QString::fromLatin1(received));
    // One character per byte, NUL included.
    QCOMPARE(box.text.size(), received.size());
}

void TestReceiveBox::timeStamp_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("hex") << true;
    QTest::newRow("text") << false;
}

// Appends with time stamping on and trimming off, then splits the box into the old "x", the stamp,
// " : " and the new text.
void TestReceiveBox::timeStamp()
{
    QFETCH(bool, hex);

    MemoryTextBox box;
    box.text = QStringLiteral("x");
    const QTime before = QTime::currentTime();
    if (hex)
        AppendHexText(box, QStringLiteral("41 "), false, true);
    else
        AppendAsciiText(box, "A\n", true, false, true);
    const QTime after = QTime::currentTime();

    const QString appended = hex ? QStringLiteral("41 ") : QStringLiteral("A\r\n");
    QVERIFY2(box.text.startsWith(u'x'), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral(" : ") + appended), qPrintable(box.text));
    // Skips the leading "x", then drops the three characters of " : " and the appended text from
    // the end. Example: "x" + an 8-character stamp + " : " + "41 " is 15 long, and mid(1, 15 - 1 -
    // 3 - 3) gives the 8-character stamp.
    const QString stamp = box.text.mid(1, box.text.size() - 1 - 3 - appended.size());
    // The stamp must be on the same line as the text it precedes.
    QVERIFY2(!stamp.isEmpty() && !stamp.contains(u'\n') && !stamp.contains(u'\r'), qPrintable(stamp));
    // Every time format shows the minutes as two digits; the clock may have turned over during the call.
    QVERIFY2(stamp.contains(before.toString(u"mm")) || stamp.contains(after.toString(u"mm")),
             qPrintable(stamp));
    // Stamping still leaves the caret at the end.
    QCOMPARE(box.selectionStart, box.text.size());
}

QTEST_GUILESS_MAIN(TestReceiveBox)
#include "tst_receivebox.moc"
