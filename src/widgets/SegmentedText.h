#pragma once

#include <QString>
#include <QStringView>
#include <deque>

// Text kept in pieces of a bounded size rather than in one string. A receive box is a window that slides
// over a stream: its end grows and its front is cut away. In one string the text that stays has to be moved
// back to the front of the storage from time to time, megabytes at once, and that move blocks the window
// for as long as the box is large. Here appending fills the last piece and starts new ones, trimming lets
// whole pieces go, and an edit in the middle rewrites only the pieces it touches: the text that stays is
// never moved.
class SegmentedText
{
public:
    static constexpr qsizetype DefaultPieceChars = 32 * 1024;

    explicit SegmentedText(qsizetype pieceChars = DefaultPieceChars);

    qsizetype Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    // position must be inside the text.
    QChar At(qsizetype position) const;
    // The text from position to the end of the piece that holds it (empty at the end of the text), without
    // a copy; valid until the next change.
    QStringView PieceFrom(qsizetype position) const;
    // Like QString::mid: the range is kept inside the text.
    QString Mid(qsizetype position, qsizetype length) const;
    QString ToString() const { return Mid(0, m_size); }

    void Clear();
    void Assign(QStringView text);
    void Append(QStringView text);
    void RemoveFront(qsizetype count);
    // Replaces length characters at position (both kept inside the text) by text.
    void Replace(qsizetype position, qsizetype length, QStringView text);

    // The first c at or after from, -1 when there is none.
    qsizetype IndexOf(QChar c, qsizetype from) const;
    // The first occurrence of needle at or after from, also across pieces; -1 when there is none.
    qsizetype IndexOf(QStringView needle, qsizetype from, Qt::CaseSensitivity cs) const;

private:
    // The piece that holds position (the last piece for the end of the text); the pieces are never empty.
    size_t PieceIndex(qsizetype position) const;
    qsizetype PieceStart(size_t piece) const { return m_starts[piece] - m_base; }
    void InsertPieces(size_t at, QStringView text);

    qsizetype m_pieceChars;
    std::deque<QString> m_pieces;
    // Where each piece starts, counted from the first character ever held (m_base is what the front lost
    // so far), so that trimming the front changes no entry but the first.
    std::deque<qint64> m_starts;
    qint64 m_base = 0;
    qsizetype m_size = 0;
};
