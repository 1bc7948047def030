#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The content of data test packets and the list of variable packet sizes.
namespace DataTestPayload {

enum class DataType
{
    Random = 0,
    BinaryPattern = 1
};

// Fills buffer (already sized) with bytes 1 to 255 drawn anew each call.
void FillRandom(QByteArray& buffer);
// Byte i is i AND 255.
void FillBinaryPattern(QByteArray& buffer);
void Fill(QByteArray& buffer, DataType type);

// The size list as typed, one size per line: each line read as a decimal number from its start (0 when it
// does not begin with one), kept to 0-32767. An empty text gives an empty list.
QList<qint16> ParseSizes(const QString& text);
// The settings file keeps the lines joined by ", ".
QString LinesToIni(const QString& text);
QString IniToLines(const QString& text);

} // namespace DataTestPayload

// Walks a size list in order and starts over at its end.
class DataTestSizeCycle
{
public:
    void SetSizes(const QList<qint16>& sizes) { m_sizes = sizes; }
    const QList<qint16>& Sizes() const { return m_sizes; }
    void Reset() { m_index = 0; }
    // The next size; fallback when the list is empty.
    qint64 Next(qint64 fallback);

private:
    QList<qint16> m_sizes;
    qsizetype m_index = 0;
};
