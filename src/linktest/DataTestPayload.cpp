#include "linktest/DataTestPayload.h"

#include <QRandomGenerator>
#include <cstring>

namespace DataTestPayload {

namespace {

// A fast generator: packets are filled at full speed, and the bytes need not be unpredictable.
quint64 NextRandom()
{
    static thread_local quint64 state = QRandomGenerator::global()->generate64() | 1;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

void FillRandom(QByteArray& buffer)
{
    // floor(r * 255 + 1) with r = byte / 256 is the byte itself, except that 0 becomes 1: done eight bytes
    // at a time, since large packets are filled for every send.
    constexpr quint64 Low7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr quint64 High = 0x8080808080808080ULL;
    char* data = buffer.data();
    const qsizetype size = buffer.size();
    qsizetype i = 0;
    while (i < size) {
        quint64 word = NextRandom();
        const quint64 zeroBytes = ~(((word & Low7) + Low7) | word) & High;
        word |= zeroBytes >> 7;
        const qsizetype count = std::min<qsizetype>(8, size - i);
        std::memcpy(data + i, &word, static_cast<size_t>(count));
        i += count;
    }
}

void FillBinaryPattern(QByteArray& buffer)
{
    char* data = buffer.data();
    for (qsizetype i = 0; i < buffer.size(); ++i)
        data[i] = static_cast<char>(i & 0xFF);
}

void Fill(QByteArray& buffer, DataType type)
{
    if (type == DataType::BinaryPattern)
        FillBinaryPattern(buffer);
    else
        FillRandom(buffer);
}

QList<qint16> ParseSizes(const QString& text)
{
    QList<qint16> sizes;
    if (text.isEmpty())
        return sizes;
    // Split by hand: a regular expression finds nothing at all in text that is not valid UTF-16 (half of a
    // pair pasted from elsewhere), and the whole list would become one line.
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\r' && text.at(i) != u'\n')
            continue;
        lines.append(QStringView(text).sliced(start, i - start));
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(QStringView(text).sliced(start));
    for (const QStringView line : lines) {
        const QStringView trimmed = line.trimmed();
        qint64 value = 0;
        qsizetype i = 0;
        while (i < trimmed.size() && trimmed.at(i).isDigit() && value <= 32767) {
            value = value * 10 + trimmed.at(i).digitValue();
            ++i;
        }
        sizes.append(static_cast<qint16>(std::min<qint64>(value, 32767)));
    }
    return sizes;
}

QString LinesToIni(const QString& text)
{
    QString joined = text;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    joined.replace(QLatin1Char('\n'), QStringLiteral(", "));
    return joined;
}

QString IniToLines(const QString& text)
{
    QString lines = text;
    return lines.replace(QStringLiteral(", "), QStringLiteral("\n"));
}

} // namespace DataTestPayload

qint64 DataTestSizeCycle::Next(qint64 fallback)
{
    if (m_sizes.isEmpty())
        return fallback;
    if (m_index >= m_sizes.size())
        m_index = 0;
    return m_sizes.at(m_index++);
}
