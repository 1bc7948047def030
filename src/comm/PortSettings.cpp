// One table of a port's settings keys, read and written in one place and in one order.
#include "comm/PortSettings.h"

#include "core/IniAccess.h"

#include <array>
#include <variant>

namespace {

// One table row: the key text, whether it is a network key, and a pointer to the member it fills,
// either in PortSettings or in the tcp endpoint.
struct SettingKey
{
    const char* key;
    bool networkKey; // read and written only in full-feature mode
    // Each alternative is a member type used in the table; std::visit picks the matching FieldOf
    // overload, so the ini call gets a reference of that member's own type.
    std::variant<qint16 PortSettings::*, qint32 PortSettings::*, double PortSettings::*, bool PortSettings::*,
                 QString PortSettings::*, QString NetworkEndpoint::*, qint32 NetworkEndpoint::*>
        field;
};

// The TCP endpoint's keys are "Remote Host", "Remote Port" and "Local Port"; the UDP endpoint starts from
// them when read (see Restore).
const std::array<SettingKey, 20> Keys = {{
    {"Comm Port", false, &PortSettings::commPortNumber},
    {"Baud Rate", false, &PortSettings::baudRate},
    {"Data Bits", false, &PortSettings::dataBits},
    {"Stop Bits", false, &PortSettings::stopBits},
    {"Parity", false, &PortSettings::parityStr},
    {"DTR Enabled", false, &PortSettings::dtrEnabled},
    {"Mode Value", false, &PortSettings::txModeValue},
    {"Ignore DCD", false, &PortSettings::ignoreDcd},
    {"DCD Timeout", false, &PortSettings::dcdTimeout},
    {"Sync Char", false, &PortSettings::syncChar},
    {"Esc Char", false, &PortSettings::escChar},
    {"CTS Timeout", false, &PortSettings::ctsTimeout},
    {"IP Response Interval", true, &PortSettings::ipResponseInterval},
    {"DMP Baud Rate", true, &PortSettings::dmpBaudRate},
    {"Remote Host", true, &NetworkEndpoint::remoteHost},
    {"Remote Port", true, &NetworkEndpoint::remotePort},
    {"Local Port", true, &NetworkEndpoint::localPort},
    {"Use TCP/IP Port", false, &PortSettings::useTcpIpPort},
    {"Use OIP Port", true, &PortSettings::useOipPort},
    {"Use UDP/IP Port", true, &PortSettings::useUdpIpPort},
}};

template <typename Field> auto& FieldOf(PortSettings& settings, Field PortSettings::*member)
{
    return settings.*member;
}
// Endpoint pointers always resolve against tcp, because the table has no udp rows; udp gets its
// values only from the copy at the end of Restore.
template <typename Field> auto& FieldOf(PortSettings& settings, Field NetworkEndpoint::*member)
{
    return settings.tcp.*member;
}
template <typename Field> const auto& FieldOf(const PortSettings& settings, Field PortSettings::*member)
{
    return settings.*member;
}
template <typename Field> const auto& FieldOf(const PortSettings& settings, Field NetworkEndpoint::*member)
{
    return settings.tcp.*member;
}

} // namespace

PortSettings PortSettings::SerialDefaults(qint16 portNumber)
{
    PortSettings settings;
    settings.commPortNumber = portNumber;
    settings.baudRate = 9600;
    settings.dataBits = 8;
    settings.stopBits = 1;
    settings.parityStr = QStringLiteral("n");
    settings.dtrEnabled = false;
    settings.txModeValue = 1;
    settings.ignoreDcd = true;
    settings.dcdTimeout = 1.0;
    settings.syncChar = 186;
    settings.escChar = 218;
    settings.ctsTimeout = 1.0;
    settings.ipResponseInterval = MinIpResponseIntervalMs;
    settings.dmpBaudRate = 9600;
    return settings;
}

void PortSettings::Restore(const QString& fileName, const QString& sectionName, bool fullFeatureMode)
{
    // Rows are visited in table order, and Save walks the same order. Network rows are skipped
    // unless in full-feature mode, so their fields keep their current values.
    for (const SettingKey& key : Keys) {
        if (key.networkKey && !fullFeatureMode)
            continue;
        const QString name = QString::fromLatin1(key.key);
        std::visit([&](auto member) { RestoreIniValue(fileName, sectionName, name, FieldOf(*this, member)); },
                   key.field);
    }
    // Parity is normalised in both modes, so "None" read from the file becomes "n"; an empty value
    // stays empty.
    parityStr = NormalParity(parityStr);
    if (!fullFeatureMode)
        return;
    // Only in full-feature mode, where the key was read: a stored 250 becomes 1000, and 1500 stays
    // 1500.
    ipResponseInterval = NormalIpResponseInterval(ipResponseInterval);
    // One host and one pair of ports are stored; both transports start from them.
    udp = tcp;
}

void PortSettings::Save(const QString& fileName, const QString& sectionName, bool fullFeatureMode) const
{
    // Writes the same rows Restore reads. Only the tcp endpoint is written; udp is not stored
    // separately.
    for (const SettingKey& key : Keys) {
        if (key.networkKey && !fullFeatureMode)
            continue;
        const QString name = QString::fromLatin1(key.key);
        std::visit([&](auto member) { WriteIniValue(fileName, sectionName, name, FieldOf(*this, member)); },
                   key.field);
    }
}
