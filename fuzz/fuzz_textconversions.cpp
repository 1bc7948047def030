// The readers of typed text: the hex entry line, the hex and letter-code conversions, line ends, addresses
// and the numeric filter of the settings values.
//
// Input: options, a caret byte, four value bytes, then the text.
//   options bit 0: the text is UTF-16 (pairs of bytes, any code unit) instead of Latin-1.
// Properties:
//   - ConvertHexStrToBuffer, the fixed-width hex readers, ConvertLetterStrToVal, ConvertToCrLf,
//     ConvertIpStrToIpVal, StripToAlphaNum, the character classes and HexEntry::AcceptKey agree with a
//     plain reading of their rules, written here without the program's code;
//   - round trips: bytes -> ConvertStrToHexStr -> ConvertHexStrToBuffer, values -> the hex writers -> the
//     hex readers, values -> letter code -> value, four bytes -> dotted address -> ConvertIpStrToIpVal;
//   - ConvertToCrLf and StripToAlphaNum change nothing the second time;
//   - HexEntry::Reformat leaves the line in shape (single spaces, pairs, a space after a closing pair),
//     keeps the characters that are not spaces and the caret after the same ones, and changes nothing the
//     second time; a session of typing, backspacing and moving the caret keeps the line in shape, and the
//     line reads as the pairs typed.
#include "FuzzInput.h"

#include "core/HexConversions.h"
#include "core/IniAccess.h"
#include "core/TextHelpers.h"
#include "terminal/HexEntry.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

std::u16string Units(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// --- Hex text to bytes
// --------------------------------------------------------------------------------------

// Pairs of digits; a space or comma ends a single digit; anything else is skipped.
std::vector<int> PlainHexBytes(const std::u16string& text)
{
    std::vector<int> bytes;
    int pending = -1;
    for (const char16_t c : text) {
        const int digit = HexValue(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                bytes.push_back(pending * 16 + digit);
                pending = -1;
            }
        } else if ((c == u' ' || c == u',') && pending >= 0) {
            bytes.push_back(pending);
            pending = -1;
        }
    }
    if (pending >= 0)
        bytes.push_back(pending);
    return bytes;
}

void CheckHexToBuffer(const QString& text, uint8_t where)
{
    const std::vector<int> expected = PlainHexBytes(Units(text));
    // A small array somewhere around the write, so that writes outside it are seen to be skipped.
    const int lower = (where & 7) - 3;
    const int upper = lower + (where >> 3 & 31) - 1;
    const int index = int(where >> 5) - 2;
    ByteValueArray array(lower, upper);
    const int next = ConvertHexStrToBuffer(array, text, index);
    Check(next == index + int(expected.size()));
    for (qint64 i = array.LowerBound(); i <= array.UpperBound(); ++i) {
        const qint64 at = i - index;
        const int want = at >= 0 && at < qint64(expected.size()) ? expected[size_t(at)] : 0;
        Check(array.Get(i) == want);
    }
}

