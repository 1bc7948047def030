// The DMP decoder and encoder against arbitrary input.
//
// Input: options, function, two seed bytes, four station bytes, then the stream.
//   options bit 0: simulated mode; options >> 1 modulo 11: the port of the round trip (10: none).
// Properties:
//   - the stream decodes to the same messages whole and split into chunks (simulation off), or to one
//     message per chunk holding exactly that chunk (simulation on);
//   - every decoded message keeps within the limits of the format;
//   - a message built by MessDmp from the stream's bytes decodes to what was given when the format can
//     carry it, and not to it when the format cannot.
#include "FuzzInput.h"

#include "comm/DmpCodec.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char STX = 2, EOT = 4, CR = 13, DLE = 16;

DmpMessage Copy(const DmpMessage& m)
{
    DmpMessage copy = m;
    copy.data = QByteArray(m.data.constData(), m.data.size()); // leave the decoder's buffer unshared
    return copy;
}

bool Same(const DmpMessage& a, const DmpMessage& b)
{
    return a.station == b.station && a.port == b.port && a.function == b.function &&
           a.transparent == b.transparent && a.data == b.data;
}

bool Same(const std::vector<DmpMessage>& a, const std::vector<DmpMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i]))
            return false;
    }
    return true;
}

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Feeds one chunk as the port object does, checking every item it completes.
// Decoded messages keep within the format, except in simulated mode, where anything is data.
void FeedChunk(DmpDecoder& decoder, const char* data, size_t size, std::vector<DmpMessage>& out,
               bool simulated = false)
{
    FeedEachItem(decoder, data, size, [&](int slot) {
        const DmpMessage& m = decoder.Slot(slot);
        out.push_back(Copy(m));
        if (simulated)
            return;
        Check(m.data.size() <= DmpDecoder::MaxData);
        Check(m.port >= -1 && m.port <= 9);
        if (m.station < 0) {
            Check(m.station == -1 && m.port == -1 && m.data.isEmpty() && !m.transparent);
            Check(m.function == 5 || m.function == 6 || m.function == 19 || m.function == 21);
        } else {
            Check(m.station <= 4294967295.0 && m.function >= 'a' && m.function <= 'z');
        }
    });
}

void CheckSimulation(qint16 function, uint32_t seed, const char* stream, size_t size)
{
    DmpDecoder decoder;
    decoder.SetSimulation(true, function);
    size_t at = 0;
    for (const size_t chunk : ChunkSizes(seed, size)) {
        std::vector<DmpMessage> out;
        FeedChunk(decoder, stream + at, chunk, out, true);
        Check(out.size() == 1);
        Check(out[0].station == 1 && out[0].port == 1 && out[0].function == function && !out[0].transparent);
        Check(out[0].data == QByteArray(stream + at, static_cast<qsizetype>(chunk)));
        at += chunk;
    }
}

void CheckSplit(uint32_t seed, const char* stream, size_t size)
{
    DmpDecoder wholeDecoder;
    std::vector<DmpMessage> whole;
    FeedChunk(wholeDecoder, stream, size, whole);

    DmpDecoder splitDecoder;
    std::vector<DmpMessage> split;
    size_t at = 0;
    for (const size_t chunk : ChunkSizes(seed, size)) {
        FeedChunk(splitDecoder, stream + at, chunk, split);
        at += chunk;
    }
    Check(Same(whole, split));
}

void CheckRoundTrip(const QByteArray& data, double station, qint16 function, qint16 port)
{
    const QByteArray message = MessDmp(data, station, function, port, false);
    const bool transparent = data.contains(EOT);

    DmpMessage expected;
    expected.station = station;
    expected.port = port;
    expected.function = function;
    expected.transparent = transparent;
    expected.data = transparent || function == 'r' ? data : data + CR;

    // Without a port there is no STX, so only a message without data (function "r"), or data whose first
    // character is an STX that then stands in for the missing one, can be read back.
    bool readable = true;
    if (port < 0) {
        if (!data.isEmpty() && data.front() == STX)
            expected.data.remove(0, 1);
        else
            readable = function == 'r' && data.isEmpty();
    }
    readable =
        readable && expected.data.size() <= DmpDecoder::MaxData && (transparent || !data.contains(DLE));

    DmpDecoder decoder;
    std::vector<DmpMessage> out;
    FeedChunk(decoder, message.constData(), static_cast<size_t>(message.size()), out);
    if (readable) {
        Check(out.size() == 1 && Same(out[0], expected));
    } else {
        // The message is abandoned where it breaks the format; what follows is looked at afresh and may
        // hold messages of its own, but never one carrying all of the data.
        for (const DmpMessage& m : out)
            Check(!Same(m, expected));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const uint8_t function = input.TakeByte();
    uint32_t seed = input.TakeByte();
    seed |= static_cast<uint32_t>(input.TakeByte()) << 8;
    uint32_t station = 0;
    for (int i = 0; i < 4; ++i)
        station = (station << 8) | input.TakeByte();
    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();

    if (options & 1)
        CheckSimulation(function, seed, stream, streamSize);
    else
        CheckSplit(seed, stream, streamSize);

    const int portChoice = (options >> 1) % 11;
    const qsizetype dataSize = static_cast<qsizetype>(std::min<size_t>(streamSize, 1100));
    CheckRoundTrip(QByteArray(stream, dataSize), station, static_cast<qint16>('a' + function % 26),
                   static_cast<qint16>(portChoice == 10 ? -1 : portChoice));
    return 0;
}
