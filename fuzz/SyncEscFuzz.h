#pragma once
// What the Sync/Esc fuzz targets share, for the plain and the RS485 form of the frames. The input's first
// bytes choose the frame format and a split (and, for RS485, a destination); the rest is a received stream.
// Checked: the decoder gives the same messages and dribble whether the stream arrives whole or in chunks,
// and the same as a plain byte-at-a-time reading of the rules; and a frame built by the encoder from the
// rest decodes back to exactly its values.
#include "FuzzInput.h"

#include "comm/SyncEscCodec.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct Message
{
    int opcode = 0;
    qint32 dstAddr = 0;
    qint32 srcAddr = 0;
    int length = 0; // low 16 bits, as the slot holds it
    std::vector<qint16> data;
    bool operator==(const Message&) const = default;
};

struct Result
{
    std::vector<Message> messages;
    qint64 dribble = 0;
    bool operator==(const Result&) const = default;
};

void Check(bool property)
{
    if (!property)
        __builtin_trap();
}

Message FromSlot(const SyncEscMessage& slot)
{
    Message message;
    message.opcode = slot.opcode;
    message.dstAddr = slot.dstAddr;
    message.srcAddr = slot.srcAddr;
    message.length = static_cast<quint16>(slot.length);
    const int stored = std::min(message.length, SyncEscMessage::MaxStoredValues);
    message.data.assign(slot.data.Data(), slot.data.Data() + stored);
    return message;
}

// One decoder reused by every run: building the ring of 32 large slots for each input would dominate.
SyncEscDecoder& Decoder(SyncEscDecoder::Form form, const FrameFormat& format)
{
    static SyncEscDecoder plain(SyncEscDecoder::Form::Plain);
    static SyncEscDecoder rs485(SyncEscDecoder::Form::Rs485);
    SyncEscDecoder& decoder = form == SyncEscDecoder::Form::Rs485 ? rs485 : plain;
    decoder.Reset();
    decoder.TakeDribble();
    decoder.SetFormat(format);
    return decoder;
}

Result Decode(SyncEscDecoder::Form form, const FrameFormat& format, const char* data, size_t size,
              const std::vector<size_t>& chunks)
{
    SyncEscDecoder& decoder = Decoder(form, format);
    Result result;
    size_t start = 0;
    for (const size_t chunk : chunks) {
        size_t used = 0;
        while (used < chunk) {
            bool completed = false;
            const qsizetype n =
                decoder.Feed(data + start + used, static_cast<qsizetype>(chunk - used), completed);
            Check(n > 0 && static_cast<size_t>(n) <= chunk - used);
            used += static_cast<size_t>(n);
            if (completed)
                result.messages.push_back(FromSlot(decoder.Slot(decoder.LastIndex())));
        }
        start += chunk;
    }
    Check(start == size);
    result.dribble = decoder.TakeDribble();
    return result;
}

// The rules one byte at a time, as written, with nothing shared with the decoder but the format.
Result DecodeByByte(SyncEscDecoder::Form form, const FrameFormat& format, const unsigned char* data,
                    size_t size)
{
    const bool rs485 = form == SyncEscDecoder::Form::Rs485;
    const int sync = format.CompensatedSync();
    const int esc = format.CompensatedEsc();
    const int mask = format.Mask();
    const int bits = format.EffectiveDataBits();
    Result result;
    int state = 0;
    bool escape = false;
    int sum = 0;
    long count = 0;
    int lengthLeft = 0;
    int addressLeft = 0;
    Message building;
    long dataIndex = 0;
    for (size_t i = 0; i < size; ++i) {
        const int c = data[i];
        if (state == 0) {
            if (c == sync) {
                escape = false;
                sum = 0;
                count = 0;
                lengthLeft = format.extendedLength ? 2 : 1;
                state = 1;
            } else {
                ++result.dribble;
            }
            continue;
        }
        if (!escape && c == esc) {
            escape = true;
            continue;
        }
        if (!escape && c == sync) {
            ++result.dribble;
            sum = 0;
            count = 0;
            lengthLeft = format.extendedLength ? 2 : 1;
            state = 1;
            continue;
        }
        if (escape && c != sync && c != esc) {
            ++result.dribble;
            state = 0;
            continue;
        }
        escape = false;
        const int value = c & mask;
        sum = (sum + value) & mask;
        if (state == 1) {
            if (--lengthLeft > 0) {
                count += long(value) << bits;
            } else {
                count += rs485 ? value - 4 : value;
                if (count >= 2) {
                    building.length = static_cast<quint16>(count - 2);
                    count -= 1;
                    state = 2;
                } else {
                    ++result.dribble;
                    state = 0;
                }
            }
        } else if (state == 2) {
            building.opcode = value;
            building.dstAddr = 0;
            building.srcAddr = 0;
            building.data.clear();
            dataIndex = 0;
            addressLeft = rs485 ? 4 : 0;
            state = rs485 ? 3 : 4;
        } else if (state == 3) {
            if (addressLeft > 2)
                building.dstAddr = building.dstAddr * 256 + value;
            else
                building.srcAddr = building.srcAddr * 256 + value;
            if (--addressLeft == 0)
                state = 4;
        } else {
            if (--count < 1) {
                if (sum == 0)
                    result.messages.push_back(building);
                state = 0;
            } else {
                if (dataIndex < SyncEscMessage::MaxStoredValues)
                    building.data.push_back(static_cast<qint16>(value));
                ++dataIndex;
            }
        }
    }
    return result;
}

