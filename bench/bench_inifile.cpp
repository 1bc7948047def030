// The settings file at a size no real one reaches: 50 MB, most of it another program's section of 25 MB
// and 25 MB of random bytes, with our sections at both ends. Times the first read (the whole file parsed),
// 400 reads that follow (served from the cache; the first of them in the big section indexes its keys),
// and closing's work: 201 writes in one batch, which store the file once. Each figure is the median of five
// rounds; every round starts on a fresh file, so that nothing is cached from the round before. A plain
// program: one "name: value unit" line per figure.
#include "platform/IniFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int ThroughputWindows = 6;
constexpr qint64 OtherSectionBytes = 25ll * 1024 * 1024;
constexpr qint64 RandomBytes = 25ll * 1024 * 1024;

QByteArray FiftyMegabyteFile()
{
    QByteArray file("[Main Window]\r\nLeft=1200\r\nTop=900\r\n\r\n[Other Program]\r\n");
    file.reserve(OtherSectionBytes + RandomBytes + 4096);
    for (int key = 0; file.size() < OtherSectionBytes; ++key)
        file +=
            "Key" + QByteArray::number(key) + "=value " + QByteArray::number(key) + " of another program\r\n";
    for (int window = 0; window < ThroughputWindows; ++window)
        file += "\r\n[Throughput Test Window " + QByteArray::number(window) +
                "]\r\nRemote Port=" + QByteArray::number(5000 + window) + "\r\n";
    file += "\r\n\r\n[Log]\r\n";
    QRandomGenerator generator(7);
    for (qint64 i = 0; i < RandomBytes; ++i) {
        const char c = char(generator.bounded(256));
        file += c == '[' ? ' ' : c; // no header can hide ours
    }
    file += "\r\n";
    return file;
}

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_inifile: %s\n", what);
        std::exit(1);
    }
}

struct Round
{
    double firstReadMs = 0;
    double cachedReadsMs = 0;
    double batchWriteMs = 0;
};

Round RunRound(const QString& path, const QByteArray& content)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
            "cannot write the settings file");
    file.close();

    Round round;
    QElapsedTimer timer;
    timer.start();
    Require(IniFile::Read(path, QStringLiteral("Main Window"), QStringLiteral("Left")) ==
                QStringLiteral("1200"),
            "first read gave the wrong value");
    round.firstReadMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    for (int i = 0; i < 200; ++i) {
        const int window = i % ThroughputWindows;
        Require(IniFile::Read(path, QStringLiteral("Throughput Test Window %1").arg(window),
                              QStringLiteral("remote port")) == QString::number(5000 + window),
                "a window's key read wrong");
        Require(IniFile::Read(path, QStringLiteral("Other Program"), QStringLiteral("Key%1").arg(i * 1000)) ==
                    QStringLiteral("value %1 of another program").arg(i * 1000),
                "another program's key read wrong");
    }
    round.cachedReadsMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    {
        IniFile::WriteBatch batch;
        Require(IniFile::Write(path, QStringLiteral("Main Window"), QStringLiteral("Left"),
                               QStringLiteral("1500")),
                "write failed");
        for (int i = 0; i < 100; ++i) {
            Require(IniFile::Write(path, QStringLiteral("Throughput Test Window 5"),
                                   QStringLiteral("Key%1").arg(i), QStringLiteral("v")),
                    "write failed");
            Require(IniFile::Write(path, QStringLiteral("Throughput Test Window 6"),
                                   QStringLiteral("Key%1").arg(i), QStringLiteral("w")),
                    "write failed");
        }
    }
    round.batchWriteMs = timer.nsecsElapsed() / 1e6;
    return round;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Require(dir.isValid(), "no temporary folder");
    const QByteArray content = FiftyMegabyteFile();

    std::vector<double> firstReads, cachedReads, batchWrites;
    for (int i = 0; i < Rounds; ++i) {
        // A new file each round: its identity differs, so the cache cannot serve the first read.
        const Round round = RunRound(dir.filePath(QStringLiteral("settings%1.ini").arg(i)), content);
        firstReads.push_back(round.firstReadMs);
        cachedReads.push_back(round.cachedReadsMs);
        batchWrites.push_back(round.batchWriteMs);
    }
    std::printf("inifile-size: %.1f MB\n", content.size() / 1e6);
    std::printf("inifile-first-read: %.1f ms\n", Median(firstReads));
    std::printf("inifile-400-reads-after-first: %.2f ms\n", Median(cachedReads));
    std::printf("inifile-201-writes-one-batch: %.1f ms\n", Median(batchWrites));
    return 0;
}