void CheckBytesRoundTrip(const QByteArray& bytes)
{
    const QString hex = ConvertStrToHexStr(bytes);
    Check(hex.size() == bytes.size() * 3);
    ByteValueArray array(0, int(bytes.size()) - 1);
    Check(ConvertHexStrToBuffer(array, hex, 0) == bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        Check(array.Get(i) == quint8(bytes[i]));
}

// --- Fixed-width hex and letter code
// ------------------------------------------------------------------------

quint32 PlainFixedHex(const std::u16string& text, size_t width)
{
    quint32 value = 0;
    for (size_t i = 0; i < text.size() && i < width; ++i) {
        const int digit = HexValue(text[i]);
        value = value * 16 + quint32(digit < 0 ? 0 : digit);
    }
    return value;
}

void CheckFixedHex(const QString& text, quint32 value)
{
    const std::u16string units = Units(text);
    Check(quint32(ConvertHexCharToVal(text)) == PlainFixedHex(units, 1));
    Check(quint32(ConvertHexByteStrToVal(text)) == PlainFixedHex(units, 2));
    Check(quint32(ConvertHexWordStrToVal(text)) == PlainFixedHex(units, 4));
    Check(ConvertHexLongStrToVal(text) == double(PlainFixedHex(units, 8)));

    const QString byteText = ConvertByteToHexStr(qint16(value));
    const QString wordText = ConvertWordToHexStr(qint32(value));
    const QString addrText = ConvertAddr24ToHexStr(qint32(value));
    const QString longText = ConvertLongToHexStr(double(value));
    Check(byteText.size() == 2 && wordText.size() == 4 && addrText.size() == 6 && longText.size() == 8);
    Check(quint32(ConvertHexByteStrToVal(byteText)) == (value & 0xFF));
    Check(quint32(ConvertHexWordStrToVal(wordText)) == (value & 0xFFFF));
    Check(ConvertHexLongStrToVal(addrText) == double(value & 0xFFFFFF));
    Check(ConvertHexLongStrToVal(longText) == double(value));
    for (const QString& written : {byteText, wordText, addrText, longText}) {
        for (const QChar c : written)
            Check((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')); // upper case only
    }
}

void CheckLetterCode(const QString& text, quint32 value, double anyDouble)
{
    // Reading: the low four bits of each of the first eight characters are the hex digits.
    double plain = 0;
    for (qsizetype i = 0; i < text.size() && i < 8; ++i)
        plain = plain * 16 + (text.at(i).unicode() & 15);
    Check(ConvertLetterStrToVal(text) == plain);

    const QString letters = ConvertValToLetterStr(value);
    Check(!letters.isEmpty() && letters.size() <= 8);
    for (const QChar c : letters)
        Check(c >= u'A' && c <= u'P');
    Check(ConvertLetterStrToVal(letters) == double(value));

    // Any double: nothing for what names no station, else the value rounded and taken modulo 2^32.
    const QString written = ConvertValToLetterStr(anyDouble);
    if (!std::isfinite(anyDouble) || anyDouble < 0) {
        Check(written.isEmpty());
    } else {
        const double low = std::fmod(std::round(anyDouble), 4294967296.0);
        Check(ConvertLetterStrToVal(written) == low);
    }
}

// --- Line ends, addresses, the numeric filter, character classes
// --------------------------------------------

QByteArray PlainCrLf(const QByteArray& text)
{
    QByteArray kept;
    for (const char c : text) {
        if (c != '\0')
            kept += c;
    }
    QByteArray out;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i] == '\r' || kept[i] == '\n') {
            out += "\r\n";
            if (kept[i] == '\r' && i + 1 < kept.size() && kept[i + 1] == '\n')
                ++i;
        } else {
            out += kept[i];
        }
    }
    return out;
}

void CheckCrLf(const QByteArray& bytes)
{
    const QByteArray converted = ConvertToCrLf(bytes);
    Check(converted == PlainCrLf(bytes));
    Check(ConvertToCrLf(converted) == converted);
}

// A field's value AND 255: only its last eight digits count, since 10^8 is a multiple of 256.
quint32 PlainField(const std::u16string& field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        negative = field[i++] == u'-';
    std::string digits;
    while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
        digits += char(field[i++]);
    if (digits.size() > 8)
        digits = digits.substr(digits.size() - 8);
    const quint32 value = digits.empty() ? 0 : quint32(std::stoul(digits)) % 256;
    return negative ? (256 - value) % 256 : value;
}

void CheckIpAddress(const QString& text, int fieldCount, quint32 value)
{
    std::vector<std::u16string> fields(1);
    for (const char16_t c : Units(text)) {
        if (c == u'.')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    const int count = fieldCount < 0 ? 0 : (fieldCount > 4 ? 4 : fieldCount);
    quint32 plain = 0;
    for (int i = 0; i < count; ++i)
        plain = plain * 256 + (size_t(i) < fields.size() ? PlainField(fields[size_t(i)]) : 0);
    Check(ConvertIpStrToIpVal(text, fieldCount) == double(plain));

    const QString dotted = QStringLiteral("%1.%2.%3.%4")
                               .arg(value >> 24)
                               .arg(value >> 16 & 0xFF)
                               .arg(value >> 8 & 0xFF)
                               .arg(value & 0xFF);
    Check(ConvertIpStrToIpVal(dotted, 4) == double(value));
}

void CheckStripToAlphaNum(const QString& text)
{
    QString plain;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'.' ||
            u == u'-')
            plain += c;
    }
    const QString stripped = StripToAlphaNum(text);
    Check(stripped == plain);
    Check(StripToAlphaNum(stripped) == stripped);
}

void CheckCharacterClasses(const QByteArray& bytes)
{
    const int c = bytes.isEmpty() ? -1 : quint8(bytes[0]);
    Check(IsPrintableChar(bytes) == ((c >= 32 && c <= 126) || c == 13 || c == 10));
    Check(IsLowerCaseChar(bytes) == (c >= 'a' && c <= 'z'));
    Check(IsUpperCaseChar(bytes) == (c >= 'A' && c <= 'Z'));
    Check(IsDigitChar(bytes) == (c >= '0' && c <= '9'));
    Check(IsHexChar(bytes) == (c >= 0 && HexValue(char16_t(c)) >= 0));
}

