/*
 * Fills the fixed pattern array that echo requests draw their data from, and gives each data
 * type's packet size and packet cap. The runner fills it once per test and, for random data,
 * redraws the first bytes before each block.
 */
#include "linktest/PingPattern.h"

#include <QRandomGenerator>

int PingPattern::PacketSize(int dataType)
{
    switch (dataType) {
    case AsciiPattern:
        return AsciiCycleLength;
    case AsciiNumberPattern:
        return NumberCycleLength;
    default:
        return BinaryPacketSize;
    }
}

int PingPattern::MaxPackets(int dataType)
{
    // Integer division keeps whole packets only: 16384 / 52 gives 315 ASCII packets, which is
    // 16380 bytes.
    return Size / PacketSize(dataType);
}

int PingPattern::Fill(int dataType)
{
    switch (dataType) {
    case BinaryPattern:
        for (int i = 0; i < Size; ++i)
            m_values[static_cast<size_t>(i)] = static_cast<quint8>(17 * (i % 16));
        return BinaryPacketSize;
    case AsciiPattern:
        return FillCycle("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", AsciiCycleLength);
    case AsciiNumberPattern:
        return FillCycle("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ", NumberCycleLength);
    default:
        return BinaryPacketSize;
    }
}

// Whole cycles only: the tail shorter than one cycle keeps what it held.
int PingPattern::FillCycle(const char* cycle, int cycleLength)
{
    // With a 52-character cycle, copies start at 0, 52 … 16328; the next start, 16380, would pass
    // 16384, so the last 4 bytes are not written.
    for (int start = 0; start + cycleLength <= Size; start += cycleLength) {
        for (int k = 0; k < cycleLength; ++k)
            m_values[static_cast<size_t>(start + k)] = static_cast<quint8>(cycle[k]);
    }
    return cycleLength;
}

void PingPattern::Randomize(int count)
{
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < qBound(0, count, Size); ++i)
        m_values[static_cast<size_t>(i)] = static_cast<quint8>(1 + random->bounded(255));
}
