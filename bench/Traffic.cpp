/*
 * Builds reproducible received traffic for each decoder from fixed-seed generators. Each builder
 * appends valid items made by the codecs and counts them, and some add random noise between items.
 * Each stops once the buffer reaches the requested size, so it overshoots by at most one item and
 * its noise. The chunk size set at the end is what the decoder benchmark cuts the buffer into.
 */
#include "Traffic.h"

#include "comm/DmpCodec.h"
#include "comm/FrameFormat.h"
#include "comm/SRecordCodec.h"
#include "comm/SyncEscCodec.h"

#include <cstdint>

namespace {

class Random
{
public:
    // A xorshift state of zero would stay zero forever; setting the low bit keeps every seed
    // nonzero.
    explicit Random(uint64_t seed) : m_state(seed | 1) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        // Returns bits 16 to 47 of the 64-bit state.
        return static_cast<uint32_t>(m_state >> 16);
    }
    int Between(int low, int high)
    {
        // Inclusive at both ends: Between(0, 3) takes Next() % 4, giving 0 to 3.
        return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1));
    }

private:
    uint64_t m_state;
};

// A few bytes of line noise that hold no sync character.
void AppendNoise(QByteArray& out, Random& random, int maxBytes, char avoid)
{
    const int count = random.Between(0, maxBytes);
    for (int i = 0; i < count; ++i) {
        char c = static_cast<char>(random.Next());
        // A byte equal to avoid is written as 0x55 instead.
        out.append(c == avoid ? char(0x55) : c);
    }
}

} // namespace

Traffic SyncEscTraffic(qsizetype size, bool rs485)
{
    Traffic traffic;
    // The loop stops only after passing size, so the headroom covers the last item and its noise
    // without reallocating.
    traffic.bytes.reserve(size + 64 * 1024);
    // A fixed seed makes every run build the same bytes.
    Random random(rs485 ? 485 : 186);
    const FrameFormat format;
    ByteValueArray src(0, 10240), out(0, 2 * 10240 + 16);
    while (traffic.bytes.size() < size) {
        // At least 6 values for RS-485, since values 1 to 4 are overwritten with address bytes
        // below.
        const int values = random.Between(rs485 ? 6 : 2, 160);
        src.Set(0, static_cast<qint16>(random.Between(0, 255)));
        // Binary payload: sync and escape values come up as often as in any random data (2 in 256) and
        // travel escaped.
        for (int i = 1; i < values; ++i)
            src.Set(i, static_cast<qint16>(random.Between(0, 255)));
        if (rs485) {
            // From other stations to this one or to all: the frames a port delivers.
            const int dst = random.Between(0, 1) ? 0xFFFF : 0xFFFE;
            const int from = random.Between(1, 200);
            src.Set(1, static_cast<qint16>(dst >> 8));
            src.Set(2, static_cast<qint16>(dst & 0xFF));
            src.Set(3, static_cast<qint16>(from >> 8));
            src.Set(4, static_cast<qint16>(from & 0xFF));
        }
        // count is the number of framed bytes written into out; only those are copied.
        const int count = MessSyncEsc(out, src, values, format);
        for (int i = 0; i < count; ++i)
            traffic.bytes.append(static_cast<char>(out.Get(i)));
        ++traffic.items;
        AppendNoise(traffic.bytes, random, 12, char(0xBA));
    }
    traffic.chunkSize = 2048;
    return traffic;
}

Traffic DmpTraffic(qsizetype size)
{
    Traffic traffic;
    traffic.bytes.reserve(size + 64 * 1024);
    Random random(1024);
    QByteArray data;
    while (traffic.bytes.size() < size) {
        data.clear();
        const int length = random.Between(8, 240);
        // One message in ten carries full-range bytes and ends in 0x04; the rest are printable
        // ASCII.
        const bool transparent = random.Between(0, 9) == 0;
        for (int i = 0; i < length; ++i)
            data.append(static_cast<char>(transparent ? random.Between(0, 255) : random.Between(32, 126)));
        if (transparent)
            data.append('\x04');
        // 'q' for one message in four, 'w' otherwise.
        const qint16 function = static_cast<qint16>(random.Between(0, 3) == 0 ? 'q' : 'w');
        // Data travels after STX, which only a message with a port has.
        traffic.bytes.append(MessDmp(data, random.Between(1, 4000), function,
                                     static_cast<qint16>(random.Between(0, 9)), false));
        ++traffic.items;
        AppendNoise(traffic.bytes, random, 6, '\x01');
    }
    traffic.chunkSize = 2048;
    return traffic;
}

Traffic CrLfTraffic(qsizetype size)
{
    Traffic traffic;
    traffic.bytes.reserve(size + 64 * 1024);
    Random random(13);
    while (traffic.bytes.size() < size) {
        const int length = random.Between(10, 120);
        for (int i = 0; i < length; ++i)
            traffic.bytes.append(static_cast<char>(random.Between(32, 126)));
        // Now and then a stray control character spoils a line.
        if (random.Between(0, 49) == 0)
            traffic.bytes.append('\x07');
        // One line in four ends in a bare LF, the rest in CR LF; items counts every line, spoiled
        // ones included.
        traffic.bytes.append(random.Between(0, 3) == 0 ? "\n" : "\r\n");
        ++traffic.items;
    }
    traffic.chunkSize = 1024;
    return traffic;
}

Traffic SRecordTraffic(qsizetype size)
{
    Traffic traffic;
    traffic.bytes.reserve(size + 64 * 1024);
    Random random(19);
    // Room for 64 values; lengths here never exceed 32.
    qint16 data[64];
    qint32 address = 0;
    while (traffic.bytes.size() < size) {
        const int length = random.Between(16, 32);
        for (int i = 0; i < length; ++i)
            data[i] = static_cast<qint16>(random.Between(0, 255));
        // A record whose end passes 65535 is marked S2 instead of S1: at address 65530 with length
        // 20 the end is 65550, so S2.
        const bool wide = address + length > 65535;
        traffic.bytes.append(wide ? "S2" : "S1");
        traffic.bytes.append(MessSRecord(address, data, length));
        traffic.bytes.append("\r\n");
        // Addresses wrap at 0x1000000, so once past 65535 every record stays S2 until the wrap
        // brings the address back to the start.
        address = (address + length) % 0x1000000;
        ++traffic.items;
    }
    traffic.chunkSize = 1024;
    return traffic;
}
