// The data test against sockperf on loopback: a data test client in "Auto Repoll on Reply" mode and a data
// test server echoing the received data, exchanges per second, beside "sockperf ping-pong" against
// "sockperf server" with the same message size. Both ends of both tools run on CPU 0, so neither pays for
// waking a peer on the other core. A plain program: prints "name: value unit" and "ratio" lines.
#include "UnusedTcpPort.h"

#include "linktest/DataTestRunner.h"
#include "platform/QtDataTestSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <sched.h>

namespace {

// The measured window and the warm-up before it, in milliseconds; sockperf gets RunMs in whole
// seconds.
constexpr int RunMs = 3000;
constexpr int WarmUpMs = 300;

// Pid 0 names the calling thread, and threads started after this inherit its mask; the sockperf
// processes are pinned by taskset instead.
bool PinToCpu0()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

void RunEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Each call gives events at most 50 ms before the deadline is checked again.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Completed exchanges per second: echoed bytes back at the client over the message size.
double DataTestRate(bool tcp, int size)
{
    // Both runners live in this process and are driven only by the processEvents calls below.
    DataTestRunner server(std::make_unique<QtDataTestSocket>());
    DataTestRunner client(std::make_unique<QtDataTestSocket>());
    server.Config().mode = tcp ? DataTestRunner::Mode::TcpServer : DataTestRunner::Mode::UdpServer;
    server.Config().echoMode = DataTestRunner::EchoMode::EchoReceived;
    server.Config().localPort = UnusedTcpPort();
    server.Open();
    auto& settings = client.Config();
    settings.mode = tcp ? DataTestRunner::Mode::TcpClient : DataTestRunner::Mode::UdpClient;
    settings.remoteHost = QStringLiteral("127.0.0.1");
    // The client takes the port the server socket actually bound, not the one configured.
    settings.remotePort = server.Socket().BoundLocalPort();
    settings.bytesPerPacket = size;
    settings.packetsToSend = 0;
    settings.autoRepoll = true;
    client.Open();
    QElapsedTimer wait;
    wait.start();
    // Waits up to 5 s for the client to reach Connected or Open; the measurement goes ahead after
    // that either way.
    while (client.Socket().State() != DataTestSocket::Connected &&
           client.Socket().State() != DataTestSocket::Open && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.Start();
    RunEventsFor(WarmUpMs);
    // The baseline is taken after warm-up so that start-up exchanges do not count.
    const quint64 startBytes = client.Counters().RxBytes();
    QElapsedTimer timer;
    timer.start();
    RunEventsFor(RunMs);
    const quint64 bytes = client.Counters().RxBytes() - startBytes;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    client.Stop();
    // Echoed bytes over message size over seconds: 42,000,000 bytes of 14-byte messages in 3 s
    // gives 1,000,000 exchanges/s.
    return static_cast<double>(bytes) / size / seconds;
}

double SockperfRate(bool tcp, int size)
{
    const QString port = QString::number(UnusedTcpPort());
    QStringList common = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port};
    if (tcp)
        common.prepend(QStringLiteral("--tcp"));
    QProcess server;
    server.start(QStringLiteral("taskset"),
                 QStringList{QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral("sockperf"),
                             QStringLiteral("server")} +
                     common);
    if (!server.waitForStarted(5000))
        return -1;
    // Gives the server half a second before the client is started against the port.
    QThread::msleep(500);
    QProcess client;
    client.start(QStringLiteral("taskset"),
                 QStringList{QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral("sockperf"),
                             QStringLiteral("ping-pong")} +
                     common +
                     QStringList{QStringLiteral("-m"), QString::number(size), QStringLiteral("-t"),
                                 QString::number(RunMs / 1000)});
    // The client runs for RunMs/1000 seconds; the wait allows 30 s more before its output is read
    // regardless.
    client.waitForFinished(RunMs + 30000);
    const QString output =
        QString::fromLocal8Bit(client.readAllStandardOutput() + client.readAllStandardError());
    server.kill();
    server.waitForFinished(5000);
    // Capture 1 is the valid run time in seconds and capture 2 the messages received in it; 300000
    // messages in 3.0 s gives 100000 exchanges/s.
    static const QRegularExpression valid(QStringLiteral(
        "\\[Valid Duration\\] RunTime=([0-9.]+) sec; SentMessages=\\d+; ReceivedMessages=(\\d+)"));
    const QRegularExpressionMatch match = valid.match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "sockperf gave no result:\n%s\n", qPrintable(output));
        return -1;
    }
    return match.captured(2).toDouble() / match.captured(1).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A failed pin only warns; the figures are still printed.
    if (!PinToCpu0())
        std::fprintf(stderr, "could not pin to CPU 0\n");
    for (bool tcp : {true, false}) {
        // Six pairs: TCP then UDP, each at 14, 1000 and 16384 bytes, named like "tcp-14".
        for (int size : {14, 1000, 16384}) {
            const QString name =
                QStringLiteral("%1-%2").arg(tcp ? QStringLiteral("tcp") : QStringLiteral("udp")).arg(size);
            const double ours = DataTestRate(tcp, size);
            const double theirs = SockperfRate(tcp, size);
            std::printf("datatest-%s: %.0f exchanges/s\n", qPrintable(name), ours);
            // SockperfRate returns -1 on failure, so only a positive rate gets a ratio line.
            if (theirs > 0) {
                std::printf("sockperf-%s: %.0f exchanges/s\n", qPrintable(name), theirs);
                std::printf("ratio datatest-%s / sockperf: %.3f\n", qPrintable(name), ours / theirs);
            } else {
                std::printf("sockperf-%s: no result\n", qPrintable(name));
            }
            // Flushing after each pair shows its lines before the next pair spends several seconds
            // measuring.
            std::fflush(stdout);
        }
    }
    return 0;
}