// The largest N whose length value still fits the length values.
int LargestN(const FrameFormat& format)
{
    const int lengthBits = format.EffectiveDataBits() * (format.extendedLength ? 2 : 1);
    return std::min(format.MaxValues(), (1 << lengthBits) - 2);
}

void CheckRoundTrip(SyncEscDecoder::Form form, const FrameFormat& format, qint32 dstAddr, uint8_t shape,
                    bool presized, uint32_t seed, const char* rest, size_t restSize)
{
    const bool rs485 = form == SyncEscDecoder::Form::Rs485;
    // Values on a byte line: characters out of the byte range cannot be sent.
    if (format.CompensatedSync() > 0xFF || format.CompensatedEsc() > 0xFF)
        return;
    // The rest, repeated up to 22 times and varied per round, so that the longest frames come up, or a few
    // values only; values outside the width (and negative ones) check that the encoder masks.
    const int repeat = 1 + (shape & 7) * 3;
    const int srcLen = (shape & 0x40) ? static_cast<int>(std::min<size_t>(restSize, (shape >> 3) & 7))
                                      : static_cast<int>(std::min<size_t>(restSize * repeat, 30000));
    ByteValueArray src(0, srcLen - 1);
    for (int i = 0; i < srcLen; ++i) {
        int value =
            static_cast<unsigned char>(rest[static_cast<size_t>(i) % restSize]) + (i / int(restSize)) * 37;
        if (shape & 0x80)
            value = -value;
        src.Set(i, static_cast<qint16>(value));
    }

    ByteValueArray out;
    if (presized)
        out.Redim(0, 40);
    const int count =
        rs485 ? MessSyncEscRS485(out, dstAddr, src, srcLen, format) : MessSyncEsc(out, src, srcLen, format);
    Check(count >= 3 && out.Contains(count - 1));
    Check(out.Get(0) == format.CompensatedSync());
    std::vector<char> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Check(out.Get(i) >= 0 && out.Get(i) <= 0xFF);
        bytes[static_cast<size_t>(i)] = static_cast<char>(out.Get(i));
    }

    const int n = std::min(srcLen, LargestN(format));
    const Result whole = Decode(form, format, bytes.data(), bytes.size(), {bytes.size()});
    Check(Decode(form, format, bytes.data(), bytes.size(), ChunkSizes(seed, bytes.size())) == whole);
    // The values before the data: the opcode, and in the RS485 form both addresses.
    const int header = rs485 ? 5 : 1;
    if (n < header) {
        // A length with no room for what comes before the data is too short to decode.
        Check(whole.messages.empty() && whole.dribble >= 1);
        return;
    }
    Message message;
    message.opcode = static_cast<quint16>(src.Get(0)) & format.Mask();
    const auto mask = format.Mask();
    if (rs485) {
        message.dstAddr = (((dstAddr >> 8) & 0xFF) & mask) * 256 + ((dstAddr & 0xFF) & mask);
        message.srcAddr = (0xFF & mask) * 256 + (0xFE & mask);
    }
    message.length = n - header;
    for (int i = header; i < n && i < header + SyncEscMessage::MaxStoredValues; ++i)
        message.data.push_back(static_cast<qint16>(static_cast<quint16>(src.Get(i)) & format.Mask()));
    Check(whole == Result{{message}, 0});
}

} // namespace

inline int FuzzSyncEsc(SyncEscDecoder::Form form, const uint8_t* data, size_t size)
{
    const bool rs485 = form == SyncEscDecoder::Form::Rs485;
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const uint8_t sync = input.TakeByte();
    const uint8_t esc = input.TakeByte();
    const uint8_t seed = input.TakeByte();
    const uint8_t shape = input.TakeByte();
    const uint8_t dstHigh = rs485 ? input.TakeByte() : 0;
    const uint8_t dstLow = rs485 ? input.TakeByte() : 0;

    FrameFormat format;
    format.dataBits = 5 + (options & 3);
    format.extendedLength = (options & 4) != 0;
    if (options & 8) {
        format.syncChar = sync;
        format.escChar = esc;
    }

    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();
    const Result whole = Decode(form, format, stream, streamSize, {streamSize});
    Check(Decode(form, format, stream, streamSize, ChunkSizes(seed, streamSize)) == whole);
    Check(DecodeByByte(form, format, reinterpret_cast<const unsigned char*>(stream), streamSize) == whole);

    // Bits above the low 16 of the destination must not reach the frame.
    const qint32 dstAddr = dstHigh * 256 + dstLow + ((options & 32) ? 0x50000 : 0);
    CheckRoundTrip(form, format, dstAddr, shape, (options & 16) != 0, seed, stream, streamSize);
    return 0;
}
