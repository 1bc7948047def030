#pragma once

#include <QtGlobal>
#include <array>

// The data an echo request carries: one of four patterns in a fixed array, so that no buffer grows during a
// test. A block never reaches past the filled part because packets per block never exceeds MaxPackets().
class PingPattern
{
public:
    static constexpr int Size = 16384;
    enum DataType
    {
        BinaryPattern = 0,
        RandomBinaryData = 1,
        AsciiPattern = 2,
        AsciiNumberPattern = 3
    };
    static constexpr int BinaryPacketSize = 16;
    static constexpr int AsciiCycleLength = 52;
    static constexpr int NumberCycleLength = 48;

    // 16 for the binary types, the cycle length for the text types; an unknown type counts as binary.
    static int PacketSize(int dataType);
    // floor(16384 / packet size): 1024, 315 or 341.
    static int MaxPackets(int dataType);

    // Fills the pattern of a type and returns its packet size. Random data is drawn per block instead
    // (Randomize), so filling it changes nothing.
    int Fill(int dataType);
    // Elements 0 to count - 1 get fresh values 1 to 255 (never 0).
    void Randomize(int count);

    quint8 At(int index) const { return m_values[static_cast<size_t>(index)]; }
    const quint8* Data() const { return m_values.data(); }

private:
    int FillCycle(const char* cycle, int cycleLength);
    std::array<quint8, Size> m_values{};
};
