#pragma once

#include <QString>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

class Prompter;

// Settings access in the form every window and port object uses. Numbers are written and read with a
// decimal point whatever the locale; Booleans are the words True and False.

// Keeps letters, digits, the decimal point and the minus sign ("COM 1:" gives "COM1", "1.5 s" gives "1.5s").
QString StripToAlphaNum(const QString& text);

// The settings file in use: OrbexToolsField.ini beside the program, or in the user's configuration folder
// when the program's folder is not writable. Worked out anew at each call.
QString GetIniFileName();
// Text before the last path separator; the program's folder when there is none.
QString GetPathOfFile(const QString& path);
// Text after the last path separator; the whole path when there is none.
QString GetNameOfFile(const QString& path);

// Text form of a value as the settings file stores it: shortest decimal text for numbers (a float in its
// shortest single-precision form), True/False for Booleans, texts as they are.
QString IniText(const QString& value);
QString IniText(const char* value);
QString IniText(bool value);
QString IniText(float value);
QString IniText(double value);
template <std::integral T>
requires(!std::same_as<T, bool>) QString IniText(T value)
{
    return QString::number(value);
}

// The stored value (cut to 1023 characters, and at a NUL), or the default in text form when the key or the
// file is absent. With a numeric default the text goes through StripToAlphaNum.
QString ReadIniValueText(const QString& fileName, const QString& sectionName, const QString& keyName,
                         const QString& defaultText, bool numericDefault);

template <typename T>
QString ReadIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     const T& defaultValue)
{
    constexpr bool numeric = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
    return ReadIniValueText(fileName, sectionName, keyName, IniText(defaultValue), numeric);
}

// True when the value was stored. The file and the section are created when missing.
bool WriteIniValueText(const QString& fileName, const QString& sectionName, const QString& keyName,
                       const QString& text);
template <typename T>
bool WriteIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                   const T& value)
{
    return WriteIniValueText(fileName, sectionName, keyName, IniText(value));
}

// Settings that do not reach the file are told to the user through prompter, naming the file and the
// reason: once per run (closing writes hundreds of keys, and one failed file fails them all), counted from
// this call. nullptr tells nobody (the prompter is going away).
void TellIniFailuresTo(Prompter* prompter);

// Conversions of a stored text to a field's type; nothing when the text does not convert (letters for a
// number, a number out of the type's range). Integers round half to even, as the classic conversions do.
std::optional<bool> IniToBool(const QString& text);
std::optional<double> IniToDouble(const QString& text);
template <std::integral T> std::optional<T> IniToInteger(const QString& text)
{
    const std::optional<double> value = IniToDouble(text);
    if (!value)
        return std::nullopt;
    const double rounded = std::nearbyint(*value); // the default rounding mode rounds half to even
    // max + 1 is a power of two, which a double holds exactly; "max" itself does not for 64-bit types (it
    // rounds up to that power), and a ">" test against it would let through a value that overflows the cast.
    if (rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
        rounded >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
        return std::nullopt;
    return static_cast<T>(rounded);
}

// The restore convention: reads the key with the field's current value as the default and stores the
// result in the field only when it converts, so an absent key or a bad value leaves the field unchanged.
bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     bool& field);
bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     QString& field);
bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     double& field);
bool RestoreIniValue(const QString& fileName, const QString& sectionName, const QString& keyName,
                     float& field);
template <std::integral T>
requires(!std::same_as<T, bool>) bool RestoreIniValue(const QString& fileName, const QString& sectionName,
                                                      const QString& keyName, T& field)
{
    const std::optional<T> value = IniToInteger<T>(ReadIniValue(fileName, sectionName, keyName, field));
    if (value)
        field = *value;
    return value.has_value();
}
