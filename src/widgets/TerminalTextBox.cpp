#include "widgets/TerminalTextBox.h"

#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <climits>
#include <cmath>

namespace {

// Room left of the first cell, so that a caret at the start of a row does not sit on the frame.
constexpr int Margin = 2;
constexpr char16_t ControlPlaceholder = 0x00B7;
// Rows of this many cells are measured to find the pitch at which a row of text is drawn.
constexpr int PitchSample = 64;

// Characters without a glyph one cell wide: C0 and C1 controls, DEL and the soft hyphen.
bool HasNoCellGlyph(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD;
}

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Keys that make a shortcut rather than a character: Control alone, Alt alone, or Meta (Control with Alt is
// AltGr on some systems, which types characters).
bool IsShortcutKey(Qt::KeyboardModifiers modifiers)
{
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    return modifiers.testFlag(Qt::MetaModifier) || control != alt;
}

int ClampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

TerminalTextBox::TerminalTextBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setKerning(false);
    setFont(fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown: a scroll bar coming and going would change the width, and the rows depend on it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    UpdateFontMetrics();
}

TerminalTextBox::~TerminalTextBox() = default;

// --- Text --------------------------------------------------------------------------------------------------

qsizetype TerminalTextBox::TextLength() const
{
    return m_text.Size();
}

QString TerminalTextBox::Text() const
{
    return m_text.ToString();
}

QString TerminalTextBox::TextMid(qsizetype start, qsizetype length) const
{
    return m_text.Mid(start, length);
}

QStringView TerminalTextBox::TextPiece(qsizetype position) const
{
    return m_text.PieceFrom(position);
}

int TerminalTextBox::WidthTwips() const
{
    return static_cast<int>(PixelsToTwips(width(), this));
}

void TerminalTextBox::RemoveLeading(qsizetype count)
{
    count = std::min(count, TextLength());
    if (count <= 0)
        return;
    m_text.RemoveFront(count);
    m_removed += count;
    m_caret = std::max<qsizetype>(m_caret - count, 0);
    m_anchor = std::max<qsizetype>(m_anchor - count, 0);
    PruneRowsBefore(m_removed);
    m_textChangedSinceView = true;
    ScheduleView();
    emit TextChanged();
}

void TerminalTextBox::MoveCaretToEnd()
{
    MoveCaret(TextLength(), false);
}

void TerminalTextBox::ReplaceSelection(const QString& text)
{
    ReplaceRange(SelectionStart(), SelectionLength(), text, false);
}

QString TerminalTextBox::SelectedText() const
{
    return m_text.Mid(SelectionStart(), SelectionLength());
}

void TerminalTextBox::SetLocked(bool locked)
{
    m_locked = locked;
    setAttribute(Qt::WA_InputMethodEnabled, KeysMayEdit());
}

void TerminalTextBox::SetKeyboardReadOnly(bool readOnly)
{
    m_keyboardReadOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, KeysMayEdit());
}

void TerminalTextBox::Clear()
{
    if (TextLength() == 0)
        return;
    ResetText(QString());
}

void TerminalTextBox::SetText(const QString& text)
{
    ResetText(m_maxLength > 0 ? text.left(m_maxLength) : text);
}

void TerminalTextBox::ResetText(QStringView text)
{
    m_text.Assign(text);
    m_layoutValid = false;
    m_caret = m_anchor = TextLength();
    m_topAnchor = m_removed;
    m_textChangedSinceView = true;
    ScheduleView();
    emit TextChanged();
}

void TerminalTextBox::ReplaceRange(qsizetype start, qsizetype length, QStringView text, bool byUser)
{
    const qsizetype textLength = TextLength();
    start = std::clamp<qsizetype>(start, 0, textLength);
    length = std::clamp<qsizetype>(length, 0, textLength - start);
    if (m_maxLength > 0)
        text = text.left(std::max<qsizetype>(m_maxLength - (textLength - length), 0));
    if (length == 0 && text.isEmpty())
        return;

    if (start == textLength) {
        // The usual case, appending: the rows are only marked behind and rescanned from the last one.
        m_text.Append(text);
    } else {
        const qint64 absoluteStart = m_removed + start;
        m_text.Replace(start, length, text);
        DropRowsAfter(start);
        // Text in view after the change moves with it.
        if (m_topAnchor >= absoluteStart + length)
            m_topAnchor += text.size() - length;
        else if (m_topAnchor > absoluteStart)
            m_topAnchor = absoluteStart;
    }
    m_rowsBehind = true;
    m_caret = m_anchor = start + text.size();
    m_textChangedSinceView = true;
    m_showCaret = true;
    ScheduleView();
    emit TextChanged();
    if (byUser)
        emit UserEdited();
}

// --- Caret and selection -----------------------------------------------------------------------------------

void TerminalTextBox::Select(qsizetype anchor, qsizetype caret)
{
    const qsizetype length = TextLength();
    anchor = std::clamp<qsizetype>(anchor, 0, length);
    caret = std::clamp<qsizetype>(caret, 0, length);
    if (anchor == m_anchor && caret == m_caret)
        return;
    m_anchor = anchor;
    m_caret = caret;
    m_showCaret = true;
    ScheduleView();
}

void TerminalTextBox::MoveCaret(qsizetype position, bool keepAnchor)
{
    Select(keepAnchor ? m_anchor : position, position);
}

void TerminalTextBox::SetCaretPosition(qsizetype position)
{
    MoveCaret(position, false);
}

void TerminalTextBox::SetSelection(qsizetype start, qsizetype length)
{
    start = std::clamp<qsizetype>(start, 0, TextLength());
    length = std::clamp<qsizetype>(length, -start, TextLength() - start);
    Select(start, start + length);
}

void TerminalTextBox::SelectAll()
{
    Select(0, TextLength());
}

qsizetype TerminalTextBox::IndexOf(QStringView needle, qsizetype from, Qt::CaseSensitivity cs) const
{
    return m_text.IndexOf(needle, from, cs);
}

bool TerminalTextBox::SaveAsPlainText(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Converted a piece at a time, so saving a full box does not hold a second copy of it.
    for (qsizetype at = 0; at < m_text.Size();) {
        const QStringView piece = m_text.PieceFrom(at);
        at += piece.size();
        const QByteArray bytes = piece.toLatin1();
        if (file.write(bytes) != bytes.size()) {
            if (error)
                *error = file.errorString();
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// --- Layout ------------------------------------------------------------------------------------------------

void TerminalTextBox::UpdateFontMetrics()
{
    const QFontMetricsF metrics(font());
    // The advance of a run as it is drawn, which is what a cell is, rather than one glyph's rounded width.
    m_cellWidth = std::max(metrics.horizontalAdvance(QString(PitchSample, u'0')) / PitchSample, 1.0);
    const QFontMetrics whole(font());
    m_lineHeight = std::max(whole.lineSpacing(), 1);
    m_ascent = whole.ascent();
    m_layoutValid = false;
}

int TerminalTextBox::CellsPerRow() const
{
    const qreal usable = viewport()->width() - 2 * Margin;
    return std::max(1, static_cast<int>(std::floor(usable / m_cellWidth + 1e-6)));
}

int TerminalTextBox::VisibleRows() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

qsizetype TerminalTextBox::RowCount() const
{
    EnsureLayout();
    return static_cast<qsizetype>(m_rows.size());
}

qsizetype TerminalTextBox::RowStart(qsizetype row) const
{
    EnsureLayout();
    if (row < 0 || row >= static_cast<qsizetype>(m_rows.size()))
        return -1;
    return m_rows[static_cast<size_t>(row)] - m_removed;
}

bool TerminalTextBox::EnsureLayout() const
{
    const int cells = CellsPerRow();
    bool anew = false;
    if (!m_layoutValid || cells != m_layoutCells) {
        m_layoutCells = cells;
        m_rows.clear();
        m_rows.push_back(m_removed);
        m_layoutValid = true;
        m_rowsBehind = true;
        anew = true;
    }
    if (m_rowsBehind) {
        ScanFromLastRow();
        m_rowsBehind = false;
    }
    return anew;
}

void TerminalTextBox::ScanFromLastRow() const
{
    const qsizetype length = m_text.Size();
    const qsizetype cells = m_layoutCells;
    qsizetype rowStart = std::clamp<qsizetype>(m_rows.back() - m_removed, 0, length);
    m_rows.pop_back();
    // A row that starts after a lone CR may now start with the LF that completes it: the break is CR LF.
    if (rowStart > 0 && rowStart < length && m_text.At(rowStart) == u'\n' && m_text.At(rowStart - 1) == u'\r')
        ++rowStart;
    m_rows.push_back(m_removed + rowStart);

    // A piece of the text at a time, so that line breaks are found by a plain search through it. A row
    // wraps where it would pass the cells; the wrap at the very end of a piece waits for the next piece,
    // which may start with the line break that makes it needless.
    for (qsizetype at = rowStart; at < length;) {
        const QStringView piece = m_text.PieceFrom(at);
        const qsizetype pieceEnd = at + piece.size();
        // The next CR and LF in the piece, each found once and looked for again only when passed.
        qsizetype nextCr = -2;
        qsizetype nextLf = -2;
        while (rowStart < pieceEnd) {
            const qsizetype from = std::max(rowStart, at) - at;
            if (nextCr != -1 && nextCr < from)
                nextCr = piece.indexOf(u'\r', from);
            if (nextLf != -1 && nextLf < from)
                nextLf = piece.indexOf(u'\n', from);
            const qsizetype found = nextCr < 0 ? nextLf : (nextLf < 0 ? nextCr : std::min(nextCr, nextLf));
            const qsizetype end = found < 0 ? pieceEnd : at + found;
            for (qsizetype wrap = rowStart + cells; wrap < end; wrap += cells) {
                m_rows.push_back(m_removed + wrap);
                rowStart = wrap;
            }
            if (found < 0)
                break;
            rowStart = end + 1;
            if (piece[found] == u'\r' && rowStart < length &&
                (rowStart < pieceEnd ? piece[rowStart - at] : m_text.At(rowStart)) == u'\n')
                ++rowStart;
            m_rows.push_back(m_removed + rowStart);
        }
        at = std::max(pieceEnd, rowStart);
    }
}

qsizetype TerminalTextBox::RowIndexOf(qsizetype position) const
{
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), m_removed + position);
    return std::max<qsizetype>((after - m_rows.cbegin()) - 1, 0);
}

TerminalTextBox::RowSpan TerminalTextBox::Row(qsizetype row) const
{
    const qsizetype count = static_cast<qsizetype>(m_rows.size());
    RowSpan span;
    span.start = m_rows[static_cast<size_t>(row)] - m_removed;
    span.next = row + 1 < count ? m_rows[static_cast<size_t>(row) + 1] - m_removed : m_text.Size();
    // A row holds no line break but the one that ends it.
    span.contentEnd = span.next;
    if (span.contentEnd > span.start && m_text.At(span.contentEnd - 1) == u'\n')
        --span.contentEnd;
    if (span.contentEnd > span.start && m_text.At(span.contentEnd - 1) == u'\r')
        --span.contentEnd;
    return span;
}

void TerminalTextBox::PruneRowsBefore(qint64 absolute)
{
    if (!m_layoutValid)
        return;
    auto holding = std::upper_bound(m_rows.begin(), m_rows.end(), absolute);
    if (holding != m_rows.begin())
        --holding;
    // The row that held the new start now starts there; the rows after it keep their places, and the
    // rows before it go (from the front of a deque, which moves none of the others).
    *holding = absolute;
    m_rows.erase(m_rows.begin(), holding);
}

void TerminalTextBox::DropRowsAfter(qsizetype position)
{
    if (!m_layoutValid)
        return;
    m_rows.resize(static_cast<size_t>(RowIndexOf(position)) + 1);
}

// --- View --------------------------------------------------------------------------------------------------

void TerminalTextBox::ScheduleView()
{
    if (m_viewPending)
        return;
    m_viewPending = true;
    if (!m_painting)
        viewport()->update();
    // Once per turn of the event loop however many changes came: a burst of appends is laid out once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_viewPending)
                UpdateView();
        },
        Qt::QueuedConnection);
}

