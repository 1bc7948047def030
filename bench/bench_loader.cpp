// The loader's execute-all run over many simulated radios on loopback: a five-line script on each radio,
// the sequencer's spacing between radios set to nothing, so the run's time is the loader's own work plus
// the radios' answers. The loader's own share is the CPU time this process spends (the radios are another
// process); the fixed waits that a run in the window adds (3000 ms between radios) are reported beside it.
// Peak resident memory is measured in a process of its own for each radio count. A plain program: prints
// "name: value unit" lines.
#include "SilentPrompter.h"

#include "loader/ExecuteAllSequencer.h"
#include "loader/LoaderController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const QStringList Script = {"get ip.eth.1.mac", "get id.stationname", "get id.catalogNumber",
                            "get ip.eth.1.addr", "save"};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Distinct free loopback ports: all probes stay open until every port is known.
QList<quint16> UnusedTcpPorts(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> probes;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        probes.push_back(std::make_unique<QTcpServer>());
        if (!probes.back()->listen(QHostAddress::LocalHost, 0))
            return {};
        ports.append(probes.back()->serverPort());
    }
    return ports;
}

bool StartRadios(QProcess& process, QTemporaryFile& config, const QList<quint16>& ports)
{
    if (!config.open())
        return false;
    for (quint16 port : ports)
        config.write(QByteArray("127.0.0.1:") + QByteArray::number(port) + "\n");
    config.flush();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(OTF_SIMRADIO_FILE), {QStringLiteral("--config"), config.fileName()});
    if (!process.waitForStarted(10000))
        return false;
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("orbex-simradio: ready") && timer.elapsed() < 20000) {
        process.waitForReadyRead(200);
        output += process.readAllStandardOutput();
    }
    return output.contains("orbex-simradio: ready");
}

int RunRadios(int count)
{
    const QList<quint16> ports = UnusedTcpPorts(count);
    QProcess radios;
    QTemporaryFile config;
    if (ports.size() != count || !StartRadios(radios, config, ports)) {
        std::fprintf(stderr, "bench_loader: the simulated radios did not start\n");
        return 1;
    }

    SilentPrompter prompter;
    LoaderController loader(prompter);
    loader.Sequencer().SetSpacingMs(0);
    auto& inputs = loader.MutableInputs();
    inputs.user = QStringLiteral("Admin");
    inputs.password = QStringLiteral("TZSBDFTBHIPQK");
    inputs.telnetOnly = true;
    inputs.cliScript = Script.join(QLatin1Char('\n'));
    QStringList addresses;
    for (quint16 port : ports)
        addresses.append(QStringLiteral("127.0.0.1:%1").arg(port));
    inputs.addressList = addresses.join(QLatin1Char('\n'));

    // Only what the run says about itself is kept; the window's text box is not part of this figure.
    int completed = 0;
    int scriptsEnded = 0; // the radio's echo of the script's end marker
    int timeouts = 0;
    bool finished = false;
    QObject::connect(&loader, &LoaderController::TextAppended, [&](const QString& text) {
        completed += int(text.count(QLatin1String("Script Complete for ")));
        timeouts += int(text.count(QLatin1String("Radio Timeout")));
        scriptsEnded += int(text.count(QLatin1String(">Execute All: Radio Done")));
        if (text.contains(QLatin1String("Script Completed for All Radios.")))
            finished = true;
    });

    const double rssBefore = PeakRssMb();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loader.ExecuteAll();
    while (!finished && wall.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpuSeconds = CpuSeconds() - cpuBefore;

    const QByteArray suffix = "_" + QByteArray::number(count);
    std::printf("loader_radios_done%s: %d of %d (scripts ended %d, timeouts %d)\n", suffix.constData(),
                completed, count, scriptsEnded, timeouts);
    std::printf("loader_run_time%s: %.2f s\n", suffix.constData(), wallSeconds);
    std::printf("loader_time_per_radio%s: %.2f ms\n", suffix.constData(), wallSeconds * 1000.0 / count);
    std::printf("loader_own_cpu_per_radio%s: %.2f ms\n", suffix.constData(), cpuSeconds * 1000.0 / count);
    std::printf("loader_fixed_waits_in_window%s: %.0f s\n", suffix.constData(),
                double(ExecuteAllSequencer::DefaultSpacingMs) * count / 1000.0);
    std::printf("loader_rss_before_run%s: %.1f MB\n", suffix.constData(), rssBefore);
    std::printf("loader_peak_rss%s: %.1f MB\n", suffix.constData(), PeakRssMb());
    std::fflush(stdout);
    radios.kill();
    radios.waitForFinished(5000);
    return finished && completed == count && scriptsEnded == count && timeouts == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--radios"))
        return RunRadios(arguments[2].toInt());

    // Each count in a process of its own, so each peak is its own.
    int status = 0;
    for (int count : {20, 200}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--radios"), QString::number(count)});
        child.waitForFinished(-1);
        status |= child.exitCode();
    }
    return status;
}
