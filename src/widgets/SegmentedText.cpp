/*
 * Text is held as a deque of strings of at most m_pieceChars each, beside a deque of each piece's
 * absolute start. A position p is the absolute offset m_base + p, which PieceIndex finds by binary
 * search over the starts. Append fills the last piece, and RemoveFront raises m_base while
 * dropping or trimming only front pieces. Replace rebuilds just the pieces that cover the range
 * and shifts the starts after them. Readers walk the text a piece at a time through PieceFrom.
 */
#include "widgets/SegmentedText.h"

#include <algorithm>

// At least one character per piece, so the cutting loops always advance.
SegmentedText::SegmentedText(qsizetype pieceChars) : m_pieceChars(std::max<qsizetype>(pieceChars, 1)) {}

size_t SegmentedText::PieceIndex(qsizetype position) const
{
    // Gives the last piece starting at or before the position. With pieces of 4 and starts
    // {0,4,8}, position 5 finds 8 at index 2 and returns piece 1. The end of the text falls in the
    // last piece.
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), m_base + position);
    return static_cast<size_t>(std::max<std::ptrdiff_t>((after - m_starts.cbegin()) - 1, 0));
}

QChar SegmentedText::At(qsizetype position) const
{
    const size_t piece = PieceIndex(position);
    return m_pieces[piece].at(position - PieceStart(piece));
}

QStringView SegmentedText::PieceFrom(qsizetype position) const
{
    if (position < 0 || position >= m_size)
        return {};
    const size_t piece = PieceIndex(position);
    return QStringView(m_pieces[piece]).mid(position - PieceStart(piece));
}

QString SegmentedText::Mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, m_size);
    length = std::clamp<qsizetype>(length, 0, m_size - position);
    QString result;
    result.reserve(length);
    // With pieces "abcd","efgh","ij", Mid(3,4) takes "d" from the first piece and "efg" from the
    // second.
    for (qsizetype at = position; at < position + length;) {
        const QStringView piece = PieceFrom(at).left(position + length - at);
        result.append(piece);
        at += piece.size();
    }
    return result;
}

void SegmentedText::Clear()
{
    m_pieces.clear();
    m_starts.clear();
    m_size = 0;
}

void SegmentedText::Assign(QStringView text)
{
    Clear();
    Append(text);
}

void SegmentedText::Append(QStringView text)
{
    while (!text.isEmpty()) {
        // A new piece starts at the absolute end, m_base + m_size.
        if (m_pieces.empty() || m_pieces.back().size() >= m_pieceChars) {
            m_starts.push_back(m_base + m_size);
            m_pieces.emplace_back();
            // Taken at full size at once, so that filling the piece never copies it.
            m_pieces.back().reserve(m_pieceChars);
        }
        QString& last = m_pieces.back();
        // With pieces of 4 and last piece "ab", appending "cdefg" fills it to "abcd" and starts
        // "efg".
        const QStringView taken = text.left(m_pieceChars - last.size());
        last.append(taken);
        m_size += taken.size();
        text = text.mid(taken.size());
    }
}

void SegmentedText::RemoveFront(qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, m_size);
    // Raising m_base keeps every stored start valid, and only the first start changes. With
    // "abcd","efgh","ij", RemoveFront(6) drops "abcd", cuts "efgh" to "gh" with start 6, and
    // position 0 maps to absolute 6.
    m_base += count;
    m_size -= count;
    while (count > 0) {
        QString& first = m_pieces.front();
        if (count < first.size()) {
            // Only the first piece is touched; the rest keep their places.
            first.remove(0, count);
            m_starts.front() += count;
            break;
        }
        count -= first.size();
        m_pieces.pop_front();
        m_starts.pop_front();
    }
}

void SegmentedText::InsertPieces(size_t at, QStringView text)
{
    // Starts are filled in by the caller.
    for (qsizetype offset = 0; offset < text.size(); offset += m_pieceChars) {
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(at),
                        text.mid(offset, m_pieceChars).toString());
        m_starts.insert(m_starts.begin() + static_cast<std::ptrdiff_t>(at), 0);
        ++at;
    }
}

void SegmentedText::Replace(qsizetype position, qsizetype length, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, m_size);
    length = std::clamp<qsizetype>(length, 0, m_size - position);
    if (position == m_size) {
        Append(text);
        return;
    }
    if (length == 0 && text.isEmpty())
        return;

    // The pieces that hold the range are written again: what they keep before and after it, with the new
    // text between, cut into pieces of the usual size.
    const size_t first = PieceIndex(position);
    const size_t last = length > 0 ? PieceIndex(position + length - 1) : first;
    const qsizetype firstStart = PieceStart(first);
    const qsizetype lastStart = PieceStart(last);
    // Keeps the first piece's head before the range, the new text, and the last piece's tail after
    // it. Replace(3,3,"XY") on "abcd","efgh","ij" gives "abcXYgh".
    QString rewritten = QStringView(m_pieces[first]).left(position - firstStart).toString();
    rewritten += text;
    rewritten += QStringView(m_pieces[last]).mid(position + length - lastStart);

    const auto eraseFrom = static_cast<std::ptrdiff_t>(first);
    const auto eraseTo = static_cast<std::ptrdiff_t>(last) + 1;
    m_pieces.erase(m_pieces.begin() + eraseFrom, m_pieces.begin() + eraseTo);
    m_starts.erase(m_starts.begin() + eraseFrom, m_starts.begin() + eraseTo);
    InsertPieces(first, rewritten);
    // Matches InsertPieces' cut: 7 characters in pieces of 4 give "abcX","Ygh", starts 0 and 4.
    // Then "ij" moves from 8 to 7.
    const size_t inserted = static_cast<size_t>((rewritten.size() + m_pieceChars - 1) / m_pieceChars);
    qint64 start = m_base + firstStart;
    for (size_t piece = first; piece < first + inserted; ++piece) {
        m_starts[piece] = start;
        start += m_pieces[piece].size();
    }
    const qsizetype change = text.size() - length;
    for (size_t piece = first + inserted; piece < m_starts.size(); ++piece)
        m_starts[piece] += change;
    m_size += change;
}

qsizetype SegmentedText::IndexOf(QChar c, qsizetype from) const
{
    for (qsizetype at = std::max<qsizetype>(from, 0); at < m_size;) {
        const QStringView piece = PieceFrom(at);
        const qsizetype found = piece.indexOf(c);
        if (found >= 0)
            return at + found;
        at += piece.size();
    }
    return -1;
}

qsizetype SegmentedText::IndexOf(QStringView needle, qsizetype from, Qt::CaseSensitivity cs) const
{
    from = std::max<qsizetype>(from, 0);
    // As with QString::indexOf, from equal to the size still finds an empty needle there.
    if (from > m_size)
        return -1;
    if (needle.isEmpty())
        return from;
    const qsizetype overlap = needle.size() - 1;
    for (qsizetype at = from; at < m_size;) {
        const QStringView piece = PieceFrom(at);
        const qsizetype found = piece.indexOf(needle, 0, cs);
        if (found >= 0)
            return at + found;
        const qsizetype pieceEnd = at + piece.size();
        // The last piece has nothing after it for a match to run into.
        if (pieceEnd >= m_size)
            break;
        // A match that starts in this piece and ends in a later one.
        const qsizetype seamStart = std::max(at, pieceEnd - overlap);
        const QString seam = Mid(seamStart, pieceEnd - seamStart + overlap);
        const qsizetype acrossSeam = QStringView(seam).indexOf(needle, 0, cs);
        if (acrossSeam >= 0)
            return seamStart + acrossSeam;
        at = pieceEnd;
    }
    return -1;
}
