#include "core/ReceiveBox.h"

#include "core/TextHelpers.h"

#include <QLocale>
#include <QTime>
#include <algorithm>

namespace {

// A box with no length limit is trimmed once it holds this many characters.
constexpr qsizetype UnlimitedTrimLength = 16'777'216;

// How many leading characters to remove before newTextLength more are appended, in whole blocks of
// blockChars, so that the box ends up back under the limit that made trimming due. Removing one block per
// append would let any append larger than a block grow the box without end.
qsizetype CharactersToTrim(const RichTextBox& box, qsizetype newTextLength, qsizetype blockChars)
{
    const qsizetype boxLength = box.TextLength();
    const qsizetype maxLength = box.MaxLength();
    qsizetype excess = 0;
    if (maxLength > 0) {
        // The longest text that stays below 80 % of maxLength is maxLength - maxLength / 5 - 1.
        const qsizetype keep = maxLength - maxLength / 5 - 1;
        excess = boxLength + newTextLength - keep;
    } else {
        excess = boxLength - (UnlimitedTrimLength - 1);
    }
    if (excess <= 0 || blockChars <= 0)
        return 0;
    const qsizetype blocks = (excess + blockChars - 1) / blockChars;
    // Whole blocks, but never more than the box holds (an append larger than the limit empties it).
    return blocks > boxLength / blockChars ? boxLength : blocks * blockChars;
}

// Character cells of 120 twips on one line of the box, after 250 twips of border and scroll bar.
qint64 CellsPerLine(const RichTextBox& box)
{
    return (qint64(box.WidthTwips()) - 250) / 120;
}

// The time of day in the system's long time format without its time zone, which adds nothing to a
// receive log read on the same machine. Quoted literals in the format are kept as they are.
QString TimeStamp(const QTime& timeOfDay)
{
    const QLocale locale = QLocale::system();
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    return locale.toString(timeOfDay.isValid() ? timeOfDay : QTime::currentTime(), withoutZone.trimmed());
}

void AppendToBox(RichTextBox& box, const QString& text, qsizetype trimCheckLength, bool trim,
                 qint64 blockChars, bool addTimeStamp, const QTime& timeOfDay)
{
    if (trim) {
        const qsizetype removeCount = CharactersToTrim(box, trimCheckLength, blockChars);
        if (removeCount > 0)
            box.RemoveLeading(removeCount);
    }
    box.MoveCaretToEnd();
    box.ReplaceSelection(addTimeStamp ? TimeStamp(timeOfDay) + QStringLiteral(" : ") + text : text);
}

} // namespace

void AppendHexText(RichTextBox& box, const QString& text, bool trim, bool addTimeStamp,
                   const QTime& timeOfDay)
{
    qint64 cells = CellsPerLine(box);
    cells -= cells % 4;
    AppendToBox(box, text, text.size(), trim, 64 * cells, addTimeStamp, timeOfDay);
}

void AppendAsciiText(RichTextBox& box, const QByteArray& text, bool convertLineEnds, bool trim,
                     bool addTimeStamp, const QTime& timeOfDay)
{
    // Whether trimming is due is judged on the text as received, before line ends are added.
    const QByteArray shown = convertLineEnds ? ConvertToCrLf(text) : text;
    AppendToBox(box, QString::fromLatin1(shown), text.size(), trim, 32 * CellsPerLine(box), addTimeStamp,
                timeOfDay);
}
