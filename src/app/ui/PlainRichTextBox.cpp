#include "app/ui/PlainRichTextBox.h"

#include "app/ui/WindowPlacement.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

PlainRichTextBox::PlainRichTextBox(QWidget* parent) : QPlainTextEdit(parent) {}

qsizetype PlainRichTextBox::TextLength() const
{
    // The document counts one separator per block; the text has one line break per block but the last.
    return document()->characterCount() - 1;
}

int PlainRichTextBox::WidthTwips() const
{
    return static_cast<int>(PixelsToTwips(width(), this));
}

void PlainRichTextBox::RemoveLeading(qsizetype count)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(static_cast<int>(std::min(count, TextLength())), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void PlainRichTextBox::MoveCaretToEnd()
{
    moveCursor(QTextCursor::End);
}

void PlainRichTextBox::ReplaceSelection(const QString& text)
{
    QString insert = text;
    if (m_maxLength > 0) {
        const qsizetype room = m_maxLength - (TextLength() - textCursor().selectedText().size());
        insert.truncate(std::max<qsizetype>(room, 0));
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(insert);
    setTextCursor(cursor);
}

QString PlainRichTextBox::SelectedText() const
{
    // The document marks line breaks in a selection with the paragraph separator.
    return textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
}
