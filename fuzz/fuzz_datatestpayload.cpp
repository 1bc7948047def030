// The data test's list of variable packet sizes, as typed and as the settings file keeps it.
//
// Input: options, then the text of the list.
//   options bit 0: the text is UTF-16 (pairs of bytes, any code unit) instead of Latin-1.
// Properties:
//   - ParseSizes gives one size per line (lines end at CR LF, LF or CR; an empty text gives none), each the
//     decimal number (digits of any script) at the start of its line after blanks, kept to 0-32767, and 0
//     where a line does not start with one (a plain reading);
//   - a list saved into a settings file as the window saves it (lines joined by ", ") and loaded back gives
//     the same sizes, for lines that hold no ", " of their own;
//   - the size cycle hands out the sizes in order and starts over.
#include "FuzzInput.h"

#include "core/IniAccess.h"
#include "linktest/DataTestPayload.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

QString FilePath()
{
    static const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static quint64 counter = 0;
    return folder + QStringLiteral("/otf-fuzz-datatest-%1-%2.ini").arg(::getpid()).arg(++counter);
}

struct RemoveOnExit
{
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

QList<qint16> PlainSizes(const QString& text)
{
    QList<qint16> sizes;
    if (text.isEmpty())
        return sizes;
    QStringList lines(QString{});
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.append(QString());
        } else {
            lines.last() += text[i];
        }
    }
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        long long value = 0;
        // Decimal digits of any script count, as the list box may hold them.
        for (qsizetype i = 0; i < trimmed.size() && trimmed[i].category() == QChar::Number_DecimalDigit;
             ++i) {
            value = value * 10 + trimmed[i].digitValue();
            if (value > 32767)
                value = 32767; // stays there, however many digits follow
        }
        sizes.append(qint16(value));
    }
    return sizes;
}

void CheckParse(const QString& text)
{
    const QList<qint16> sizes = DataTestPayload::ParseSizes(text);
    Check(sizes == PlainSizes(text));
    for (const qint16 size : sizes)
        Check(size >= 0);
}

// The list as the window keeps it: saved joined by ", ", loaded and split again.
void CheckSettingsRoundTrip(const QString& typed)
{
    // What a list box holds: lines ended by LF or CR LF, no lone CR, no NUL. A line holding ", " cannot
    // come back as one line, which is the format's and not the program's doing.
    QString text = typed;
    text.remove(QChar(0));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(u'\r');
    while (text.contains(QStringLiteral(", ")))
        text.replace(QStringLiteral(", "), QStringLiteral(","));
    const QString stored = DataTestPayload::LinesToIni(text);
    if (stored.size() > 1023)
        return; // values are read back to 1023 characters
    const QString path = FilePath();
    const RemoveOnExit cleanup{path};
    const QString section = QStringLiteral("Throughput Test Window 0");
    const QString key = QStringLiteral("Variable Data Sizes");
    if (!WriteIniValue(path, section, key, stored))
        return;
    QString field;
    RestoreIniValue(path, section, key, field);
    const QString loaded = DataTestPayload::IniToLines(field);
    Check(DataTestPayload::ParseSizes(loaded) == DataTestPayload::ParseSizes(text));
}

void CheckCycle(const QList<qint16>& sizes)
{
    DataTestSizeCycle cycle;
    cycle.SetSizes(sizes);
    if (sizes.isEmpty()) {
        Check(cycle.Next(77) == 77);
        return;
    }
    for (qsizetype round = 0; round < 2; ++round) {
        for (const qint16 size : sizes)
            Check(cycle.Next(77) == size);
    }
    cycle.Reset();
    Check(cycle.Next(77) == sizes.first());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const QByteArray bytes(input.RestData(), qsizetype(input.RestSize()));
    const QString text = (options & 1)
                             ? QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2)
                             : QString::fromLatin1(bytes);
    CheckParse(text);
    CheckSettingsRoundTrip(text);
    CheckCycle(DataTestPayload::ParseSizes(text));
    return 0;
}
