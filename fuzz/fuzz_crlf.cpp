// The CR/LF line decoder against arbitrary input.
//
// Input: two seed bytes for the split, then the stream.
// Properties:
//   - the stream decodes to the same lines whole, split into chunks, and by a plain one-character-at-a-time
//     reading of the rules (the decoder takes runs of characters at once, so this checks the fast path);
//   - every line is 1 to 8192 printable characters;
//   - a printable line made from the stream, followed by CR LF, comes back as that line, also after the
//     stream itself and an LF, whatever state the stream left the decoder in.
#include "FuzzInput.h"

#include "comm/CrLfDecoder.h"

#include <string>
#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool IsPrintable(uint8_t c)
{
    return c >= ' ' && c <= '~';
}

// Feeds one chunk as the port object does, checking every item it completes.
void FeedChunk(CrLfDecoder& decoder, const char* data, size_t size, std::vector<QByteArray>& out)
{
    FeedEachItem(decoder, data, size, [&](int slot) {
        const QByteArray& line = decoder.Line(slot);
        Check(!line.isEmpty() && line.size() <= CrLfDecoder::MaxLine);
        for (const char c : line)
            Check(IsPrintable(static_cast<uint8_t>(c)));
        out.emplace_back(line.constData(), line.size());
    });
}

// The rules one character at a time.
std::vector<QByteArray> Reference(const char* data, size_t size)
{
    std::vector<QByteArray> lines;
    std::string line;
    bool inLine = false;
    bool skipping = false;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<uint8_t>(data[i]);
        const bool lineEnd = c == '\r' || c == '\n';
        if (skipping) {
            skipping = IsPrintable(c);
        } else if (!IsPrintable(c) && !lineEnd) {
            inLine = false;
        } else if (lineEnd) {
            if (inLine)
                lines.emplace_back(line.data(), static_cast<qsizetype>(line.size()));
            inLine = false;
        } else if (!inLine) {
            line.assign(1, static_cast<char>(c));
            inLine = true;
        } else if (line.size() == size_t{CrLfDecoder::MaxLine}) {
            inLine = false;
            skipping = true;
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint32_t seed = input.TakeByte();
    seed |= static_cast<uint32_t>(input.TakeByte()) << 8;
    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();

    CrLfDecoder wholeDecoder;
    std::vector<QByteArray> whole;
    FeedChunk(wholeDecoder, stream, streamSize, whole);
    Check(whole == Reference(stream, streamSize));

    CrLfDecoder splitDecoder;
    std::vector<QByteArray> split;
    size_t at = 0;
    for (const size_t chunk : ChunkSizes(seed, streamSize)) {
        FeedChunk(splitDecoder, stream + at, chunk, split);
        at += chunk;
    }
    Check(whole == split);

    // The stream's bytes folded into printable characters, repeated up to past the line limit when the
    // seed asks for it.
    const size_t lineSize = (seed & 1) && streamSize > 0 ? CrLfDecoder::MaxLine - 2 + seed % 5 : streamSize;
    QByteArray line(static_cast<qsizetype>(lineSize), Qt::Uninitialized);
    char* const folded = line.data();
    for (size_t i = 0; i < lineSize; ++i)
        folded[i] = static_cast<char>(' ' + static_cast<uint8_t>(stream[i % streamSize]) % 95);
    const QByteArray framed = line + "\r\n";
    const bool fits = !line.isEmpty() && line.size() <= CrLfDecoder::MaxLine;

    CrLfDecoder fresh;
    std::vector<QByteArray> alone;
    FeedChunk(fresh, framed.constData(), static_cast<size_t>(framed.size()), alone);
    Check(fits ? alone == std::vector<QByteArray>{line} : alone.empty());

    // After whatever the stream left behind, an LF ends it and the line comes through as the last one.
    std::vector<QByteArray> after;
    const QByteArray tail = "\n" + framed;
    FeedChunk(wholeDecoder, tail.constData(), static_cast<size_t>(tail.size()), after);
    if (fits)
        Check(!after.empty() && after.back() == line);
    return 0;
}
