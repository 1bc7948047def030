// The S-record decoder and encoder against arbitrary input.
//
// Input: two seed bytes for the split, four address bytes, one length byte, then the stream.
// Properties:
//   - the stream decodes to the same records whole and split into chunks;
//   - every record keeps within the limits of the format;
//   - a record built by MessSRecord from the stream's bytes ("S1" or "S2" as its address width asks, CR LF
//     after it) decodes to the address and data given, cut to what a record can carry; and so it does
//     after the stream itself and a line end, whatever state the stream left the decoder in.
#include "FuzzInput.h"

#include "comm/SRecordCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool Same(const SRecord& a, const SRecord& b)
{
    if (a.letter != b.letter || a.type != b.type || a.dataCount != b.dataCount || a.address != b.address)
        return false;
    return std::equal(a.data.begin(), a.data.begin() + a.dataCount, b.data.begin());
}

bool Same(const std::vector<SRecord>& a, const std::vector<SRecord>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const SRecord& x, const SRecord& y) { return Same(x, y); });
}

// Feeds one chunk as the port object does, checking every item it completes.
void FeedChunk(SRecordDecoder& decoder, const char* data, size_t size, std::vector<SRecord>& out)
{
    FeedEachItem(decoder, data, size, [&](int slot) {
        const SRecord& r = decoder.Slot(slot);
        Check(r.letter >= 'A' && r.letter <= 'Z' && r.type >= 0 && r.type <= 9);
        Check(r.dataCount >= 0 && r.dataCount <= 255 - SRecordDecoder::AddressBytes(r.type) - 1);
        if (SRecordDecoder::AddressBytes(r.type) < 4)
            Check(r.address >= 0 && r.address < (1 << (8 * SRecordDecoder::AddressBytes(r.type))));
        for (int i = 0; i < r.dataCount; ++i)
            Check(r.data[static_cast<size_t>(i)] >= 0 && r.data[static_cast<size_t>(i)] <= 255);
        out.push_back(r);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint32_t seed = input.TakeByte();
    seed |= static_cast<uint32_t>(input.TakeByte()) << 8;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | input.TakeByte();
    const uint8_t lengthByte = input.TakeByte();
    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();

    SRecordDecoder wholeDecoder;
    std::vector<SRecord> whole;
    FeedChunk(wholeDecoder, stream, streamSize, whole);

    SRecordDecoder splitDecoder;
    std::vector<SRecord> split;
    size_t at = 0;
    for (const size_t chunk : ChunkSizes(seed, streamSize)) {
        FeedChunk(splitDecoder, stream + at, chunk, split);
        at += chunk;
    }
    Check(Same(whole, split));

    // Data values from pairs of stream bytes, so that values above 255 and below 0 occur; up to 300 of
    // them, more than a record carries.
    const int length = std::min<int>(lengthByte + (seed & 1 ? 45 : 0), static_cast<int>(streamSize / 2));
    std::vector<qint16> values(static_cast<size_t>(length));
    if (length > 0)
        std::memcpy(values.data(), stream, values.size() * sizeof(qint16));
    const QByteArray body = MessSRecord(static_cast<qint32>(address), values.data(), length);

    const bool fourDigits = uint64_t(address) + uint64_t(length) <= 65535;
    SRecord expected;
    expected.type = fourDigits ? 1 : 2;
    expected.address = static_cast<qint32>(fourDigits ? address : address & 0xFFFFFF);
    expected.dataCount = static_cast<qint16>(std::min(length, fourDigits ? 252 : 251));
    for (int i = 0; i < expected.dataCount; ++i)
        expected.data[static_cast<size_t>(i)] = static_cast<qint16>(values[static_cast<size_t>(i)] & 0xFF);
    Check(body.size() == 2 * (expected.dataCount + (fourDigits ? 4 : 5)));

    const QByteArray record = (fourDigits ? "S1" : "S2") + body + "\r\n";
    SRecordDecoder fresh;
    std::vector<SRecord> alone;
    FeedChunk(fresh, record.constData(), static_cast<size_t>(record.size()), alone);
    Check(alone.size() == 1 && Same(alone[0], expected));

    // A line end abandons whatever the stream left half done, and the record is read as a whole.
    std::vector<SRecord> after;
    const QByteArray tail = "\n" + record;
    FeedChunk(wholeDecoder, tail.constData(), static_cast<size_t>(tail.size()), after);
    Check(!after.empty() && Same(after.back(), expected));
    return 0;
}
