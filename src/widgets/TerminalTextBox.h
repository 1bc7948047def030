#pragma once

#include "core/ReceiveBox.h"
#include "widgets/SegmentedText.h"

#include <QAbstractScrollArea>
#include <QStringView>
#include <algorithm>
#include <cstdlib>
#include <deque>

// The text box of the terminal windows' receive and send logs. It holds up to megabytes of text that grows
// at the end and is trimmed at the front, in hex mode without a single line break, so it lays the text out
// itself in the cells of a fixed-pitch font: appending and trimming cost what was appended or removed, and
// painting touches only the rows in view. Rows end at line breaks ("\r\n", a lone "\n" or a lone "\r") and
// wrap at the number of whole cells that fit the width. Other control characters take one cell each and are
// shown as a dot; the text keeps them as they are.
class TerminalTextBox : public QAbstractScrollArea, public RichTextBox
{
    Q_OBJECT
public:
    explicit TerminalTextBox(QWidget* parent = nullptr);
    ~TerminalTextBox() override;

    qsizetype TextLength() const override;
    QString Text() const override;
    qsizetype MaxLength() const override { return m_maxLength; }
    int WidthTwips() const override;
    void RemoveLeading(qsizetype count) override;
    void MoveCaretToEnd() override;
    void ReplaceSelection(const QString& text) override;
    QString SelectedText() const override;
    bool IsLocked() const override { return m_locked; }

    // 0 means no limit. Lowering it leaves a longer text as it is; only what is added later is cut.
    void SetMaxLength(qsizetype maxLength) { m_maxLength = std::max<qsizetype>(maxLength, 0); }
    // A locked box cannot be changed by the user's keys or mouse; the program's calls still change it.
    void SetLocked(bool locked);
    // A box read-only to the keyboard takes no typing, pasting, cutting or deleting keys, while its text can
    // still be selected and copied; the program and the Edit menu still change it.
    void SetKeyboardReadOnly(bool readOnly);

    // length characters from start (kept inside the text), without copying the rest of the text.
    QString TextMid(qsizetype start, qsizetype length) const;
    // The text from position up to the end of the piece of storage that holds it, without a copy (empty at
    // the end of the text). Appending and trimming the front never move the text that stays, so this
    // stays valid across them as long as its text is held; an edit in the middle may move it.
    QStringView TextPiece(qsizetype position) const;
    void Clear();
    // Replaces the whole text (cut to MaxLength when there is one) and leaves the caret at the end.
    void SetText(const QString& text);

    qsizetype CaretPosition() const { return m_caret; }
    void SetCaretPosition(qsizetype position);
    // Selects from start to start + length (a negative length selects backwards); the caret ends at
    // start + length. Both ends are kept inside the text.
    void SetSelection(qsizetype start, qsizetype length);
    void SelectAll();
    qsizetype SelectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype SelectionLength() const { return std::abs(m_caret - m_anchor); }

    // The first occurrence of needle at or after from (kept inside the text), -1 when there is none.
    qsizetype IndexOf(QStringView needle, qsizetype from, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // Writes the text one byte a character (Latin-1, the bytes as received; a character beyond Latin-1 is
    // written as '?'). The file is replaced only once everything is written. On failure returns false and
    // puts the reason in *error.
    bool SaveAsPlainText(const QString& path, QString* error = nullptr) const;

    // The layout at the present width: whole cells in a row, the number of rows and where a row starts.
    int CellsPerRow() const;
    qsizetype RowCount() const;
    qsizetype RowStart(qsizetype row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // After every change of the text, whoever made it.
    void TextChanged();
    // After a change the user made with the keyboard or mouse (after TextChanged), never for the program's.
    void UserEdited();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct RowSpan
    {
        qsizetype start = 0;      // first character
        qsizetype contentEnd = 0; // end of the characters shown (before the row's line break)
        qsizetype next = 0;       // start of the next row (after the line break)
    };

    void UpdateFontMetrics();
    int VisibleRows() const;
    // Brings the rows up to date with the text and the width; true when they were all laid out anew.
    bool EnsureLayout() const;
    void ScanFromLastRow() const;
    qsizetype RowIndexOf(qsizetype position) const;
    RowSpan Row(qsizetype row) const;
    void PruneRowsBefore(qint64 absolute);
    void DropRowsAfter(qsizetype position);

    void ReplaceRange(qsizetype start, qsizetype length, QStringView text, bool byUser);
    void ResetText(QStringView text);
    void Select(qsizetype anchor, qsizetype caret);
    void MoveCaret(qsizetype position, bool keepAnchor);
    void ScheduleView();
    void UpdateView();

    qsizetype PositionAt(const QPoint& point) const;
    qsizetype StepLeft(qsizetype position) const;
    qsizetype StepRight(qsizetype position) const;
    void SelectWordAt(qsizetype position);
    bool HandleNavigationKey(QKeyEvent* event);
    bool HandleEditingKey(QKeyEvent* event);
    void CopyToClipboard() const;
    bool KeysMayEdit() const { return !m_locked && !m_keyboardReadOnly; }

    // In pieces: trimming the front and appending at the end never move the text in between.
    SegmentedText m_text;
    // Characters removed from the front so far; rows and the view anchor are kept in absolute positions
    // (this plus the position in the text) so that trimming does not have to renumber them.
    qint64 m_removed = 0;
    qsizetype m_maxLength = 0;
    bool m_locked = false;
    bool m_keyboardReadOnly = false;
    qsizetype m_caret = 0;
    qsizetype m_anchor = 0;

    // Absolute start of every row. Appending only marks the rows behind: the next layout rescans from the
    // start of the last row, so a burst of appends is scanned once. Trimming drops rows from the front.
    mutable std::deque<qint64> m_rows;
    mutable bool m_layoutValid = false;
    mutable bool m_rowsBehind = false;
    mutable int m_layoutCells = 0;

    qreal m_cellWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;

    // Absolute start of the top row in view, which keeps the view on the same text when rows come and go.
    qint64 m_topAnchor = 0;
    bool m_atBottom = true;
    bool m_viewPending = false;
    bool m_textChangedSinceView = false;
    // The caret was moved since the last view; where caret and anchor were then (absolute).
    bool m_showCaret = false;
    qint64 m_shownCaret = 0;
    qint64 m_shownAnchor = 0;
    bool m_settingScroll = false;
    bool m_painting = false;
    bool m_dragging = false;
};
