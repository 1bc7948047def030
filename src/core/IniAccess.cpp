/*
 * Turns values into settings text and back, keeping the file itself behind IniFile. Writers turn a
 * value into text with IniText. Readers get text through ReadIniValueText, which cuts it short
 * and, for numeric defaults, strips it, and IniToBool and IniToDouble then parse it. The
 * RestoreIniValue overloads pass the field's own value as the default and write back only a parsed
 * result. TellIniFailuresTo installs IniFile's failure handler, and the path helpers split at the
 * last separator of any kind.
 */
#include "core/IniAccess.h"

#include "core/VersionInfo.h"

#include "platform/AppLocations.h"
#include "platform/IniFile.h"
#include "platform/Prompter.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Values are read back to at most this many characters, as the classic 1024-character buffer holds.
constexpr qsizetype MaxValueChars = 1023;

bool IsAsciiLetterOrDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Shortest text that reads back to the same value, in plain decimal notation (never an exponent, which
// the readers would take for letters) and with a decimal point whatever the locale.
template <typename F> QString ShortestDecimal(F value)
{
    char buffer[400]; // the longest fixed-notation double (the smallest subnormal) needs some 330
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars fails only when the text does not fit the buffer. In that case QString::number
    // writes max_digits10 significant digits instead.
    if (error != std::errc())
        return QString::number(double(value), 'g', std::numeric_limits<F>::max_digits10);
    return QString::fromLatin1(buffer, end - buffer);
}

qsizetype SeparatorIndex(const QString& path)
{
    // lastIndexOf gives -1 for a missing separator, so the result is -1 only when none of the
    // three occurs. For "C:\a/b.ini" the '/' wins.
    return std::max(
        {path.lastIndexOf(AppLocations::PathSeparator()), path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')});
}

} // namespace

QString StripToAlphaNum(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // The sign and point survive, so "-1.5" stays whole, but '+' and spaces go: " +1 000"
        // gives "1000".
        if (IsAsciiLetterOrDigit(c) || c == u'.' || c == u'-')
            kept.append(c);
    }
    return kept;
}

QString GetIniFileName()
{
    const QString fileName = AppLocations::ProgramBaseName() + QStringLiteral(".ini");
    const QString programFolder = AppLocations::ProgramFolder();
    if (AppLocations::IsFolderWritable(programFolder))
        return QDir(programFolder).filePath(fileName);
    const QString configFolder = AppLocations::UserConfigFolder();
    // The folder is created on demand, and the path is returned whether or not creation succeeded.
    QDir().mkpath(configFolder);
    return QDir(configFolder).filePath(fileName);
}

QString GetPathOfFile(const QString& path)
{
    const qsizetype separator = SeparatorIndex(path);
    // A separator at position 0, as in "/x.ini", gives the empty text, not the program folder.
    return separator < 0 ? AppLocations::ProgramFolder() : path.left(separator);
}

QString GetNameOfFile(const QString& path)
{
    const qsizetype separator = SeparatorIndex(path);
    // A path ending in a separator gives the empty text.
    return separator < 0 ? path : path.mid(separator + 1);
}

QString IniText(const QString& value)
{
    return value;
}

QString IniText(const char* value)
{
    return QString::fromUtf8(value);
}

QString IniText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString IniText(float value)
{
    return ShortestDecimal(value);
}

QString IniText(double value)
{
    return ShortestDecimal(value);
}

QString ReadIniValueText(const QString& fileName, const QString& sectionName, const QString& keyName,
                         const QString& defaultText, bool numericDefault)
{
    // The default is used only when Read returns no value. A key stored empty stays empty.
    QString text = IniFile::Read(fileName, sectionName, keyName).value_or(defaultText);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    if (text.size() > MaxValueChars) {
        qsizetype keep = MaxValueChars;
        // If character 1022 is a high surrogate, 1022 characters are kept rather than a broken
        // pair.
        if (text.at(keep - 1).isHighSurrogate())
            --keep; // never leave half a character
        text.truncate(keep);
    }
    return numericDefault ? StripToAlphaNum(text) : text;
}

void TellIniFailuresTo(Prompter* prompter)
{
    if (!prompter) {
        IniFile::SetFailureHandler({});
        return;
    }
    // The flag is shared by every copy of the handler. A later call installs a fresh flag, so the
    // message can show once more.
    auto told = std::make_shared<bool>(false);
    IniFile::SetFailureHandler([prompter, told](const QString& path, const QString& reason) {
        if (*told)
            return;
        *told = true; // before the box: events that run while it shows may fail to save too
        prompter->ShowExclamation(QString::fromUtf8(VersionInfo::ProductName),
                                  QStringLiteral("Could Not Save Settings to ") +
                                      QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + reason);
    });
}

bool WriteIniValueText(const QString& fileName, const QString& sectionName, const QString& keyName,
                       const QString& text)
{
    return IniFile::Write(fileName, sectionName, keyName, text);
}

std::optional<bool> IniToBool(const QString& text)
{
    const QString word = text.trimmed();
    // Comparison ignores case, so "TRUE" is true. Other texts go through the number parser: "0"
    // and "0.0" are false, "2" is true, and "yes" gives nothing.
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<double> number = IniToDouble(word);
    if (!number)
        return std::nullopt;
    return *number != 0.0;
}

std::optional<double> IniToDouble(const QString& text)
{
    // Plain decimal only: an optional sign, digits and at most one decimal point.
    const QString trimmed = text.trimmed();
    qsizetype pos = 0;
    // A sign is accepted only as the first character.
    if (pos < trimmed.size() && (trimmed.at(pos) == u'-' || trimmed.at(pos) == u'+'))
        ++pos;
    bool digits = false;
    bool point = false;
    // This rejects "1.2.3" at the second point and "1e5" at the 'e'. "." and "-" are rejected
    // because they have no digit.
    for (qsizetype i = pos; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;

    // Only ASCII is left after the checks, so the Latin-1 bytes match the text exactly.
    const QByteArray ascii = trimmed.toLatin1();
    const char* begin = ascii.constData();
    if (*begin == '+')
        ++begin; // from_chars takes no plus sign
    double value = 0;
    const auto [end, error] =
        std::from_chars(begin, ascii.constData() + ascii.size(), value, std::chars_format::fixed);
    // A value too large for a double makes from_chars report an error, so it gives nothing rather
    // than infinity.
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName, bool& field)
{
    // An absent key reads back IniText(field), which converts to the field's own value.
    const std::optional<bool> value = IniToBool(ReadIniValue(fileName, sectionName, keyName, field));
    if (value)
        field = *value;
    return value.has_value();
}

bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     QString& field)
{
    // Text needs no conversion, so this always reports success.
    field = ReadIniValue(fileName, sectionName, keyName, field);
    return true;
}

bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     double& field)
{
    const std::optional<double> value = IniToDouble(ReadIniValue(fileName, sectionName, keyName, field));
    if (value)
        field = *value;
    return value.has_value();
}

bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     float& field)
{
    const std::optional<double> value = IniToDouble(ReadIniValue(fileName, sectionName, keyName, field));
    // This rejects values beyond float's range rather than letting the cast make them infinite.
    // Values too small for float become 0 or subnormal instead.
    if (!value || std::abs(*value) > double(std::numeric_limits<float>::max()))
        return false;
    field = float(*value);
    return true;
}