void TerminalTextBox::UpdateView()
{
    m_viewPending = false;
    // A hidden box keeps what is due until it is shown.
    if (!isVisible())
        return;
    const bool anew = EnsureLayout();
    const qsizetype rows = static_cast<qsizetype>(m_rows.size());
    const int visible = VisibleRows();
    const int maximum = ClampToInt(rows - visible);
    // The caret is brought into view when it was moved since the last view, not when it was only put back
    // where it was (a window that keeps the user's selection around its appends).
    const bool caretMoved =
        m_showCaret && (m_removed + m_caret != m_shownCaret || m_removed + m_anchor != m_shownAnchor);
    int value = 0;
    if ((m_textChangedSinceView && m_caret == TextLength()) || (anew && m_atBottom && !caretMoved)) {
        value = maximum;
    } else {
        value = ClampToInt(RowIndexOf(std::max<qint64>(m_topAnchor - m_removed, 0)));
        if (caretMoved) {
            const int caretRow = ClampToInt(RowIndexOf(m_caret));
            if (caretRow < value)
                value = caretRow;
            else if (caretRow >= value + visible)
                value = caretRow - visible + 1;
        }
        value = std::min(value, maximum);
    }
    QScrollBar* bar = verticalScrollBar();
    m_settingScroll = true;
    bar->setRange(0, maximum);
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    bar->setValue(value);
    m_settingScroll = false;
    m_topAnchor = m_rows[static_cast<size_t>(value)];
    m_atBottom = value >= maximum;
    m_textChangedSinceView = false;
    m_showCaret = false;
    m_shownCaret = m_removed + m_caret;
    m_shownAnchor = m_removed + m_anchor;
    if (!m_painting)
        viewport()->update();
}

