#pragma once

#include <QByteArray>
#include <array>

// Splits received text into lines ended by CR or LF. A character that is not printable (space to "~")
// abandons the current line; CR and LF outside a line are skipped; a line longer than MaxLine is
// abandoned, and so is the rest of it up to the next CR, LF or non-printable character. Completed lines
// land in a ring of 32 buffers, without their CR or LF.
class CrLfDecoder
{
public:
    static constexpr int RingSize = 32;
    static constexpr int MaxLine = 8192;

    CrLfDecoder();

    // Decodes from data until a line completes or the data ends and returns the number of bytes consumed.
    // When a line completed, completed is set and the line is Line(LastIndex()).
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    int LastIndex() const { return m_lastIndex; }
    const QByteArray& Line(int ringIndex) const
    {
        return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))];
    }
    // Back to outside a line; a partial line is dropped, the ring keeps its contents.
    void Reset();

private:
    enum State : quint8
    {
        Outside,
        InLine,
        SkipOverlong
    };

    void StartLine();

    // 33 buffers: 32 in use, and the spare one holds the line being built. A completed line swaps places
    // with the oldest slot, so nothing is copied or allocated.
    std::array<QByteArray, RingSize + 1> m_ring;
    int m_lastIndex = RingSize - 1;
    State m_state = Outside;

    QByteArray& Work() { return m_ring[RingSize]; }
};
