/*
 * Decodes S-records from a byte stream with a three-state machine: Hunt for a record letter, read
 * the Type digit, then read hex Digits. Feed drives the states and joins digit pairs into bytes.
 * TakeByte steps those bytes through count, address, data and checksum, keeping a running sum that
 * a valid record ends at zero. Each record is built directly in the ring slot after m_lastIndex,
 * and completing it advances m_lastIndex onto that slot. MessSRecord encodes the hex body of one
 * record for sending.
 */
#include "comm/SRecordCodec.h"

#include <algorithm>

namespace {

constexpr quint8 NotHex = 0xFF;

// Maps every byte to its hex value; both cases of A-F are accepted, and everything else is NotHex.
constexpr std::array<quint8, 256> HexValues = [] {
    std::array<quint8, 256> t{};
    t.fill(NotHex);
    for (int c = 0; c < 10; ++c)
        t[static_cast<size_t>('0' + c)] = static_cast<quint8>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<size_t>('A' + c)] = static_cast<quint8>(10 + c);
        t[static_cast<size_t>('a' + c)] = static_cast<quint8>(10 + c);
    }
    return t;
}();

// Only upper-case A to Z can start a record; the letter is stored but not required to be S.
constexpr std::array<bool, 256> RecordLetters = [] {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c)
        t[static_cast<size_t>(c)] = true;
    return t;
}();

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendHexByte(QByteArray& out, quint32 value)
{
    out += HexDigits[(value >> 4) & 15];
    out += HexDigits[value & 15];
}

} // namespace

SRecordDecoder::SRecordDecoder() = default;

int SRecordDecoder::AddressBytes(int type)
{
    switch (type) {
    case 2:
    case 6:
    case 8:
        return 3;
    case 3:
    case 7:
        return 4;
    default:
        return 2;
    }
}

void SRecordDecoder::Reset()
{
    m_state = Hunt;
}

bool SRecordDecoder::TakeByte(quint8 value)
{
    // The checksum byte is summed too, before the Checksum case tests the total for zero.
    m_sum = static_cast<quint8>(m_sum + value);
    switch (m_field) {
    case Count: {
        const int addressBytes = AddressBytes(Building().type);
        // Type 1 has two address bytes, so the count must be at least 3; a count of 0x13 (19)
        // leaves 16 data bytes.
        if (value < addressBytes + 1) {
            m_state = Hunt; // no room for the address and the checksum
            return false;
        }
        Building().dataCount = static_cast<qint16>(value - addressBytes - 1);
        m_addressLeft = addressBytes;
        m_address = 0;
        m_field = Address;
        return false;
    }
    case Address:
        // The address is big-endian: for type 2, the bytes 01 23 45 give 0x012345.
        m_address = (m_address << 8) | value;
        if (--m_addressLeft == 0) {
            Building().address = static_cast<qint32>(m_address);
            m_dataIndex = 0;
            // A record with no data goes straight to its checksum.
            m_field = Building().dataCount > 0 ? Data : Checksum;
        }
        return false;
    case Data:
        // A two-digit count announces at most 252 data bytes, so the guard never drops any.
        if (m_dataIndex < SRecord::MaxData)
            Building().data[static_cast<size_t>(m_dataIndex)] = value;
        if (++m_dataIndex == Building().dataCount)
            m_field = Checksum;
        return false;
    case Checksum:
        m_state = Hunt;
        if (m_sum != 0)
            return false;
        // Advancing the index publishes the slot Building() filled; the index wraps from 31 to 0
        // because RingSize is a power of two.
        m_lastIndex = (m_lastIndex + 1) & (RingSize - 1);
        return true;
    }
    return false;
}

