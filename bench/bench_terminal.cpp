// A terminal window on a busy link: a loopback peer in a thread of its own sends a fixed volume to a TCP
// terminal as fast as the terminal takes it. Reported: the received bytes shown per second, the longest time
// the window's event loop was blocked, and the peak memory of the process.
#include "SilentPrompter.h"
#include "UnusedTcpPort.h"

#include "comm/classComm.h"
#include "core/HexConversions.h"
#include "platform/Prompter.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "terminal/formHexText.h"
#include "widgets/TerminalTextBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double PeakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The peer: connects, sends total bytes made of pattern repeated and then the end marker, closes.
void RunPeer(quint16 port, QByteArray pattern, qint64 total, QByteArray marker, std::atomic<bool>& done)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        ::usleep(10000);
    }
    QByteArray block;
    while (block.size() < 65536)
        block += pattern;
    block.truncate(65536 - 65536 % pattern.size());
    qint64 sent = 0;
    while (sent < total) {
        const qint64 size = std::min<qint64>(block.size(), total - sent);
        const ssize_t written = ::send(fd, block.constData(), static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written <= 0)
            break;
        sent += written;
    }
    qint64 markerSent = 0;
    while (markerSent < marker.size()) {
        const ssize_t written = ::send(fd, marker.constData() + markerSent,
                                       static_cast<size_t>(marker.size() - markerSent), MSG_NOSIGNAL);
        if (written <= 0)
            break;
        markerSent += written;
    }
    ::close(fd);
    done = true;
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Times every event the window thread handles (outermost dispatch only): the longest by the clock on the
// wall, and the longest by the thread's own processor time, which leaves out the time the system gave the
// processor to someone else (the peer and the loopback traffic share the machine's two cores).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    double longestWallMs = 0;
    double longestCpuMs = 0;
    void ResetTimes() { longestWallMs = longestCpuMs = 0; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        longestCpuMs = std::max(longestCpuMs, ThreadCpuMs() - cpuStart);
        longestWallMs = std::max(longestWallMs, wall.nsecsElapsed() / 1e6);
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

struct Result
{
    double mbPerSecond = 0;
    double maxBlockMs = 0;
    double longestEventCpuMs = 0;
    double peakRssMb = 0;
    bool complete = false;
};

Result Feed(TimedApplication& application, int windowNumber, const QByteArray& pattern,
            const QByteArray& marker, qint64 total)
{
    SilentPrompter prompter;
    QtStreamSocket tcp;
    QtDatagramSocket udp;
    classComm primary(prompter);
    classComm secondary(prompter);
    primary.InitTcpCtrl(&tcp);
    primary.InitUdpCtrl(&udp);

    const quint16 port = UnusedTcpPort();
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("b.ini"));
    QFile file(settings);
    if (file.open(QIODevice::WriteOnly))
        file.write(
            QStringLiteral("[T]\r\nLocal Port=%1\r\nRemote Port=%2\r\n").arg(port).arg(port + 1).toLatin1());
    file.close();

    formHexText form(windowNumber, primary, secondary, ModeFlags{});
    form.Restore(settings, QStringLiteral("T"));
    form.resize(1000, 700);
    form.show();
    auto* box = form.findChild<TerminalTextBox*>(QStringLiteral("textRxedData"));

    // What the box ends with once everything arrived: the marker (which the pattern never holds), preceded by
    // the last bytes of the stream, as the box shows them.
    QByteArray lastBytes;
    for (qint64 i = total - pattern.size(); i < total; ++i)
        lastBytes.append(pattern.at(static_cast<qsizetype>(i % pattern.size())));
    lastBytes += marker;
    const QString tail = windowNumber == 6 ? ConvertStrToHexStr(lastBytes) : QString::fromLatin1(lastBytes);

    // A 1 ms timer: the longest gap between its ticks is the longest time the event loop was blocked.
    QElapsedTimer sinceTick;
    double maxGapMs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            maxGapMs = std::max(maxGapMs, sinceTick.nsecsElapsed() / 1e6 - 1.0);
        sinceTick.start();
    });

    std::atomic<bool> peerDone{false};
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    const auto showsTail = [&] { return box->TextMid(box->TextLength() - tail.size(), tail.size()) == tail; };
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (peerDone && showsTail())
            loop.quit();
        if (clock.elapsed() > 600000)
            loop.quit();
    });
    application.ResetTimes();
    clock.start();
    tick.start();
    check.start();
    std::thread peer(RunPeer, port, pattern, total, marker, std::ref(peerDone));
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    tick.stop();
    peer.join();

    Result result;
    result.complete = peerDone && showsTail();
    result.mbPerSecond = total / 1e6 / seconds;
    result.maxBlockMs = std::max({0.0, maxGapMs, application.longestWallMs});
    result.longestEventCpuMs = application.longestCpuMs;
    result.peakRssMb = PeakRssMb();
    return result;
}

void Report(const char* name, const Result& result)
{
    std::printf("%s-shown: %.1f MB/s\n", name, result.mbPerSecond);
    std::printf("%s-max-event-loop-block: %.1f ms\n", name, result.maxBlockMs);
    std::printf("%s-longest-event-cpu: %.1f ms\n", name, result.longestEventCpuMs);
    std::printf("%s-peak-rss: %.0f MB\n", name, result.peakRssMb);
    std::printf("%s-complete: %s\n", name, result.complete ? "yes" : "NO");
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    qint64 megabytes = 200;
    if (argc > 1)
        megabytes = QByteArray(argv[1]).toLongLong();
    const qint64 total = megabytes * 1000 * 1000;

    // Binary data for the hex terminal; short text lines for the text terminal.
    QByteArray binary;
    for (int i = 0; i < 251; ++i)
        binary.append(static_cast<char>(i * 7));
    // 7 and 256 are coprime: each byte value comes once per period, so sixteen 0xFF never come in a row.
    const Result hex = Feed(application, 6, binary, QByteArray(16, '\xff'), total);
    Report("terminal-hex-tcp", hex);
    const Result ascii = Feed(application, 2, QByteArrayLiteral("ALARM 0042 station B level 17 ok\r\n"),
                              QByteArrayLiteral("#END OF FEED#\r\n"), total);
    Report("terminal-ascii-tcp", ascii);
    return hex.complete && ascii.complete ? 0 : 1;
}
