// Throughput of each decoder through the port object's receive entry, with one window registered for its
// kind, beside memcpy over the same buffer in the same run.
#include "AllocationCounter.h"
#include "RatioReporter.h"
#include "SilentPrompter.h"
#include "Traffic.h"

#include "comm/classComm.h"
#include "platform/Prompter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// 64 MiB of traffic per case; the builders overshoot it by at most one item and its noise.
constexpr qsizetype TrafficBytes = 64ll * 1024 * 1024;

// Counts what it is given, so the delivery is real and the count can be checked against the traffic.
class CountingWindow : public CommObserver
{
public:
    // Every kind of delivery adds one, so items is comparable with the traffic's item count
    // whichever case registered.
    void RxDecodedData(qint16, qint16, const ByteValueArray&) override { ++items; }
    void RxDecodedDataRS485(qint16, qint16, const ByteValueArray&, qint32) override { ++items; }
    void RxDmpData(qint16) override { ++items; }
    void RxCrLfData(const QByteArray&) override { ++items; }
    void RxSRecordData(qint16) override { ++items; }
    // Reset before each timed pass, so after the run it holds the last pass's count.
    qint64 items = 0;
};

// A serial line that does nothing, so the port object opens and decodes as it does on a live port.
class NullDevice : public SerialDevice
{
public:
    void SetPortNumber(int) override {}
    int PortNumber() const override { return 1; }
    QString DevicePath() const override { return {}; }
    bool SetSettings(const QString&) override { return true; }
    QString Settings() const override { return {}; }
    // Records and returns true, so the port object sees an open line.
    bool Open() override { return m_open = true; }
    bool Close() override
    {
        m_open = false;
        return true;
    }
    bool IsOpen() const override { return m_open; }
    bool SetHandshaking(Handshaking) override { return true; }
    bool SetRts(bool) override { return true; }
    bool Rts() const override { return false; }
    bool SetDtr(bool) override { return true; }
    bool Dtr() const override { return false; }
    bool CarrierDetect() const override { return false; }
    bool Cts() const override { return false; }
    bool Dsr() const override { return false; }
    bool SetBreak(bool) override { return true; }
    void SetBufferSizes(int, int) override {}
    int OutputBufferSize() const override { return 16384; }
    int OutputBufferCount() const override { return 0; }
    void SetReceiveThreshold(int) override {}
    // Reports every byte as written.
    qint64 Write(const QByteArray& data) override { return data.size(); }
    // Returns nothing: all received bytes reach the decoders through ProcessRx instead.
    QByteArray ReadAll() override { return {}; }
    QString LastErrorDescription() const override { return {}; }
    void ClearError() override {}

private:
    bool m_open = false;
};

struct DecoderCase
{
    const char* name;
    std::function<Traffic()> make;
    // The classComm member that registers a window for this case's kind of data.
    bool (classComm::*registerFor)(CommObserver*, RegisterOptions);
};

std::vector<DecoderCase> Cases()
{
    return {
        {"syncesc", [] { return SyncEscTraffic(TrafficBytes, false); }, &classComm::RegisterForDecodedData},
        {"rs485", [] { return SyncEscTraffic(TrafficBytes, true); }, &classComm::RegisterForDecodedDataRS485},
        {"dmp", [] { return DmpTraffic(TrafficBytes); }, &classComm::RegisterForDmpData},
        {"crlf", [] { return CrLfTraffic(TrafficBytes); }, &classComm::RegisterForRxCrLf},
        {"srecord", [] { return SRecordTraffic(TrafficBytes); }, &classComm::RegisterForSRecord},
    };
}

// Keeps the traffic for the whole program, since the registered benchmarks receive pointers into
// it.
std::vector<Traffic>& TrafficStore()
{
    static std::vector<Traffic> store;
    return store;
}

void RunMemcpy(benchmark::State& state, const Traffic* traffic)
{
    std::vector<char> target(static_cast<size_t>(traffic->bytes.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), traffic->bytes.constData(), target.size());
        // DoNotOptimize and ClobberMemory keep the compiler from dropping the copy as unused.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // Sets the bytes_per_second counter that main reads back through the reporter.
    state.SetBytesProcessed(state.iterations() * traffic->bytes.size());
}