void TerminalTextBox::scrollContentsBy(int, int)
{
    if (!m_settingScroll) {
        // The user scrolled: the view stays on this text from now on.
        EnsureLayout();
        const QScrollBar* bar = verticalScrollBar();
        const qsizetype rows = static_cast<qsizetype>(m_rows.size());
        const qsizetype top = std::clamp<qsizetype>(bar->value(), 0, rows - 1);
        m_topAnchor = m_rows[static_cast<size_t>(top)];
        m_atBottom = bar->value() >= bar->maximum();
    }
    if (!m_painting)
        viewport()->update();
}

void TerminalTextBox::paintEvent(QPaintEvent* event)
{
    m_painting = true;
    UpdateView();

    QPainter painter(viewport());
    const QRect area = event->rect();
    const QPalette& colours = palette();
    painter.fillRect(area, colours.base());
    painter.setFont(font());

    const qsizetype rows = static_cast<qsizetype>(m_rows.size());
    const qsizetype top = verticalScrollBar()->value();
    const qsizetype firstRow = top + std::max(area.top(), 0) / m_lineHeight;
    const qsizetype lastRow = std::min(top + std::max(area.bottom(), 0) / m_lineHeight, rows - 1);
    const qsizetype selectionStart = SelectionStart();
    const qsizetype selectionEnd = selectionStart + SelectionLength();
    const qsizetype caretRow = hasFocus() ? RowIndexOf(m_caret) : -1;

    QString shown;
    for (qsizetype row = firstRow; row <= lastRow; ++row) {
        const RowSpan span = Row(row);
        const qreal y = static_cast<qreal>((row - top) * m_lineHeight);
        const qreal baseline = y + m_ascent;

        // What the row shows: a dot for each character without a glyph of its own.
        shown.resize(span.contentEnd - span.start);
        QChar* out = shown.data();
        bool beyondLatin1 = false;
        for (qsizetype at = span.start; at < span.contentEnd;) {
            const QStringView piece = m_text.PieceFrom(at).left(span.contentEnd - at);
            for (const QChar character : piece) {
                const char16_t c = character.unicode();
                beyondLatin1 = beyondLatin1 || c > 0xFF;
                *out++ = QChar(HasNoCellGlyph(c) ? ControlPlaceholder : c);
            }
            at += piece.size();
        }
        const auto drawRow = [&] {
            if (!beyondLatin1) {
                painter.drawText(QPointF(Margin, baseline), shown);
                return;
            }
            // Other scripts may draw wider or narrower than a cell: each character gets its own cell.
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const qsizetype units = shown[i].isHighSurrogate() && i + 1 < shown.size() ? 2 : 1;
                painter.drawText(QPointF(Margin + i * m_cellWidth, baseline), shown.mid(i, units));
                i += units - 1;
            }
        };
        painter.setPen(colours.color(QPalette::Text));
        drawRow();

        // The selection: its cells highlighted, and one more where it takes in the row's line break.
        const qsizetype from = std::max(selectionStart, span.start);
        qsizetype to = std::min(selectionEnd, span.contentEnd);
        if (selectionEnd > span.contentEnd && span.next > span.contentEnd &&
            selectionStart <= span.contentEnd)
            to = span.contentEnd + 1;
        if (from < to) {
            const QRectF cells(Margin + (from - span.start) * m_cellWidth, y, (to - from) * m_cellWidth,
                               m_lineHeight);
            painter.fillRect(cells, colours.highlight());
            painter.save();
            painter.setClipRect(cells);
            painter.setPen(colours.color(QPalette::HighlightedText));
            drawRow();
            painter.restore();
        }
        if (row == caretRow)
            painter.fillRect(QRectF(Margin + (m_caret - span.start) * m_cellWidth, y, 1, m_lineHeight),
                             colours.text());
    }
    m_painting = false;
}

void TerminalTextBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    ScheduleView();
}

void TerminalTextBox::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    ScheduleView();
}

void TerminalTextBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateFontMetrics();
        ScheduleView();
    }
}

QSize TerminalTextBox::sizeHint() const
{
    const int frame = 2 * frameWidth();
    const int bar = verticalScrollBar()->sizeHint().width();
    return {frame + bar + 2 * Margin + static_cast<int>(std::ceil(80 * m_cellWidth)),
            frame + 24 * m_lineHeight};
}

QSize TerminalTextBox::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    const int bar = verticalScrollBar()->sizeHint().width();
    return {frame + bar + 2 * Margin + static_cast<int>(std::ceil(4 * m_cellWidth)),
            frame + 2 * m_lineHeight};
}

// --- User input --------------------------------------------------------------------------------------------

qsizetype TerminalTextBox::PositionAt(const QPoint& point) const
{
    EnsureLayout();
    const qsizetype rows = static_cast<qsizetype>(m_rows.size());
    // The top row as last shown, found again by its text in case rows came or went since.
    const qsizetype top = RowIndexOf(std::max<qint64>(m_topAnchor - m_removed, 0));
    const qsizetype offset =
        static_cast<qsizetype>(std::floor(static_cast<double>(point.y()) / m_lineHeight));
    const RowSpan span = Row(std::clamp<qsizetype>(top + offset, 0, rows - 1));
    const qsizetype column = std::max<qsizetype>(qRound64((point.x() - Margin) / m_cellWidth), 0);
    return std::min(span.start + column, span.contentEnd);
}

