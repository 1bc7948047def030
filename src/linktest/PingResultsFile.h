#pragma once

#include <QDateTime>
#include <QString>

// The results file of the ping test: a header line, then one right-aligned line per saved test, CR LF line
// ends.
namespace PingResultsFile {

// The captions of the window's result fields, as shown.
struct Row
{
    QString remoteAddr;
    QString blockSize;
    QString minTime;
    QString maxTime;
    QString avgTime;
    QString blocksTxed;
    QString blocksRxed;
    QString pingQuality; // with its trailing " %"
};

enum class Mode
{
    Create,
    Replace,
    Append
};

QString Header();
// One data line without its line end. The remote address is cut to 18 characters; any other column
// wider than its width is left out of the line.
QString Line(const Row& row, const QDateTime& now);
// Writes the header (unless appending) and the line. On failure returns false and sets errorText to the
// reason the system gave.
bool Write(const QString& path, Mode mode, const QString& line, QString& errorText);

} // namespace PingResultsFile
