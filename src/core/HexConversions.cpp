#include "core/HexConversions.h"

#include <cmath>
#include <limits>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// The index after a write of count elements. Saturates at the top of the int range: nothing can be stored
// there anyway, and a wrapped index would point back into the array.
int AdvanceIndex(int index, qint64 count)
{
    const qint64 next = qint64(index) + count;
    return next > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(next);
}

// -1 for anything that is not a hex digit of either case.
int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Reads the first width characters of text as hex, as if left-padded with "0" to width characters;
// a character that is not a hex digit counts as 0. width is at most 8, so the value fits.
quint32 ReadFixedHex(const QString& text, qsizetype width)
{
    quint32 value = 0;
    const qsizetype used = std::min(text.size(), width);
    for (qsizetype i = 0; i < used; ++i)
        value = value * 16 + static_cast<quint32>(std::max(HexDigitValue(text.at(i).unicode()), 0));
    return value;
}

QString WriteFixedHex(quint32 value, int digits)
{
    QString text(digits, u'0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = QLatin1Char(HexDigits[value & 15]);
    return text;
}

// A double that carries a 32-bit unsigned value, as its low 32 bits: rounded to a whole number, negative
// values in two's complement, larger ones wrapped. NaN and the infinities carry no value and give 0.
quint32 ToUnsigned32(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double TwoTo32 = 4294967296.0;
    // Both steps are exact for every finite double, so huge values cannot overflow a conversion.
    double low = std::fmod(std::round(value), TwoTo32);
    if (low < 0)
        low += TwoTo32;
    return static_cast<quint32>(low);
}

} // namespace

int PutWordInBuffer(ByteValueArray& array, qint32 value, int index)
{
    const auto bits = static_cast<quint32>(value); // two's complement for negative values
    array.Set(qint64(index), static_cast<qint16>((bits >> 8) & 0xFF));
    array.Set(qint64(index) + 1, static_cast<qint16>(bits & 0xFF));
    return AdvanceIndex(index, 2);
}

int PutLongInBuffer(ByteValueArray& array, double value, int index)
{
    const quint32 bits = ToUnsigned32(value);
    for (int i = 0; i < 4; ++i)
        array.Set(qint64(index) + i, static_cast<qint16>((bits >> (24 - 8 * i)) & 0xFF));
    return AdvanceIndex(index, 4);
}

double GetLongFromBuffer(const ByteValueArray& array, int index)
{
    // Elements are read as bytes, so a stray value outside 0-255 cannot push the result out of 32 bits.
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (static_cast<quint32>(array.Get(qint64(index) + i)) & 0xFF);
    return value;
}

int PutStrInBuffer(ByteValueArray& array, const QByteArray& text, int index)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        array.Set(qint64(index) + i, static_cast<qint16>(static_cast<uchar>(text.at(i))));
    return static_cast<int>(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max()));
}

int ConvertHexStrToBuffer(ByteValueArray& array, const QString& hexText, int index)
{
    quint32 value = 0;
    int digits = 0;
    qint64 count = 0;
    auto store = [&] {
        array.Set(qint64(index) + count, static_cast<qint16>(value));
        ++count;
        value = 0;
        digits = 0;
    };
    for (const QChar ch : hexText) {
        const char16_t c = ch.unicode();
        const int digit = HexDigitValue(c);
        if (digit >= 0) {
            value = value * 16 + static_cast<quint32>(digit);
            if (++digits == 2)
                store();
        } else if ((c == u' ' || c == u',') && digits == 1) {
            // A separator ends a single digit, so "3,4" reads as 03 04.
            store();
        }
        // Anything else is skipped and leaves a pending digit pending ("1G2" is 12).
    }
    if (digits == 1)
        store();
    return AdvanceIndex(index, count);
}

qint16 ConvertHexCharToVal(const QString& text)
{
    return static_cast<qint16>(ReadFixedHex(text, 1));
}

qint16 ConvertHexByteStrToVal(const QString& text)
{
    return static_cast<qint16>(ReadFixedHex(text, 2));
}

qint32 ConvertHexWordStrToVal(const QString& text)
{
    return static_cast<qint32>(ReadFixedHex(text, 4));
}

double ConvertHexLongStrToVal(const QString& text)
{
    return ReadFixedHex(text, 8);
}

// Negative values are written as their two's-complement low bits, as the buffer helpers store them.
QString ConvertByteToHexStr(qint16 value)
{
    return WriteFixedHex(static_cast<quint32>(value) & 0xFF, 2);
}

QString ConvertWordToHexStr(qint32 value)
{
    return WriteFixedHex(static_cast<quint32>(value) & 0xFFFF, 4);
}

QString ConvertAddr24ToHexStr(qint32 value)
{
    return WriteFixedHex(static_cast<quint32>(value) & 0xFFFFFF, 6);
}

QString ConvertLongToHexStr(double value)
{
    return WriteFixedHex(ToUnsigned32(value), 8);
}

QString ConvertStrToHexStr(const QByteArray& bytes)
{
    // A hex terminal converts every byte it shows: written straight into the text, three characters a byte.
    QString text(bytes.size() * 3, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char byte : bytes) {
        const auto b = static_cast<uchar>(byte);
        *out++ = static_cast<char16_t>(HexDigits[b >> 4]);
        *out++ = static_cast<char16_t>(HexDigits[b & 15]);
        *out++ = u' ';
    }
    return text;
}

QString ConvertValToLetterStr(double value)
{
    // A station identifier is never negative, and NaN or an infinity names no station.
    if (!std::isfinite(value) || value < 0)
        return {};
    quint32 bits = ToUnsigned32(value);
    QString letters;
    do {
        const quint32 digit = bits & 15;
        letters.prepend(QLatin1Char(digit == 0 ? 'P' : static_cast<char>('A' + digit - 1)));
        bits >>= 4;
    } while (bits != 0);
    return letters;
}

double ConvertLetterStrToVal(const QString& text)
{
    // Only the low four bits of each code count: "A"-"O" are 1-15, "P" is 0, digits are themselves.
    QString digits;
    for (const QChar ch : QStringView(text).left(8))
        digits += QLatin1Char(HexDigits[ch.unicode() & 15]);
    return ConvertHexLongStrToVal(digits);
}
