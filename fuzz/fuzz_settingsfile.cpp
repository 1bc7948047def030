// The settings file reader and writer on arbitrary file contents: reading never fails, and a write of one
// key reads back as written while every other key reads as before.
#include "FuzzInput.h"

#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

namespace {

// A new file name for every input: the reader caches files by their identity on disk, and a file
// rewritten in place within one clock tick would look unchanged.
QString FilePath()
{
    static const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static quint64 counter = 0;
    return folder + QStringLiteral("/otf-fuzz-settings-%1-%2.ini").arg(::getpid()).arg(++counter);
}

// Removes the input's file however the check ends.
struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

// A short name or value drawn from the input: printable text with a few awkward characters in the mix,
// among them some beyond ASCII and a byte order mark.
QString TakeText(FuzzInput& input, int maxLength)
{
    static const QString alphabet = QStringLiteral("abcAB C=;[]#\"' \t1.-\u00f6\u2713\ufeff");
    const int length = input.TakeByte() % (maxLength + 1);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(input.TakeByte() % alphabet.size()));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString section = TakeText(input, 6);
    const QString key = TakeText(input, 6);
    const QString value = TakeText(input, 12);
    QStringList otherKeys;
    for (int i = 0; i < 3; ++i)
        otherKeys << TakeText(input, 4);
    const QString path = FilePath();
    const RemoveOnExit cleanup{path};
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(input.RestData(), static_cast<qint64>(input.RestSize()));
    }

    QList<std::optional<QString>> before;
    for (const QString& other : otherKeys)
        before << IniFile::Read(path, section, other);
    if (!IniFile::Write(path, section, key, value))
        return 0; // an unusable name is refused; nothing to check
    const std::optional<QString> readBack = IniFile::Read(path, section, key);
    // What was written reads back; values are stored so that even blanks at their ends survive.
    if (!readBack || *readBack != value)
        __builtin_trap();
    for (int i = 0; i < otherKeys.size(); ++i) {
        if (otherKeys[i].trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            continue;
        if (IniFile::Read(path, section, otherKeys[i]) != before[i])
            __builtin_trap();
    }
    return 0;
}
