#pragma once

#include <QByteArray>
#include <array>

// Motorola S-records:  letter type count address data... checksum   (bytes as two hex digits each)
// The address has two bytes for types 0, 1, 5 and 9, three for types 2, 6 and 8, four for types 3 and 7
// (the reserved type 4 is read with two). The checksum is the ones' complement of the low byte of the sum
// of count, address and data bytes.

struct SRecord
{
    static constexpr int MaxData = 257;

    char letter = 'S';
    qint16 type = 0;
    qint16 dataCount = 0; // the number of data bytes
    qint32 address = 0;   // a four-byte address above 7FFFFFFF keeps its bits: read it as quint32
    std::array<qint16, MaxData> data{};
};

// A push decoder for one port: bytes go in chunk by chunk, in any split; completed records land in a
// ring of 32 slots. A bad character abandons the record (and is looked at again as a possible start); a
// record whose checksum fails is dropped, and so is one whose count leaves no room for its address and
// checksum.
class SRecordDecoder
{
public:
    static constexpr int RingSize = 32;

    SRecordDecoder();

    // Decodes from data until a record completes or the data ends and returns the number of bytes consumed.
    // When a record completed, completed is set and the record is in Slot(LastIndex()).
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    int LastIndex() const { return m_lastIndex; }
    const SRecord& Slot(int ringIndex) const
    {
        return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))];
    }
    // Back to waiting for a record letter; a partial record is dropped, the ring keeps its contents.
    void Reset();

    // The number of address bytes that a record of this type carries.
    static int AddressBytes(int type);

private:
    enum State : quint8
    {
        Hunt,
        Type,
        Digits
    };
    enum Field : quint8
    {
        Count,
        Address,
        Data,
        Checksum
    };

    // Takes one whole byte of the record; returns true when it completed the record.
    bool TakeByte(quint8 value);
    // The record is built in the slot it will complete into, so completing it copies nothing. The port
    // object takes at most 32 records from a chunk before delivering them, so this slot is never one that
    // still waits for delivery.
    SRecord& Building() { return m_ring[static_cast<size_t>((m_lastIndex + 1) & (RingSize - 1))]; }

    std::array<SRecord, RingSize> m_ring;
    int m_lastIndex = RingSize - 1;

    State m_state = Hunt;
    Field m_field = Count;
    int m_highNibble = -1; // the first digit of a byte, while its second is due
    quint8 m_sum = 0;
    int m_addressLeft = 0;
    int m_dataIndex = 0;
    quint32 m_address = 0;
};

// The hex body of one S-record (count, address, data, checksum) for data(0 .. dataLength - 1): a four-digit
// address when address + dataLength stays within 65535, otherwise six digits (the low 24 bits of the
// address). The count is at most 255, so at most 252 data bytes go with a four-digit address and 251 with
// six; data beyond that is not sent. Each data value contributes its low byte.
QByteArray MessSRecord(qint32 address, const qint16* data, int dataLength);
