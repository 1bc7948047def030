// Reading and writing a port object's section of the settings file. Keys are read and written in one
// fixed order; the network keys (except "Use TCP/IP Port") only in full-feature mode, so a file keeps
// whatever it stored for them otherwise.
#include "comm/classComm.h"

#include "core/IniAccess.h"

#include <array>
#include <variant>

struct classComm::SettingKey
{
    const char* key;
    bool networkKey; // read and written only in full-feature mode
    std::variant<qint16 classComm::*, qint32 classComm::*, double classComm::*, bool classComm::*,
                 QString classComm::*>
        field;
};

const classComm::SettingKey* classComm::SettingKeys(size_t& count)
{
    static const std::array<SettingKey, 20> keys = {{
        {"Comm Port", false, &classComm::commPortNumber},
        {"Baud Rate", false, &classComm::baudRate},
        {"Data Bits", false, &classComm::dataBits},
        {"Stop Bits", false, &classComm::stopBits},
        {"Parity", false, &classComm::parityStr},
        {"DTR Enabled", false, &classComm::dtrEnabled},
        {"Mode Value", false, &classComm::txModeValue},
        {"Ignore DCD", false, &classComm::ignoreDcd},
        {"DCD Timeout", false, &classComm::dcdTimeout},
        {"Sync Char", false, &classComm::syncChar},
        {"Esc Char", false, &classComm::escChar},
        {"CTS Timeout", false, &classComm::ctsTimeout},
        {"IP Response Interval", true, &classComm::ipResponseInterval},
        {"DMP Baud Rate", true, &classComm::dmpBaudRate},
        {"Remote Host", true, &classComm::savedTcpRemoteHost},
        {"Remote Port", true, &classComm::savedTcpRemotePort},
        {"Local Port", true, &classComm::savedTcpLocalPort},
        {"Use TCP/IP Port", false, &classComm::useTcpIpPort},
        {"Use OIP Port", true, &classComm::useOipPort},
        {"Use UDP/IP Port", true, &classComm::useUdpIpPort},
    }};
    count = keys.size();
    return keys.data();
}

void classComm::RestoreClassParameters(const QString& fileName, const QString& sectionName)
{
    size_t count = 0;
    const SettingKey* keys = SettingKeys(count);
    for (size_t i = 0; i < count; ++i) {
        if (keys[i].networkKey && !fullFeatureMode)
            continue;
        const QString key = QString::fromLatin1(keys[i].key);
        std::visit([&](auto member) { RestoreIniValue(fileName, sectionName, key, this->*member); },
                   keys[i].field);
    }
    // Only the first letter of the parity counts, in lower case: a stored "None" reads as "n".
    parityStr = parityStr.left(1).toLower();
    workingUseTcpIpPort = useTcpIpPort;
    if (!fullFeatureMode)
        return;
    if (ipResponseInterval < 1000)
        ipResponseInterval = 1000;
    // The stored host and ports are where both transports start from.
    workingTcpRemoteHost = savedUdpRemoteHost = workingUdpRemoteHost = savedTcpRemoteHost;
    workingTcpRemotePort = savedUdpRemotePort = workingUdpRemotePort = savedTcpRemotePort;
    workingTcpLocalPort = savedUdpLocalPort = workingUdpLocalPort = savedTcpLocalPort;
    workingUseOipPort = useOipPort;
    workingUseUdpIpPort = useUdpIpPort;
}

void classComm::SaveClassParameters(const QString& fileName, const QString& sectionName) const
{
    size_t count = 0;
    const SettingKey* keys = SettingKeys(count);
    for (size_t i = 0; i < count; ++i) {
        if (keys[i].networkKey && !fullFeatureMode)
            continue;
        const QString key = QString::fromLatin1(keys[i].key);
        std::visit([&](auto member) { WriteIniValue(fileName, sectionName, key, this->*member); },
                   keys[i].field);
    }
}
