/*
 * Formats one saved test as a fixed-width text line and writes it to the results file, with the
 * header first when the file is created or replaced. The address column is 18 characters wide,
 * each value column 13 and the time stamp 23, so the values line up under the header captions.
 */
#include "linktest/PingResultsFile.h"

#include <QFile>

namespace PingResultsFile {

namespace {

constexpr int AddrWidth = 18;
constexpr int ValueWidth = 13;
constexpr int DateWidth = 23;

void AppendColumn(QString& line, const QString& text, int width)
{
    // A text wider than its column adds nothing, so the columns after it shift left.
    if (text.size() <= width)
        line += text.rightJustified(width, u' ');
}

} // namespace

QString Header()
{
    return QStringLiteral(
        "        RemoteAddr  Bytes/Block  MinTime(mS)  MaxTime(mS)  AvgTime(mS)  BlocksTx'ed  "
        "BlocksRx'ed  PingQuality%      Time        Date");
}

QString Line(const Row& row, const QDateTime& now)
{
    QString quality = row.pingQuality;
    // Drops the " %" the window shows: "95.000 %" becomes "95.000".
    quality.chop(2);
    QString line;
    AppendColumn(line, row.remoteAddr.left(AddrWidth), AddrWidth);
    for (const QString* value : {&row.blockSize, &row.minTime, &row.maxTime, &row.avgTime, &row.blocksTxed,
                                 &row.blocksRxed, static_cast<const QString*>(&quality)})
        AppendColumn(line, *value, ValueWidth);
    // The 20-character stamp is right-justified in 23.
    AppendColumn(line, now.toString(QStringLiteral("HH:mm:ss  MM/dd/yyyy")), DateWidth);
    return line;
}

bool Write(const QString& path, Mode mode, const QString& line, QString& errorText)
{
    QFile file(path);
    const QIODevice::OpenMode openMode = mode == Mode::Append ? QIODevice::WriteOnly | QIODevice::Append
                                                              : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(openMode)) {
        errorText = file.errorString();
        return false;
    }
    QByteArray text;
    // Create and Replace both truncate the file, so both start with the header.
    if (mode != Mode::Append)
        text += Header().toLatin1() + "\r\n";
    text += line.toLatin1() + "\r\n";
    if (file.write(text) != text.size() || !file.flush()) {
        errorText = file.errorString();
        return false;
    }
    file.close();
    // close() flushes once more, and an error it meets shows only in error() afterwards.
    if (file.error() != QFileDevice::NoError) {
        errorText = file.errorString();
        return false;
    }
    return true;
}

} // namespace PingResultsFile
