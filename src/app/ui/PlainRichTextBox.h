/*
 * Wraps a QPlainTextEdit behind the RichTextBox interface, so the receive-box helpers and the Edit
 * menu can work the box through those calls alone.
 */
#pragma once

#include "app/ReceiveBox.h"

#include <QPlainTextEdit>

// A plain multi-line text box offering what the receive-box helpers and the Edit menu need.
class PlainRichTextBox : public QPlainTextEdit, public RichTextBox
{
    Q_OBJECT
public:
    explicit PlainRichTextBox(QWidget* parent = nullptr);

    // 0, the default, means no limit, because ReplaceSelection truncates inserted text only when
    // the limit is above 0.
    void SetMaxLength(qsizetype maxLength) { m_maxLength = maxLength; }
    // Locking is read-only mode, which IsLocked reports back.
    void SetLocked(bool locked) { setReadOnly(locked); }

    qsizetype TextLength() const override;
    QString Text() const override { return toPlainText(); }
    qsizetype MaxLength() const override { return m_maxLength; }
    int WidthTwips() const override;
    void RemoveLeading(qsizetype count) override;
    void MoveCaretToEnd() override;
    void ReplaceSelection(const QString& text) override;
    QString SelectedText() const override;
    bool IsLocked() const override { return isReadOnly(); }

private:
    qsizetype m_maxLength = 0;
};