// --- The hex entry line
// -------------------------------------------------------------------------------------

QString WithoutSpaces(const QString& text)
{
    QString kept = text;
    kept.remove(u' ');
    return kept;
}

bool InShape(const QString& text)
{
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ') {
            if (i > 0 && text[i - 1] == u' ')
                return false;
            run = 0;
        } else if (++run > 2) {
            return false;
        }
    }
    return run < 2; // a closing pair has its separator after it
}

void CheckReformat(const QString& text, int caret)
{
    QString shaped = text;
    int newCaret = caret;
    HexEntry::Reformat(shaped, newCaret);
    Check(InShape(shaped));
    Check(WithoutSpaces(shaped) == WithoutSpaces(text));
    Check(newCaret >= 0 && newCaret <= shaped.size());
    const int clamped = caret < 0 ? 0 : (caret > text.size() ? int(text.size()) : caret);
    if (clamped == text.size()) {
        Check(newCaret == shaped.size());
    } else {
        Check(WithoutSpaces(shaped.left(newCaret)) == WithoutSpaces(text.left(clamped)));
    }
    QString again = shaped;
    int againCaret = newCaret;
    HexEntry::Reformat(again, againCaret);
    Check(again == shaped && againCaret == newCaret);
}

void CheckAcceptKey(const QString& text)
{
    for (const QChar c : text) {
        const std::optional<QChar> accepted = HexEntry::AcceptKey(c);
        const char16_t u = c.unicode();
        if (HexValue(u) >= 0 || u == u' ') {
            Check(accepted.has_value());
            Check(*accepted == (u >= u'a' && u <= u'f' ? QChar(char16_t(u - u'a' + u'A')) : c));
        } else {
            Check(!accepted.has_value());
        }
    }
}

// Each byte is one action on the line: type a key, backspace, or move the caret.
void CheckTypingSession(const QString& keys, uint8_t startCaret)
{
    QString line;
    int caret = startCaret % 3;
    for (const QChar key : keys) {
        const char16_t u = key.unicode();
        caret = caret > line.size() ? int(line.size()) : caret;
        if (u == 8) {
            // On a line in shape, the wider backspace takes exactly one digit (a lone space has none).
            const qsizetype before = WithoutSpaces(line).size();
            const bool loneSpace = line == QStringLiteral(" ");
            if (HexEntry::Backspace(line, caret)) {
                Check(WithoutSpaces(line).size() == (loneSpace ? before : before - 1));
            } else if (caret > 0) {
                line.remove(caret - 1, 1);
                --caret;
            }
            Check(caret >= 0 && caret <= line.size());
        } else if (u >= 0x80 && u < 0x90) {
            caret = int(line.size()) * (u - 0x80) / 15; // a click somewhere on the line
        } else if (const std::optional<QChar> accepted = HexEntry::AcceptKey(key)) {
            line.insert(caret, *accepted);
            ++caret;
        } else {
            continue; // swallowed: the line does not change
        }
        HexEntry::Reformat(line, caret);
        Check(InShape(line));
        Check(caret >= 0 && caret <= line.size());
    }
    // The line reads as its runs: pairs, and a single digit where one was deleted from a pair.
    std::vector<int> runs;
    for (const QString& run : line.split(u' ', Qt::SkipEmptyParts))
        runs.push_back(run.size() == 2 ? HexValue(run[0].unicode()) * 16 + HexValue(run[1].unicode())
                                       : HexValue(run[0].unicode()));
    Check(PlainHexBytes(Units(line)) == runs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const uint8_t caretByte = input.TakeByte();
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | input.TakeByte();
    const QByteArray bytes(input.RestData(), qsizetype(input.RestSize()));
    const QString text = (options & 1)
                             ? QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2)
                             : QString::fromLatin1(bytes);
    double anyDouble = 0;
    if (bytes.size() >= qsizetype(sizeof anyDouble))
        std::memcpy(&anyDouble, bytes.constData(), sizeof anyDouble);

    CheckHexToBuffer(text, caretByte);
    CheckBytesRoundTrip(bytes);
    CheckFixedHex(text, value);
    CheckLetterCode(text, value, anyDouble);
    CheckCrLf(bytes);
    CheckIpAddress(text, int(options >> 1 & 7) - 1, value);
    CheckStripToAlphaNum(text);
    CheckCharacterClasses(bytes);
    CheckAcceptKey(text);
    CheckReformat(text, int(caretByte) - 2);
    CheckTypingSession(text, caretByte);
    return 0;
}