qsizetype TerminalTextBox::StepLeft(qsizetype position) const
{
    if (position <= 0)
        return 0;
    // A CR LF is one line break: the caret never stops between its two characters.
    if (position >= 2 && m_text.At(position - 1) == u'\n' && m_text.At(position - 2) == u'\r')
        return position - 2;
    return position - 1;
}

qsizetype TerminalTextBox::StepRight(qsizetype position) const
{
    const qsizetype length = m_text.Size();
    if (position >= length)
        return length;
    if (position + 1 < length && m_text.At(position) == u'\r' && m_text.At(position + 1) == u'\n')
        return position + 2;
    return position + 1;
}

void TerminalTextBox::SelectWordAt(qsizetype position)
{
    const SegmentedText& text = m_text;
    if (text.IsEmpty())
        return;
    qsizetype at = std::clamp<qsizetype>(position, 0, text.Size() - 1);
    // A click just after the end of a word takes that word.
    if (at > 0 && !IsWordCharacter(text.At(at)) && IsWordCharacter(text.At(at - 1)))
        --at;
    if (text.At(at) == u'\r' || text.At(at) == u'\n') {
        MoveCaret(at, false);
        return;
    }
    qsizetype start = at;
    qsizetype end = at + 1;
    if (IsWordCharacter(text.At(at))) {
        while (start > 0 && IsWordCharacter(text.At(start - 1)))
            --start;
        while (end < text.Size() && IsWordCharacter(text.At(end)))
            ++end;
    }
    Select(start, end);
}

void TerminalTextBox::CopyToClipboard() const
{
    if (SelectionLength() > 0)
        QApplication::clipboard()->setText(SelectedText());
}

