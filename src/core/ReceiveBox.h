#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

// What the receive-box helpers and the Edit menu need of a window's rich text box. A terminal's receive
// box implements it; tests use a plain in-memory one.
class RichTextBox
{
public:
    virtual ~RichTextBox() = default;

    virtual qsizetype TextLength() const = 0;
    virtual QString Text() const = 0;
    // 0 means no limit.
    virtual qsizetype MaxLength() const = 0;
    // Width of the box in twips (15 to a pixel at 96 dots per inch).
    virtual int WidthTwips() const = 0;
    // Removes the first count characters of the text.
    virtual void RemoveLeading(qsizetype count) = 0;
    virtual void MoveCaretToEnd() = 0;
    // Replaces the selection (empty at the caret) by text and leaves the caret after it.
    virtual void ReplaceSelection(const QString& text) = 0;
    virtual QString SelectedText() const = 0;
    // A locked box cannot be edited by the user.
    virtual bool IsLocked() const = 0;
};

// Appends hex text (as ConvertStrToHexStr makes it) to a receive box, trimming the box first when due.
// The time stamp shows timeOfDay, or the current time when it is not valid (a display that shows data some
// milliseconds after it arrived stamps it with its arrival).
void AppendHexText(RichTextBox& box, const QString& text, bool trim, bool addTimeStamp,
                   const QTime& timeOfDay = QTime());
// Appends received bytes as Latin-1 text, optionally with every line end made CR LF, trimming when due.
void AppendAsciiText(RichTextBox& box, const QByteArray& text, bool convertLineEnds, bool trim,
                     bool addTimeStamp, const QTime& timeOfDay = QTime());
