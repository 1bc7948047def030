#pragma once

#include <QByteArray>
#include <array>

// Motorola S-records:  letter type count address data... checksum   (bytes as two hex digits each)
// The address has three bytes for type 2, two for types 1 and 9; the checksum is the ones' complement of
// the low byte of the sum of count, address and data bytes.

struct SRecord
{
    static constexpr int MaxData = 257;

    char letter = 'S';
    qint16 type = 0;
    qint16 dataCount = 0; // the number of data bytes
    qint32 address = 0;
    std::array<qint16, MaxData> data{};
};

// A push decoder for one port: bytes go in chunk by chunk, in any split; completed records land in a
// ring of 32 slots. A bad character abandons the record (and is looked at again as a possible start); a
// record whose checksum fails is dropped.
class SRecordDecoder
{
public:
    static constexpr int RingSize = 32;

    SRecordDecoder();

    // Decodes from data until a record completes or the data ends and returns the number of bytes consumed.
    // When a record completed, completed is set and the record is in Slot(LastIndex()).
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    int LastIndex() const { return m_lastIndex; }
    const SRecord& Slot(int ringIndex) const { return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))]; }
    void Reset();

private:
    std::array<SRecord, RingSize> m_ring;
    int m_lastIndex = RingSize - 1;
};

// The hex body of one S-record (count, address, data, checksum) for data(0 .. dataLength - 1): a four-digit
// address when address + dataLength stays within 65535, otherwise six digits; the count is at most 255.
QByteArray MessSRecord(qint32 address, const qint16* data, int dataLength);