void RunDecoder(benchmark::State& state, const DecoderCase* decoder, const Traffic* traffic)
{
    SilentPrompter prompter;
    NullDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    CountingWindow window;
    (port.*decoder->registerFor)(&window, {});
    // One chunk object per transport read, made before timing: the decoders see the same bytes a socket
    // read hands over, without the copy being counted.
    std::vector<QByteArray> chunks;
    // The last chunk holds whatever is left: with 2048-byte chunks a 67,108,900-byte buffer gives
    // 32,768 full chunks and one of 36 bytes.
    for (qsizetype at = 0; at < traffic->bytes.size(); at += traffic->chunkSize)
        chunks.push_back(traffic->bytes.mid(at, traffic->chunkSize));

    uint64_t allocations = 0;
    for (auto _ : state) {
        // Reset per pass, so the items counter reports one whole pass rather than all iterations
        // together.
        window.items = 0;
        // Counting brackets only ProcessRx, so building the port and the chunks is not counted.
        AllocationCounter::Start();
        for (const QByteArray& chunk : chunks)
            port.ProcessRx(chunk);
        allocations += AllocationCounter::Stop();
    }
    state.SetBytesProcessed(state.iterations() * traffic->bytes.size());
    state.counters["items"] = static_cast<double>(window.items);
    state.counters["items_written"] = static_cast<double>(traffic->items);
    // Averaged over iterations; one pass is the whole buffer, hence main's "per 64 MiB" label.
    state.counters["allocations_per_pass"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the benchmark flags out of argc and argv before anything is registered.
    benchmark::Initialize(&argc, argv);
    // Each traffic is built once before any benchmark runs, so building it is never timed.
    const std::vector<DecoderCase> cases = Cases();
    std::vector<Traffic>& traffic = TrafficStore();
    traffic.reserve(cases.size());
    for (const DecoderCase& decoder : cases)
        traffic.push_back(decoder.make());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Memory bandwidth on a shared machine swings from run to run: each figure is the median of five.
        benchmark::RegisterBenchmark((std::string("memcpy/") + cases[i].name).c_str(), RunMemcpy, &traffic[i])
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        // With repetitions and aggregates only, runs are reported under names with suffixes such
        // as _mean and _median, from which RatioReporter::Counter picks the median.
        benchmark::RegisterBenchmark((std::string("decoder/") + cases[i].name).c_str(), RunDecoder, &cases[i],
                                     &traffic[i])
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    RatioReporter reporter;
    // Runs whichever benchmarks the command-line filter leaves, printing the table and keeping
    // their counters.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const DecoderCase& decoder : cases) {
        const double memcpyRate = reporter.Counter(std::string("memcpy/") + decoder.name, "bytes_per_second");
        const double decoderRate =
            reporter.Counter(std::string("decoder/") + decoder.name, "bytes_per_second");
        // A case filtered out of the run reads 0 from Counter and is skipped.
        if (memcpyRate <= 0 || decoderRate <= 0)
            continue;
        std::printf("decoder-%s: %.1f MB/s\n", decoder.name, decoderRate / 1e6);
        std::printf("memcpy-%s: %.1f MB/s\n", decoder.name, memcpyRate / 1e6);
        std::printf("decoder-%s-items: %.0f of %.0f\n", decoder.name,
                    reporter.Counter(std::string("decoder/") + decoder.name, "items"),
                    reporter.Counter(std::string("decoder/") + decoder.name, "items_written"));
        std::printf("decoder-%s-allocations: %.0f per 64 MiB\n", decoder.name,
                    reporter.Counter(std::string("decoder/") + decoder.name, "allocations_per_pass"));
        // Decoder throughput as a fraction of memcpy's over the same buffer: 640 MB/s against 6400
        // MB/s gives 0.1000.
        std::printf("ratio %s / memcpy: %.4f\n", decoder.name, decoderRate / memcpyRate);
    }
    benchmark::Shutdown();
    return 0;
}