bool TerminalTextBox::HandleNavigationKey(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return true;
    }
    if (event == QKeySequence::Copy) {
        CopyToClipboard();
        return true;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    qsizetype target = m_caret;
    switch (event->key()) {
    case Qt::Key_Left:
        target = !extend && SelectionLength() > 0 ? SelectionStart() : StepLeft(m_caret);
        break;
    case Qt::Key_Right:
        target = !extend && SelectionLength() > 0 ? SelectionStart() + SelectionLength() : StepRight(m_caret);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        EnsureLayout();
        const qsizetype rows = static_cast<qsizetype>(m_rows.size());
        const qsizetype row = RowIndexOf(m_caret);
        const qsizetype column = m_caret - Row(row).start;
        const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        const qsizetype step = (page ? VisibleRows() : 1) * (up ? -1 : 1);
        if (page) {
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(ClampToInt(bar->value() + step));
        }
        const RowSpan span = Row(std::clamp<qsizetype>(row + step, 0, rows - 1));
        target = std::min(span.start + column, span.contentEnd);
        break;
    }
    case Qt::Key_Home:
        EnsureLayout();
        target = control ? 0 : Row(RowIndexOf(m_caret)).start;
        break;
    case Qt::Key_End:
        EnsureLayout();
        target = control ? TextLength() : Row(RowIndexOf(m_caret)).contentEnd;
        break;
    default:
        return false;
    }
    MoveCaret(target, extend);
    return true;
}

bool TerminalTextBox::HandleEditingKey(QKeyEvent* event)
{
    const qsizetype start = SelectionStart();
    const qsizetype length = SelectionLength();
    if (event == QKeySequence::Cut) {
        CopyToClipboard();
        if (KeysMayEdit())
            ReplaceRange(start, length, {}, true);
        return true;
    }
    if (event == QKeySequence::Paste) {
        if (KeysMayEdit())
            ReplaceRange(start, length, QApplication::clipboard()->text(), true);
        return true;
    }
    if (!KeysMayEdit())
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ReplaceRange(start, length, u"\r\n", true);
        return true;
    case Qt::Key_Backspace:
        if (length > 0)
            ReplaceRange(start, length, {}, true);
        else
            ReplaceRange(StepLeft(m_caret), m_caret - StepLeft(m_caret), {}, true);
        return true;
    case Qt::Key_Delete:
        if (length > 0)
            ReplaceRange(start, length, {}, true);
        else
            ReplaceRange(m_caret, StepRight(m_caret) - m_caret, {}, true);
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    if (typed.isEmpty() || IsShortcutKey(event->modifiers()))
        return false;
    for (const QChar c : typed) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    ReplaceRange(start, length, typed, true);
    return true;
}

bool TerminalTextBox::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the box acts on itself are not taken by the window's shortcuts first; the Edit menu's
        // Cut and Paste would do the same, but as the program rather than the user. Any other key with
        // Control or Alt belongs to the menu bar's and the window's accelerators.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool plainText =
            !key->text().isEmpty() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || key == QKeySequence::Cut ||
            key == QKeySequence::Paste || (KeysMayEdit() && plainText)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TerminalTextBox::keyPressEvent(QKeyEvent* event)
{
    if (HandleNavigationKey(event) || HandleEditingKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TerminalTextBox::inputMethodEvent(QInputMethodEvent* event)
{
    if (KeysMayEdit() && !event->commitString().isEmpty())
        ReplaceRange(SelectionStart(), SelectionLength(), event->commitString(), true);
    event->accept();
}

QVariant TerminalTextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return KeysMayEdit();
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalTextBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    MoveCaret(PositionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
    m_dragging = true;
}

void TerminalTextBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !event->buttons().testFlag(Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls a row at a time.
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    MoveCaret(PositionAt(point), true);
}

void TerminalTextBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    event->accept();
}

void TerminalTextBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    SelectWordAt(PositionAt(event->position().toPoint()));
    m_dragging = false;
}

void TerminalTextBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, [this] { CopyToClipboard(); });
    copy->setEnabled(SelectionLength() > 0);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, &TerminalTextBox::SelectAll);
    menu.exec(event->globalPos());
}

void TerminalTextBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TerminalTextBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
