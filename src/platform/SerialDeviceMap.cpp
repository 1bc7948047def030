/*
 * Gives each port number a device path and keeps those paths in the settings file through IniFile.
 * PathFor returns a number's own path when it has one. Otherwise it takes the present devices from
 * the lister, puts them in order, drops the paths any number holds, and picks from what is left by
 * how many lower numbers also lack a path. Restore, SetPath and KeepPath mark an entry as written,
 * and Save writes only marked entries, so numbers never touched stay out of the file.
 */
#include "platform/SerialDeviceMap.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

QString Key(int comNumber)
{
    return QStringLiteral("Com") + QString::number(comNumber);
}

// Sort group: ttyUSB names 0, ttyACM names 1, anything else 2. Only the file name counts, not the
// directory.
int Group(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.startsWith(QStringLiteral("ttyUSB")))
        return 0;
    if (name.startsWith(QStringLiteral("ttyACM")))
        return 1;
    return 2;
}

// Natural order: runs of digits compare by their value, so ttyUSB2 comes before ttyUSB10.
bool NaturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            const qulonglong numberA = a.mid(i, endA - i).toULongLong();
            const qulonglong numberB = b.mid(j, endB - j).toULongLong();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // The strings matched as far as the shorter one went, so the one with less left over sorts
    // first. For example, "ttyS" comes before "ttyS1".
    return a.size() - i < b.size() - j;
}

} // namespace

SerialDeviceMap::SerialDeviceMap(DeviceLister lister) : m_lister(std::move(lister))
{
    if (!m_lister)
        m_lister = &SerialDeviceMap::PresentDevices;
}

QString SerialDeviceMap::PathFor(int comNumber) const
{
    if (!InRange(comNumber))
        return {};
    if (!At(comNumber).path.isEmpty())
        return At(comNumber).path;
    // The numbers without a path of their own share out the present devices that nobody holds, in order.
    QStringList free = OrderDevices(m_lister());
    for (const Entry& entry : m_entries)
        free.removeAll(entry.path);
    // Rank is the count of lower numbers without a path. For example, suppose Com1 holds
    // /dev/ttyUSB1 and the present devices are ttyUSB0, ttyUSB1 and ttyACM0. Then free is ttyUSB0,
    // ttyACM0. Com2 has rank 0 and gets ttyUSB0, and Com3 has rank 1 and gets ttyACM0.
    int rank = 0;
    for (int number = 1; number < comNumber; ++number) {
        if (At(number).path.isEmpty())
            ++rank;
    }
    if (rank < free.size())
        return free[rank];
#ifdef Q_OS_WIN
    return QStringLiteral("COM") + QString::number(comNumber);
#else
    return QStringLiteral("/dev/ttyS") + QString::number(comNumber - 1);
#endif
}

void SerialDeviceMap::SetPath(int comNumber, const QString& path)
{
    if (!InRange(comNumber))
        return;
    At(comNumber) = Entry{path.trimmed(), true};
}

void SerialDeviceMap::KeepPath(int comNumber, const QString& path)
{
    if (InRange(comNumber) && !path.isEmpty())
        At(comNumber) = Entry{path, true};
}

bool SerialDeviceMap::HasOwnPath(int comNumber) const
{
    return InRange(comNumber) && !At(comNumber).path.isEmpty();
}

void SerialDeviceMap::Restore(const QString& fileName)
{
    for (int number = 1; number <= MaxComNumber; ++number) {
        const std::optional<QString> stored = IniFile::Read(fileName, Section, Key(number));
        // A key missing from the file leaves the entry empty and unwritten. A key that is present,
        // even an empty one, is marked written, so Save writes it back.
        At(number) = Entry{stored ? stored->trimmed() : QString(), stored.has_value()};
    }
}

void SerialDeviceMap::Save(const QString& fileName) const
{
    for (int number = 1; number <= MaxComNumber; ++number) {
        const Entry& entry = At(number);
        if (entry.written)
            IniFile::Write(fileName, Section, Key(number), entry.path);
    }
}

QStringList SerialDeviceMap::PresentDevices()
{
    QStringList paths;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        paths << info.systemLocation();
    // Adapters the system's port list leaves out (no udev here, say) are still found by name.
    const QStringList names = QDir(QStringLiteral("/dev"))
                                  .entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                             QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = QStringLiteral("/dev/") + name;
        if (!paths.contains(path))
            paths << path;
    }
    // OrderDevices also removes any duplicates the two sources leave.
    return OrderDevices(paths);
}

QStringList SerialDeviceMap::OrderDevices(QStringList paths)
{
    paths.removeDuplicates();
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int groupA = Group(a), groupB = Group(b);
        if (groupA != groupB)
            return groupA < groupB;
        return NaturalLess(a, b);
    });
    return paths;
}
