// The link frame decoder and encoder against arbitrary input.
//
// Input: options, two seed bytes, then the stream.
//   options modulo 5: the frame type of the round trip.
// Properties:
//   - Feed always consumes something and never more than it was given;
//   - the stream decodes to the same frames, and fails or not alike, whole and split into chunks;
//   - the frames decoded re-encode to exactly the bytes they were decoded from (one encoding per frame);
//   - a frame built from the stream's bytes encodes, and decodes, whole and split, to exactly its fields.
#include "FuzzInput.h"

#include "platform/LocalLinkFrames.h"

#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

struct Decoded
{
    std::vector<LinkFrame> frames;
    bool failed = false;
};

void Feed(LinkFrameDecoder& decoder, const char* data, size_t size, Decoded& out)
{
    auto left = static_cast<qsizetype>(size);
    while (left > 0) {
        bool completed = false;
        const qsizetype used = decoder.Feed(data, left, completed);
        Check(used > 0 && used <= left);
        Check(!completed || !decoder.HasFailed());
        data += used;
        left -= used;
        if (completed)
            out.frames.push_back(decoder.Frame());
    }
    out.failed = decoder.HasFailed();
}

Decoded DecodeWhole(const char* data, size_t size)
{
    LinkFrameDecoder decoder;
    Decoded out;
    Feed(decoder, data, size, out);
    return out;
}

Decoded DecodeSplit(uint32_t seed, const char* data, size_t size)
{
    LinkFrameDecoder decoder;
    Decoded out;
    size_t at = 0;
    for (const size_t chunk : ChunkSizes(seed, size)) {
        Feed(decoder, data + at, chunk, out);
        at += chunk;
    }
    return out;
}

void CheckStream(uint32_t seed, const char* stream, size_t size)
{
    const Decoded whole = DecodeWhole(stream, size);
    const Decoded split = DecodeSplit(seed, stream, size);
    Check(whole.failed == split.failed && whole.frames == split.frames);

    QByteArray encoded;
    for (const LinkFrame& frame : whole.frames) {
        const QByteArray bytes = LinkFrames::Encode(frame);
        Check(!bytes.isEmpty());
        encoded += bytes;
    }
    Check(size_t(encoded.size()) <= size && encoded == QByteArray(stream, encoded.size()));
}

void CheckRoundTrip(uint8_t options, uint32_t seed, const char* data, size_t size)
{
    static const LinkFrameType types[] = {LinkFrameType::Advise, LinkFrameType::Accepted,
                                          LinkFrameType::Refused, LinkFrameType::Data,
                                          LinkFrameType::Execute};
    LinkFrame frame;
    frame.type = types[options % 5];
    const int count = LinkFrames::FieldCount(static_cast<quint8>(frame.type));
    // The bytes are cut into the fields at points drawn from the seed; invalid UTF-8 becomes U+FFFD here,
    // so every field is text a QString can hold.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const size_t left = size - at;
        const size_t length = i + 1 == count ? left : (left == 0 ? 0 : (seed >> (8 * i)) % (left + 1));
        frame.fields << QString::fromUtf8(data + at, qsizetype(length));
        at += length;
    }

    const QByteArray bytes = LinkFrames::Encode(frame);
    Check(!bytes.isEmpty());
    const Decoded whole = DecodeWhole(bytes.constData(), size_t(bytes.size()));
    Check(!whole.failed && whole.frames.size() == 1 && whole.frames[0] == frame);
    const Decoded split = DecodeSplit(seed, bytes.constData(), size_t(bytes.size()));
    Check(!split.failed && split.frames.size() == 1 && split.frames[0] == frame);

    // The wrong number of fields is never encoded.
    LinkFrame wrong = frame;
    wrong.fields << QString();
    Check(LinkFrames::Encode(wrong).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    uint32_t seed = input.TakeByte();
    seed |= static_cast<uint32_t>(input.TakeByte()) << 8;
    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();

    CheckStream(seed, stream, streamSize);
    CheckRoundTrip(options, seed, stream, streamSize);
    return 0;
}
