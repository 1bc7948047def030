#include "core/TextHelpers.h"

#include <QList>
#include <algorithm>

namespace {

// The value of a decimal field AND 255, as a lenient reader takes it: leading blanks skipped, an optional
// sign, then digits up to the first other character; no digits read as 0. Worked modulo 256 digit by
// digit, so a field of any length cannot overflow.
quint32 ReadDecimalFieldLowByte(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+')) {
        negative = field[i] == u'-';
        ++i;
    }
    quint32 value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
        value = (value * 10 + (field[i].unicode() - u'0')) & 0xFF;
    // AND 255 of a negative number takes its two's-complement low byte.
    return negative ? (256 - value) & 0xFF : value;
}

int FirstByte(const QByteArray& text)
{
    return text.isEmpty() ? -1 : static_cast<uchar>(text.at(0));
}

} // namespace

QByteArray ConvertToCrLf(const QByteArray& text)
{
    QByteArray source = text;
    source.replace('\0', QByteArray());

    QByteArray result;
    result.reserve(source.size() * 2);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char c = source.at(i);
        if (c == '\n' && (i == 0 || source.at(i - 1) != '\r'))
            result += '\r';
        result += c;
        if (c == '\r' && (i + 1 == source.size() || source.at(i + 1) != '\n'))
            result += '\n';
    }
    return result;
}

double ConvertIpStrToIpVal(const QString& address, int fieldCount)
{
    // Fewer than one field gives 0; more than four cannot fit and are read as four. Missing fields are 0.
    const int count = std::clamp(fieldCount, 0, 4);
    const QList<QStringView> fields = QStringView(address).split(u'.');
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | (i < fields.size() ? ReadDecimalFieldLowByte(fields.at(i)) : 0);
    return value;
}

bool IsPrintableChar(const QByteArray& text)
{
    const int c = FirstByte(text);
    return (c >= 32 && c <= 126) || c == '\r' || c == '\n';
}

bool IsLowerCaseChar(const QByteArray& text)
{
    const int c = FirstByte(text);
    return c >= 'a' && c <= 'z';
}

bool IsUpperCaseChar(const QByteArray& text)
{
    const int c = FirstByte(text);
    return c >= 'A' && c <= 'Z';
}

bool IsDigitChar(const QByteArray& text)
{
    const int c = FirstByte(text);
    return c >= '0' && c <= '9';
}

bool IsHexChar(const QByteArray& text)
{
    const int c = FirstByte(text);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
