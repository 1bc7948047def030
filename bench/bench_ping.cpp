// The ping test's average round trip to 127.0.0.1 beside fping's, in the same run. The ping test window's
// runner sends through a port object's ICMP socket, one block every 10 ms, as fping -p 10 does.
#include "comm/classComm.h"
#include "linktest/PingTestRunner.h"
#include "platform/IcmpSocket.h"
#include "platform/Prompter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int Count = 100;
constexpr int SpacingMs = 10;
const QString Loopback = QStringLiteral("127.0.0.1");

// Any prompt means the socket could not be opened: say so and answer the first button.
class PrintingPrompter : public Prompter
{
public:
    Answer MessageBox(const QString& title, const QString& text, Icon, Buttons) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return Answer::Ok;
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> OpenFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<QString> SaveFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
};

// The ping test window's runner, without the window: one block every 10 ms, the next one waiting for the
// transmit timer when the reply came sooner. Each reply's round trip is kept for the median.
class HeadlessPing : public QObject
{
public:
    explicit HeadlessPing(classComm& port) : m_runner(port)
    {
        PingTestRunner::Settings& settings = m_runner.Config();
        settings.remoteAddr = Loopback;
        settings.blocksToSend = Count;
        settings.dataType = PingPattern::BinaryPattern;
        settings.packetsPerBlock = 1;
        settings.blockDelayMs = SpacingMs;
        QObject::connect(&m_runner, &PingTestRunner::StatisticsChanged, this, [this] { TakeSample(); });
        QObject::connect(&m_runner, &PingTestRunner::SetupEnabled, this, [](bool idle) {
            if (idle)
                QCoreApplication::quit();
        });
    }

    bool Run()
    {
        if (!m_runner.Attach()) {
            m_runner.Detach();
            return false;
        }
        QTimer::singleShot(0, this, [this] { m_runner.StartPingTest(); });
        QCoreApplication::exec();
        m_runner.Detach();
        return true;
    }

    const PingStatistics& Statistics() const { return m_runner.Statistics(); }
    const std::vector<double>& SamplesUs() const { return m_samplesUs; }

private:
    void TakeSample()
    {
        const PingStatistics& stats = m_runner.Statistics();
        if (stats.BlocksAnswered() > m_answered) {
            m_samplesUs.push_back((stats.Total() - m_total) * 1e6);
            m_answered = stats.BlocksAnswered();
        }
        m_total = stats.Total();
        m_answered = stats.BlocksAnswered();
    }

    PingTestRunner m_runner;
    double m_answered = 0;
    double m_total = 0;
    std::vector<double> m_samplesUs;
};

// A single stall of the machine moves an average of 100 by hundreds of microseconds; the median shows
// whether it was one sample or all.
double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct FpingFigures
{
    double averageUs = 0;
    double medianUs = 0;
};

// fping's average round trip from its summary "min/avg/max = a/b/c" and the median of its per-ping lines
// ("[n], 64 bytes, 0.031 ms"), in microseconds.
std::optional<FpingFigures> RunFping()
{
    QProcess fping;
    fping.setProcessChannelMode(QProcess::MergedChannels);
    fping.start(QStringLiteral("fping"), {QStringLiteral("-c"), QString::number(Count), QStringLiteral("-p"),
                                          QString::number(SpacingMs), Loopback});
    if (!fping.waitForStarted() || !fping.waitForFinished(60000)) {
        std::fprintf(stderr, "fping did not run: %s\n", qPrintable(fping.errorString()));
        return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(fping.readAll());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("min/avg/max = ([0-9.]+)/([0-9.]+)/([0-9.]+)")).match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "fping gave no summary:\n%s\n", qPrintable(output));
        return std::nullopt;
    }
    std::vector<double> samples;
    QRegularExpressionMatchIterator lines =
        QRegularExpression(QStringLiteral("\\[\\d+\\], \\d+ bytes, ([0-9.]+) ms")).globalMatch(output);
    while (lines.hasNext())
        samples.push_back(lines.next().captured(1).toDouble() * 1000.0);
    return FpingFigures{match.captured(2).toDouble() * 1000.0, MedianOf(samples)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PrintingPrompter prompter;
    IcmpSocket icmp;
    classComm port(prompter);
    port.InitIcmpCtrl(&icmp);

    HeadlessPing ping(port);
    if (!ping.Run()) {
        std::fprintf(stderr, "the ICMP socket did not open\n");
        return 1;
    }
    const PingStatistics& stats = ping.Statistics();
    if (stats.BlocksAnswered() == 0) {
        std::fprintf(stderr, "no echo reply from %s\n", qPrintable(Loopback));
        return 1;
    }
    const double pingUs = stats.Average() * 1e6;
    std::printf("ping-blocks: %.0f sent, %.0f answered (%s)\n", stats.BlocksSent(), stats.BlocksAnswered(),
                icmp.IsUnprivileged() ? "unprivileged echo socket" : "raw socket");
    std::printf("ping-min-rtt: %.1f us\n", stats.Minimum() * 1e6);
    std::printf("ping-max-rtt: %.1f us\n", stats.Maximum() * 1e6);
    std::printf("ping-avg-rtt: %.1f us\n", pingUs);

    std::printf("ping-median-rtt: %.1f us\n", MedianOf(ping.SamplesUs()));

    const std::optional<FpingFigures> fping = RunFping();
    if (!fping)
        return 1;
    std::printf("fping-avg-rtt: %.1f us\n", fping->averageUs);
    std::printf("fping-median-rtt: %.1f us\n", fping->medianUs);
    std::printf("ratio ping-avg-rtt / fping: %.3f\n", pingUs / fping->averageUs);
    std::printf("ping-avg-rtt minus fping: %.1f us\n", pingUs - fping->averageUs);
    return 0;
}
