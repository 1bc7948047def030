// The port object's settings: its section of the settings file, and new settings from the dialog.
#include "comm/classComm.h"

void classComm::RestoreClassParameters(const QString& fileName, const QString& sectionName)
{
    configured.Restore(fileName, sectionName, fullFeatureMode);
    workingUseTcpIpPort = configured.useTcpIpPort;
    if (!fullFeatureMode)
        return;
    // The stored host and ports are where both transports start from.
    workingTcpRemoteHost = workingUdpRemoteHost = configured.tcp.remoteHost;
    workingTcpRemotePort = workingUdpRemotePort = configured.tcp.remotePort;
    workingTcpLocalPort = workingUdpLocalPort = configured.tcp.localPort;
    workingUseOipPort = configured.useOipPort;
    workingUseUdpIpPort = configured.useUdpIpPort;
}

void classComm::SaveClassParameters(const QString& fileName, const QString& sectionName) const
{
    configured.Save(fileName, sectionName, fullFeatureMode);
}

void classComm::ApplyConfiguredSettings(const PortSettings& settings)
{
    configured = settings;
    configured.parityStr = PortSettings::NormalParity(configured.parityStr);
    configured.ipResponseInterval = PortSettings::NormalIpResponseInterval(configured.ipResponseInterval);
    // Each restore makes its working choice, host and ports those just configured.
    RestoreTcpUseIpPort();
    RestoreTcpUseOipPort();
    RestoreUdpUseIpPort();
    emit TransportChanged();
    emit SettingsApplied();
}
