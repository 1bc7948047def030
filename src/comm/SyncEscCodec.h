#pragma once

#include "comm/FrameFormat.h"
#include "core/ByteValueArray.h"

#include <array>

// Sync/Esc frames:  S  length(1 or 2)  opcode  data...  checksum
// Every value after S that equals S or E is sent as E followed by the value. The checksum makes length
// values, opcode, data and checksum sum to 0 modulo 2^dataBits. The RS485 form carries a destination and a
// source address (two values each, high first) right after the opcode, both counted in the length.

// One decoded message, as a window sees it in a slot of the message table.
struct SyncEscMessage
{
    static constexpr int MaxStoredValues = 10241; // data indexes 0 .. 10240; later values are dropped

    qint16 length = 0; // the number of data values (low 16 bits), also when more arrived than were stored
    qint16 opcode = 0;
    qint32 dstAddr = 0; // RS485 only
    qint32 srcAddr = 0; // RS485 only
    ByteValueArray data{0, MaxStoredValues - 1};
};

// A push decoder for one port: bytes go in chunk by chunk, in any split; completed messages land in a ring
// of 32 slots. Nothing is allocated while decoding.
class SyncEscDecoder
{
public:
    static constexpr int RingSize = 32;
    enum class Form
    {
        Plain,
        Rs485
    };

    explicit SyncEscDecoder(Form form = Form::Plain);

    void SetFormat(const FrameFormat& format);
    const FrameFormat& Format() const { return m_format; }

    // Decodes from data until a message completes or the data ends and returns the number of bytes
    // consumed. When a message completed, completed is set and the message is in Slot(LastIndex()).
    // A message with a wrong checksum is dropped without a trace.
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    int LastIndex() const { return m_lastIndex; }
    const SyncEscMessage& Slot(int ringIndex) const
    {
        return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))];
    }
    // Bytes outside any frame (before a sync, bad escapes, too short lengths, unescaped syncs) counted
    // since the last call.
    qint64 TakeDribble();
    // Back to hunting for a sync; the ring keeps its contents.
    void Reset();

private:
    enum class State
    {
        Hunt,
        Length,
        Opcode,
        Address,
        Data
    };

    const unsigned char* Hunt(const unsigned char* p, const unsigned char* end);
    const unsigned char* DataRun(const unsigned char* p, const unsigned char* end);
    bool Step(unsigned char c);
    void StartFrame();
    SyncEscMessage& Building() { return m_ring[static_cast<size_t>(m_ringIndex)]; }

    Form m_form;
    FrameFormat m_format;
    // Taken from m_format once, since every byte needs them.
    int m_sync = 0; // may lie above 255 (collision at the top of the width): then never seen
    int m_esc = 0;  // may lie above 255 (collision at 0): then never seen
    unsigned char m_runSync =
        0; // byte forms of the two for the data run, each standing in for the other when out of range
    unsigned char m_runEsc = 0;
    quint32 m_mask = 0;
    int m_dataBits = 8;

    std::array<SyncEscMessage, RingSize> m_ring;
    int m_lastIndex = RingSize - 1;
    int m_ringIndex = 0;
    qint64 m_dribble = 0;
    State m_state = State::Hunt;
    bool m_escapePending = false;
    quint32 m_sum = 0;
    qint64 m_count = 0; // the length being read, then the values still due (data and checksum)
    int m_lengthValuesLeft = 0;
    int m_addressValuesLeft = 0;
    qint32 m_address = 0;
    qint64 m_dataIndex = 0;
};

// Builds one frame from src(0 .. srcLen - 1), opcode first, into out from index 0 (out grows when too short).
// A srcLen above format.MaxValues() is cut down to it, and further where N + 1 would not fit the length
// values (one length value with N = mask): such a frame could not be decoded. Values are taken masked to the
// data width. Returns the number of values written.
int MessSyncEsc(ByteValueArray& out, const ByteValueArray& src, int srcLen, const FrameFormat& format);

// The RS485 form: src(1 .. 4) are replaced by dstAddr and the source address 65534 (high bytes first).
int MessSyncEscRS485(ByteValueArray& out, qint32 dstAddr, const ByteValueArray& src, int srcLen,
                     const FrameFormat& format);
