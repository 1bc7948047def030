// The settings value conversions on what a settings file holds, and the values the program writes.
//
// Input: options, eight bytes of a number, then the bytes of a stored value (written after "Key=").
//   options bit 0: the stored value is absent (the key is not in the file).
// Properties:
//   - ReadIniValue gives the stored value cut at a NUL and to 1023 characters (never half a character),
//     or the default's text when the key is absent; with a numeric default, that text through the numeric
//     filter, which keeps exactly the letters, digits, "." and "-";
//   - IniToDouble, IniToInteger and IniToBool agree with a plain reading of plain decimal text (strtod in
//     the C locale; nothing for what overflows or underflows to nothing; rounding half to even, the type's
//     range);
//   - every number and Boolean the program writes restores to exactly the same value through the file,
//     and so does a field whose key is absent; NaN and the infinities do not restore and leave the field.
#include "FuzzInput.h"

#include "core/IniAccess.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// One file name for every input, so that the reader's cache keeps one entry (a new entry per input would
// look like a leak to the fuzzer, which then checks for leaks after every input). Each input's file is a
// new one (removed first), and the reader tells files apart by their identity on disk.
QString FilePath()
{
    static const QString path =
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/otf-fuzz-inivalues-%1.ini").arg(::getpid());
    return path;
}

struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

const QString Section = QStringLiteral("Values");
const QString Key = QStringLiteral("Stored");

// --- Reading
// ------------------------------------------------------------------------------------------------

QString PlainCut(QString text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    if (text.size() > 1023)
        text.truncate(text.at(1022).isHighSurrogate() ? 1022 : 1023);
    return text;
}

QString PlainFilter(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'.' ||
            u == u'-')
            kept += c;
    }
    return kept;
}

std::optional<double> PlainDouble(const QString& text)
{
    static const QRegularExpression plainDecimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!plainDecimal.match(trimmed).hasMatch())
        return std::nullopt;
    const QByteArray ascii = trimmed.toLatin1();
    const double value = std::strtod(ascii.constData(), nullptr);
    // Out of the type's range: too large, or so small that nothing of it is left.
    const bool anyDigit = ascii.contains('1') || ascii.contains('2') || ascii.contains('3') ||
                          ascii.contains('4') || ascii.contains('5') || ascii.contains('6') ||
                          ascii.contains('7') || ascii.contains('8') || ascii.contains('9');
    if (std::isinf(value) || (value == 0 && anyDigit))
        return std::nullopt;
    return value;
}

template <typename T> std::optional<T> PlainInteger(const QString& text)
{
    const std::optional<double> value = PlainDouble(text);
    if (!value)
        return std::nullopt;
    const double rounded = std::nearbyint(*value);
    const long double low = std::numeric_limits<T>::min();
    const long double high = static_cast<long double>(std::numeric_limits<T>::max()) + 1;
    if (rounded < low || rounded >= high)
        return std::nullopt;
    return static_cast<T>(rounded);
}

std::optional<bool> PlainBool(const QString& text)
{
    // The words in any mix of ASCII letter case.
    QString word = text.trimmed();
    for (QChar& c : word) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    if (word == QLatin1String("true"))
        return true;
    if (word == QLatin1String("false"))
        return false;
    const std::optional<double> value = PlainDouble(word);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

bool SameDouble(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

void CheckConversions(const QString& text)
{
    const std::optional<double> plain = PlainDouble(text);
    const std::optional<double> value = IniToDouble(text);
    Check(plain.has_value() == value.has_value() && (!plain || SameDouble(*plain, *value)));
    Check(IniToInteger<qint16>(text) == PlainInteger<qint16>(text));
    Check(IniToInteger<qint32>(text) == PlainInteger<qint32>(text));
    Check(IniToInteger<qint64>(text) == PlainInteger<qint64>(text));
    Check(IniToInteger<quint8>(text) == PlainInteger<quint8>(text));
    Check(IniToBool(text) == PlainBool(text));
}

void CheckReading(const QString& path, bool present, double number)
{
    const std::optional<QString> stored = IniFile::Read(path, Section, Key);
    Check(stored.has_value() == present);
    const QString text = ReadIniValue(path, Section, Key, QStringLiteral("default text"));
    Check(text == (stored ? PlainCut(*stored) : QStringLiteral("default text")));
    const QString numeric = ReadIniValue(path, Section, Key, number);
    Check(numeric == (stored ? PlainFilter(PlainCut(*stored)) : StripToAlphaNum(IniText(number))));
    Check(ReadIniValue(path, Section, Key, qint16(-7)) ==
          (stored ? numeric : QStringLiteral("-7"))); // every numeric default goes through the one filter
    Check(StripToAlphaNum(numeric) == numeric);
    CheckConversions(text);
    CheckConversions(numeric);
}

// --- Writing and restoring
// ----------------------------------------------------------------------------------

template <typename T> bool Same(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    else
        return a == b;
}

// value, written under key (as closing does, in a batch), is restored into a field that held other; with the
// key absent, a field that holds value keeps it.
template <typename T> void CheckRoundTrip(const QString& path, const QString& key, T value, T other)
{
    T field = other;
    const bool restored = RestoreIniValue(path, Section, key, field);
    bool finite = true;
    if constexpr (std::is_floating_point_v<T>)
        finite = std::isfinite(value);
    Check(restored == finite);
    Check(Same(field, finite ? value : other));

    field = value;
    Check(RestoreIniValue(path, Section, key + QStringLiteral(" Absent"), field) == finite);
    Check(Same(field, value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    uint8_t raw[8];
    for (uint8_t& byte : raw)
        byte = input.TakeByte();
    double number = 0;
    float single = 0;
    qint64 wide = 0;
    std::memcpy(&number, raw, sizeof number);
    std::memcpy(&single, raw, sizeof single);
    std::memcpy(&wide, raw, sizeof wide);

    const QString path = FilePath();
    const RemoveOnExit cleanup{path};
    QFile::remove(path);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write("; values\r\n[" + Section.toLatin1() + "]\r\n");
        if (!(options & 1)) {
            file.write(Key.toLatin1() + '=');
            file.write(input.RestData(), qint64(input.RestSize()));
            file.write("\r\n");
        }
    }

    std::fesetround(FE_TONEAREST);
    CheckReading(path, !(options & 1), number);

    // Integers travel through a double; the widest the program keeps are 32 bits, and 64-bit ones hold
    // within the range a double holds exactly.
    const qint64 exact = wide >> 11;
    const bool flag = (raw[0] & 1) != 0;
    {
        IniFile::WriteBatch closing;
        WriteIniValue(path, Section, QStringLiteral("Double"), number);
        WriteIniValue(path, Section, QStringLiteral("Single"), single);
        WriteIniValue(path, Section, QStringLiteral("Int16"), qint16(wide));
        WriteIniValue(path, Section, QStringLiteral("Int32"), qint32(wide));
        WriteIniValue(path, Section, QStringLiteral("Int64"), exact);
        WriteIniValue(path, Section, QStringLiteral("Boolean"), flag);
    }
    CheckRoundTrip(path, QStringLiteral("Double"), number, 0.25);
    CheckRoundTrip(path, QStringLiteral("Single"), single, 0.25f);
    CheckRoundTrip(path, QStringLiteral("Int16"), qint16(wide), qint16(12345));
    CheckRoundTrip(path, QStringLiteral("Int32"), qint32(wide), qint32(-123456));
    CheckRoundTrip(path, QStringLiteral("Int64"), exact, qint64(1) << 40);
    CheckRoundTrip(path, QStringLiteral("Boolean"), flag, !flag);
    return 0;
}
