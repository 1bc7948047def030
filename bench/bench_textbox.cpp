// Throughput of the terminal text box fed as a terminal window feeds it: received chunks through the receive
// helpers (trimming on, no time stamp) into a shown 800x600 box that is already full, so it trims as it
// goes, repainted every so many appends as a 60 Hz display would be at 20 MB/s of received bytes.
#include "AllocationCounter.h"
#include "RatioReporter.h"

#include "core/HexConversions.h"
#include "core/ReceiveBox.h"
#include "widgets/TerminalTextBox.h"

#include <QApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double TargetBytesPerSecond = 20e6;
constexpr double FramesPerSecond = 60;
constexpr qsizetype HexChunkBytes = 200;
constexpr qsizetype LineBytes = 60;
// Enough appends to fill the box to its limit before timing starts.
constexpr qsizetype FillCharacters = 17'000'000;

// Received chunks: random bytes for hex, printable lines ending in CR LF for text.
std::vector<QByteArray> HexChunks()
{
    QRandomGenerator random(2026);
    std::vector<QByteArray> chunks(64);
    for (QByteArray& chunk : chunks) {
        chunk.resize(HexChunkBytes);
        for (char& c : chunk)
            c = static_cast<char>(random.bounded(256));
    }
    return chunks;
}

std::vector<QByteArray> TextLines()
{
    QRandomGenerator random(2027);
    std::vector<QByteArray> lines(64);
    for (QByteArray& line : lines) {
        line.resize(LineBytes - 2);
        for (char& c : line)
            c = static_cast<char>(random.bounded(0x20, 0x7F));
        line += "\r\n";
    }
    return lines;
}

std::unique_ptr<TerminalTextBox> ShownBox()
{
    auto box = std::make_unique<TerminalTextBox>();
    box->resize(800, 600);
    box->show();
    QCoreApplication::processEvents();
    return box;
}

struct Feed
{
    bool hex;
    qsizetype chunkBytes;
    std::vector<QByteArray> chunks;
};

// One append as the receive side makes it; returns the characters it put in the box.
qsizetype AppendChunk(TerminalTextBox& box, const Feed& feed, const QByteArray& chunk)
{
    if (feed.hex) {
        const QString text = ConvertStrToHexStr(chunk);
        AppendHexText(box, text, true, false);
        return text.size();
    }
    AppendAsciiText(box, chunk, false, true, false);
    return chunk.size();
}

// One iteration is one display frame: the appends that arrive at 20 MB/s in a 60th of a second, then a paint.
void RunFeed(benchmark::State& state, const Feed* feed)
{
    const qsizetype appendsPerFrame = static_cast<qsizetype>(TargetBytesPerSecond / FramesPerSecond /
                                                             static_cast<double>(feed->chunkBytes));
    std::unique_ptr<TerminalTextBox> box = ShownBox();
    size_t next = 0;
    for (qsizetype filled = 0; filled < FillCharacters;)
        filled += AppendChunk(*box, *feed, feed->chunks[next++ % feed->chunks.size()]);
    box->viewport()->repaint();
    QCoreApplication::processEvents();

    qint64 characters = 0;
    uint64_t allocations = 0;
    qsizetype longest = 0;
    for (auto _ : state) {
        AllocationCounter::Start();
        for (qsizetype i = 0; i < appendsPerFrame; ++i)
            characters += AppendChunk(*box, *feed, feed->chunks[next++ % feed->chunks.size()]);
        allocations += AllocationCounter::Stop();
        longest = std::max(longest, box->TextLength());
        box->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    const double appends = static_cast<double>(state.iterations()) * static_cast<double>(appendsPerFrame);
    state.SetItemsProcessed(characters);
    state.SetBytesProcessed(static_cast<int64_t>(appends) * feed->chunkBytes);
    state.counters["appends_per_frame"] = static_cast<double>(appendsPerFrame);
    state.counters["allocations_per_append"] = static_cast<double>(allocations) / appends;
    state.counters["longest_text"] = static_cast<double>(longest);
}

// Painting alone: a full box, one paint of its 800x600 view.
void RunPaint(benchmark::State& state, const Feed* feed)
{
    std::unique_ptr<TerminalTextBox> box = ShownBox();
    size_t next = 0;
    for (qsizetype filled = 0; filled < FillCharacters;)
        filled += AppendChunk(*box, *feed, feed->chunks[next++ % feed->chunks.size()]);
    QCoreApplication::processEvents();
    for (auto _ : state)
        box->viewport()->repaint();
    state.counters["paints_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The hex conversion alone, which the hex feed includes: what is left of its time is the box's.
void RunConvert(benchmark::State& state, const Feed* feed)
{
    size_t next = 0;
    qint64 characters = 0;
    for (auto _ : state) {
        const QString text = ConvertStrToHexStr(feed->chunks[next++ % feed->chunks.size()]);
        characters += text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(characters);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const Feed hex{true, HexChunkBytes, HexChunks()};
    const Feed text{false, LineBytes, TextLines()};
    for (const auto& [name, feed] : {std::pair{"hex", &hex}, std::pair{"text", &text}}) {
        benchmark::RegisterBenchmark((std::string("textbox/") + name).c_str(), RunFeed, feed)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("paint/") + name).c_str(), RunPaint, feed)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("convert/hex", RunConvert, &hex)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char* name : {"hex", "text"}) {
        const std::string feed = std::string("textbox/") + name;
        const double characters = reporter.Counter(feed, "items_per_second");
        const double bytes = reporter.Counter(feed, "bytes_per_second");
        if (characters <= 0 || bytes <= 0)
            continue;
        std::printf("textbox-%s-characters: %.1f M/s\n", name, characters / 1e6);
        std::printf("textbox-%s-received: %.1f MB/s\n", name, bytes / 1e6);
        std::printf("textbox-%s-allocations: %.2f per append\n", name,
                    reporter.Counter(feed, "allocations_per_append"));
        std::printf("textbox-%s-longest: %.0f characters\n", name, reporter.Counter(feed, "longest_text"));
        const double paints = reporter.Counter(std::string("paint/") + name, "paints_per_second");
        if (paints > 0)
            std::printf("textbox-%s-paint: %.3f ms\n", name, 1e3 / paints);
        const double converted = reporter.Counter(std::string("convert/") + name, "items_per_second");
        if (converted > 0)
            std::printf("convert-%s-characters: %.1f M/s\n", name, converted / 1e6);
        std::printf("ratio %s received / 20 MB/s: %.2f\n", name, bytes / TargetBytesPerSecond);
    }
    benchmark::Shutdown();
    return 0;
}
