// Reading and writing a port object's section of the settings file. Keys are read and written in one
// fixed order; the network keys (except "Use TCP/IP Port") only in full-feature mode, so a file keeps
// whatever it stored for them otherwise.
#include "comm/classComm.h"

#include "app/IniAccess.h"

void classComm::RestoreClassParameters(const QString& fileName, const QString& sectionName)
{
    const QString& f = fileName;
    const QString& s = sectionName;
    RestoreIniValue(f, s, QStringLiteral("Comm Port"), commPortNumber);
    RestoreIniValue(f, s, QStringLiteral("Baud Rate"), baudRate);
    RestoreIniValue(f, s, QStringLiteral("Data Bits"), dataBits);
    RestoreIniValue(f, s, QStringLiteral("Stop Bits"), stopBits);
    // Only the first letter counts, in lower case: a stored "None" reads as "n".
    parityStr = ReadIniValue(f, s, QStringLiteral("Parity"), parityStr).left(1).toLower();
    RestoreIniValue(f, s, QStringLiteral("DTR Enabled"), dtrEnabled);
    RestoreIniValue(f, s, QStringLiteral("Mode Value"), txModeValue);
    RestoreIniValue(f, s, QStringLiteral("Ignore DCD"), ignoreDcd);
    RestoreIniValue(f, s, QStringLiteral("DCD Timeout"), dcdTimeout);
    RestoreIniValue(f, s, QStringLiteral("Sync Char"), syncChar);
    RestoreIniValue(f, s, QStringLiteral("Esc Char"), escChar);
    RestoreIniValue(f, s, QStringLiteral("CTS Timeout"), ctsTimeout);
    if (fullFeatureMode) {
        RestoreIniValue(f, s, QStringLiteral("IP Response Interval"), ipResponseInterval);
        if (ipResponseInterval < 1000)
            ipResponseInterval = 1000;
        RestoreIniValue(f, s, QStringLiteral("DMP Baud Rate"), dmpBaudRate);
        RestoreIniValue(f, s, QStringLiteral("Remote Host"), savedTcpRemoteHost);
        RestoreIniValue(f, s, QStringLiteral("Remote Port"), savedTcpRemotePort);
        RestoreIniValue(f, s, QStringLiteral("Local Port"), savedTcpLocalPort);
        // The stored host and ports are where both transports start from.
        workingTcpRemoteHost = savedUdpRemoteHost = workingUdpRemoteHost = savedTcpRemoteHost;
        workingTcpRemotePort = savedUdpRemotePort = workingUdpRemotePort = savedTcpRemotePort;
        workingTcpLocalPort = savedUdpLocalPort = workingUdpLocalPort = savedTcpLocalPort;
    }
    RestoreIniValue(f, s, QStringLiteral("Use TCP/IP Port"), useTcpIpPort);
    workingUseTcpIpPort = useTcpIpPort;
    if (fullFeatureMode) {
        RestoreIniValue(f, s, QStringLiteral("Use OIP Port"), useOipPort);
        RestoreIniValue(f, s, QStringLiteral("Use UDP/IP Port"), useUdpIpPort);
        workingUseOipPort = useOipPort;
        workingUseUdpIpPort = useUdpIpPort;
    }
}

void classComm::SaveClassParameters(const QString& fileName, const QString& sectionName) const
{
    const QString& f = fileName;
    const QString& s = sectionName;
    WriteIniValue(f, s, QStringLiteral("Comm Port"), commPortNumber);
    WriteIniValue(f, s, QStringLiteral("Baud Rate"), baudRate);
    WriteIniValue(f, s, QStringLiteral("Data Bits"), dataBits);
    WriteIniValue(f, s, QStringLiteral("Stop Bits"), stopBits);
    WriteIniValue(f, s, QStringLiteral("Parity"), parityStr);
    WriteIniValue(f, s, QStringLiteral("DTR Enabled"), dtrEnabled);
    WriteIniValue(f, s, QStringLiteral("Mode Value"), txModeValue);
    WriteIniValue(f, s, QStringLiteral("Ignore DCD"), ignoreDcd);
    WriteIniValue(f, s, QStringLiteral("DCD Timeout"), dcdTimeout);
    WriteIniValue(f, s, QStringLiteral("Sync Char"), syncChar);
    WriteIniValue(f, s, QStringLiteral("Esc Char"), escChar);
    WriteIniValue(f, s, QStringLiteral("CTS Timeout"), ctsTimeout);
    if (fullFeatureMode) {
        WriteIniValue(f, s, QStringLiteral("IP Response Interval"), ipResponseInterval);
        WriteIniValue(f, s, QStringLiteral("DMP Baud Rate"), dmpBaudRate);
        WriteIniValue(f, s, QStringLiteral("Remote Host"), savedTcpRemoteHost);
        WriteIniValue(f, s, QStringLiteral("Remote Port"), savedTcpRemotePort);
        WriteIniValue(f, s, QStringLiteral("Local Port"), savedTcpLocalPort);
    }
    WriteIniValue(f, s, QStringLiteral("Use TCP/IP Port"), useTcpIpPort);
    if (fullFeatureMode) {
        WriteIniValue(f, s, QStringLiteral("Use OIP Port"), useOipPort);
        WriteIniValue(f, s, QStringLiteral("Use UDP/IP Port"), useUdpIpPort);
    }
}
