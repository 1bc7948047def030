#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

// Which device each stored port number "Com1" to "Com32" opens: a path such as /dev/ttyUSB0, /dev/ttyACM0,
// /dev/ttyS0 or a pty. Kept in the settings file, section "Serial Devices", keys "Com1" to "Com32".
//
// A number with no path of its own takes, in order, the devices present that no other number holds (USB
// adapters first, then ACM, then the rest), and past them /dev/ttyS<N-1>. Saving writes the numbers given a
// path explicitly and those a port opened, so a mapping that worked stays put when another adapter is
// plugged in later.
class SerialDeviceMap
{
public:
    static constexpr int MaxComNumber = 32;
    static inline const QString Section = QStringLiteral("Serial Devices");
    using DeviceLister = std::function<QStringList()>;

    // lister: the devices present, in any order (tests give their own list); PresentDevices by default.
    explicit SerialDeviceMap(DeviceLister lister = {});

    // The device of comNumber (1 to 32); an empty text for a number out of range.
    QString PathFor(int comNumber) const;
    // An empty path forgets the number's own path: it takes its default again.
    void SetPath(int comNumber, const QString& path);
    // Holds the path that comNumber opened, so that saving keeps it.
    void KeepPath(int comNumber, const QString& path);
    // Whether comNumber has a path of its own (set, restored or kept).
    bool HasOwnPath(int comNumber) const;

    void Restore(const QString& fileName);
    void Save(const QString& fileName) const;

    // The serial devices on this system, USB first, then ACM, then the others, each group in natural
    // order (ttyUSB2 before ttyUSB10).
    static QStringList PresentDevices();
    // The ordering that PresentDevices applies.
    static QStringList OrderDevices(QStringList paths);

private:
    struct Entry
    {
        QString path;         // empty: the default
        bool written = false; // saving writes it (an emptied one too, so that the file forgets it)
    };
    bool InRange(int comNumber) const { return comNumber >= 1 && comNumber <= MaxComNumber; }
    Entry& At(int comNumber) { return m_entries[static_cast<size_t>(comNumber - 1)]; }
    const Entry& At(int comNumber) const { return m_entries[static_cast<size_t>(comNumber - 1)]; }

    DeviceLister m_lister;
    std::array<Entry, MaxComNumber> m_entries{};
};
