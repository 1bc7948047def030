#pragma once

#include <QByteArray>
#include <array>

// Splits received text into lines ended by CR or LF. A character that is not printable (space to "~")
// abandons the current line; CR and LF outside a line are skipped; a line longer than MaxLine is
// abandoned. Completed lines land in a ring of 32 buffers, without their CR or LF.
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
    const QByteArray& Line(int ringIndex) const { return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))]; }
    void Reset();

private:
    std::array<QByteArray, RingSize + 1> m_ring; // 33 buffers as the classic ring, 32 in use
    int m_lastIndex = RingSize - 1;
};