qsizetype SRecordDecoder::Feed(const char* data, qsizetype size, bool& completed)
{
    completed = false;
    if (size <= 0)
        return 0;
    const auto* const begin = reinterpret_cast<const quint8*>(data);
    const auto* const end = begin + size;
    const quint8* p = begin;

    while (p < end) {
        switch (m_state) {
        case Hunt:
            // While hunting, anything but an upper-case letter is skipped, line ends included.
            while (p < end && !RecordLetters[*p])
                ++p;
            if (p < end) {
                Building().letter = static_cast<char>(*p++);
                m_state = Type;
            }
            break;
        case Type: {
            const quint8 c = *p;
            if (c < '0' || c > '9') {
                m_state = Hunt; // look at c again: it may be the next record letter
                break;
            }
            ++p;
            Building().type = static_cast<qint16>(c - '0');
            m_field = Count;
            m_highNibble = -1;
            // The sum starts at 1. Count, address, data and the complement checksum total 0xFF mod
            // 256, so the extra 1 makes a valid record end at 0.
            m_sum = 1;
            m_state = Digits;
            break;
        }
        case Digits: {
            // The data bytes in pairs while both digits are at hand: the common case, kept tight.
            if (m_field == Data && m_highNibble < 0) {
                SRecord& record = Building();
                // The limit of MaxData keeps writes inside the array. The loop takes only whole
                // digit pairs present in this chunk.
                const int wanted = std::min<int>(record.dataCount, SRecord::MaxData) - m_dataIndex;
                const int pairs = static_cast<int>(std::min<qsizetype>((end - p) / 2, wanted));
                quint8 sum = m_sum;
                int i = 0;
                for (; i < pairs; ++i) {
                    const quint8 high = HexValues[p[0]];
                    const quint8 low = HexValues[p[1]];
                    if ((high | low) > 15) // NotHex has bits above the digit's
                        break;
                    const auto value = static_cast<quint8>((high << 4) | low);
                    sum = static_cast<quint8>(sum + value);
                    record.data[static_cast<size_t>(m_dataIndex + i)] = value;
                    p += 2;
                }
                m_sum = sum;
                m_dataIndex += i;
                if (m_dataIndex == record.dataCount)
                    m_field = Checksum;
                // When the loop stopped on a bad digit, or one digit is left over, the
                // single-digit path below handles that character. A lone last digit waits in
                // m_highNibble for the next chunk.
                if (p == end)
                    break;
            }
            const quint8 digit = HexValues[*p];
            if (digit == NotHex) {
                m_state = Hunt; // look at this character again as a possible start
                break;
            }
            ++p;
            if (m_highNibble < 0) {
                m_highNibble = digit;
                break;
            }
            const auto value = static_cast<quint8>((m_highNibble << 4) | digit);
            m_highNibble = -1;
            // Feed stops right after a completed record so the caller can take it before more
            // bytes fill the next slot; the returned count tells it where to resume.
            if (TakeByte(value)) {
                completed = true;
                return p - begin;
            }
            break;
        }
        }
    }
    return p - begin;
}

QByteArray MessSRecord(qint32 address, const qint16* data, int dataLength)
{
    // Null data or a negative length gives an address-only record.
    if (data == nullptr || dataLength < 0)
        dataLength = 0;
    const auto bits = static_cast<quint32>(address);
    // Address 0xFFF0 with 16 values sums to 65536, so three address bytes are used. A negative
    // address converts to a large unsigned value and also takes three.
    const int addressBytes = quint64(bits) + quint64(dataLength) <= 65535 ? 2 : 3;
    // The count byte tops out at 255, and the address bytes and the checksum byte come out of it:
    // 252 data bytes with two address bytes, 251 with three.
    const int sent = std::min(dataLength, 255 - addressBytes - 1);
    const int count = sent + addressBytes + 1;

    QByteArray out;
    out.reserve(2 * (count + 1));
    quint32 sum = static_cast<quint32>(count);
    AppendHexByte(out, static_cast<quint32>(count));
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
        const quint32 byte = (bits >> shift) & 0xFF;
        sum += byte;
        AppendHexByte(out, byte);
    }
    for (int i = 0; i < sent; ++i) {
        const auto byte = static_cast<quint32>(data[i]) & 0xFF;
        sum += byte;
        AppendHexByte(out, byte);
    }
    // The sum covers the count, the address bytes and each data low byte; only its low 8 bits are
    // complemented.
    AppendHexByte(out, ~sum & 0xFF);
    return out;
}
