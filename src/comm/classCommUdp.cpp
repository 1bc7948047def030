// The UDP transport: one datagram socket per port object. It carries the logical port when "Use UDP/IP Port"
// is chosen and serves the windows registered for UDP data.
#include "comm/classComm.h"

#include "comm/SocketDialog.h"

#include <QPointer>

void classComm::InitUdpCtrl(PortSocket* newUdpCtrl)
{
    if (udpSocket && udpSocket != newUdpCtrl)
        udpSocket->SetListener(nullptr);
    udpSocket = newUdpCtrl;
    if (udpSocket)
        udpSocket->SetListener(&udpEvents);
    configured.udp.remoteHost = QStringLiteral("127.0.0.1");
    configured.udp.remotePort = 23;
    configured.udp.localPort = 23;
}

// Unlike the TCP set-up, host, remote port and local port are all applied together.
void classComm::SetupUdpConnection()
{
    if (!udpSocket)
        return;
    udpSocket->SetHostName(workingUdpRemoteHost);
    udpSocket->SetRemotePort(ToSocketPort(workingUdpRemotePort));
    udpSocket->SetLocalPort(ToSocketPort(workingUdpLocalPort));
}

bool classComm::OpenUdp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort)
{
    // The socket is always closed first; there is no same-settings reuse as in OpenTcp.
    if (udpSocket)
        udpSocket->Close();
    SetUdpLocalPort(tmpLocalPort);
    SetUdpHostName(tmpRemoteHost);
    SetUdpRemotePort(tmpRemotePort);
    if (udpSocket)
        udpSocket->ClearError();
    const QPointer<classComm> self(this);
    // If the dialog's window events destroy this object, false is returned without touching any
    // member.
    ShowSocketDialog(SocketDialogRequest::Udp, false, false, workingUdpRemoteHost, workingUdpRemotePort);
    if (!self)
        return false;
    const bool bound = udpSocket && udpSocket->Bind();
    // A failed Bind or a leftover error code closes the socket, always shows the message and
    // clears the error, leaving udpOpened false.
    if (!bound || udpSocket->LastErrorCode() != 0) {
        if (udpSocket)
            udpSocket->Close();
        ShowUnableToConnect();
        if (udpSocket)
            udpSocket->ClearError();
        udpOpened = false;
    } else {
        udpOpened = true;
    }
    // A network transport has no serial frame width of its own.
    workingDataBits = configured.dataBits;
    return udpOpened;
}

void classComm::CloseUdp()
{
    if (udpSocket)
        udpSocket->Close();
    // Closing always clears the flag, with or without a socket.
    udpOpened = false;
}

bool classComm::GetUdpOpened() const
{
    // The flag alone is not enough: the socket must also report itself open.
    return udpOpened && udpSocket && udpSocket->IsOpen();
}

// --- Queries and setters -----------------------------------------------------------------------------------

QString classComm::GetUdpLocalName() const
{
    return udpSocket ? udpSocket->LocalName() : QString();
}
QString classComm::GetUdpLocalAddr() const
{
    return udpSocket ? udpSocket->LocalAddress() : QString();
}
QString classComm::GetUdpPeerName() const
{
    return udpSocket ? udpSocket->PeerName() : QString();
}
QString classComm::GetUdpPeerAddr() const
{
    return udpSocket ? udpSocket->PeerAddress() : QString();
}
qint32 classComm::GetUdpPeerPort() const
{
    return udpSocket ? udpSocket->PeerPort() : 0;
}
QString classComm::GetUdpHostName() const
{
    return udpSocket ? udpSocket->HostName() : QString();
}
QString classComm::GetUdpHostAddr() const
{
    return udpSocket ? udpSocket->HostAddress() : QString();
}
qint32 classComm::GetUdpRemotePort() const
{
    return udpSocket ? udpSocket->RemotePort() : 0;
}

qint32 classComm::GetUdpLocalPort() const
{
    if (!udpSocket)
        return 0;
    const quint16 bound = udpSocket->BoundLocalPort();
    // The port actually bound wins over the set one, as for TCP.
    return bound != 0 ? bound : udpSocket->LocalPort();
}

void classComm::SetUdpLocalPort(qint32 tmpPort)
{
    workingUdpLocalPort = tmpPort;
    if (udpSocket)
        udpSocket->SetLocalPort(ToSocketPort(tmpPort));
}

void classComm::SetUdpRemotePort(qint32 tmpPort)
{
    workingUdpRemotePort = tmpPort;
    if (udpSocket)
        udpSocket->SetRemotePort(ToSocketPort(tmpPort));
}

void classComm::SetUdpHostName(const QString& tmpHost)
{
    workingUdpRemoteHost = tmpHost;
    if (udpSocket && udpSocket->HostName() != tmpHost)
        udpSocket->SetHostName(tmpHost);
}

void classComm::SetUdpHostAddr(const QString& tmpHost)
{
    workingUdpRemoteHost = tmpHost;
    // The address is compared against the socket's address rather than its name, and is passed to
    // SetHostName.
    if (udpSocket && udpSocket->HostAddress() != tmpHost)
        udpSocket->SetHostName(tmpHost);
}

// --- Overrides ---------------------------------------------------------------------------------------------

void classComm::ResetUdpWorkingHostAndPorts()
{
    workingUdpRemoteHost = configured.udp.remoteHost;
    workingUdpRemotePort = configured.udp.remotePort;
    workingUdpLocalPort = configured.udp.localPort;
}

// Uses the same checks and order as the TCP override, with one more step. After OpenCommPort,
// OpenUdp is called with the new values whether or not the port was open and whether or not the
// choice is on.
void classComm::OverrideUdpUseIpPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                                     bool newUdpUseIpPort, bool tmpOverridingPort)
{
    const bool wasOpen = GetCommPortOpen();
    if (!newUdpUseIpPort && !workingUseUdpIpPort)
        return;
    // An unchanged choice with unchanged settings returns early only while the port is open.
    if (newUdpUseIpPort == workingUseUdpIpPort && newRemoteHost == workingUdpRemoteHost &&
        newRemotePort == workingUdpRemotePort && newLocalPort == workingUdpLocalPort && wasOpen)
        return;
    SetUdpHostName(newRemoteHost);
    SetUdpRemotePort(newRemotePort);
    SetUdpLocalPort(newLocalPort);
    if (wasOpen)
        CloseCommPort();
    udpOverridingPort = tmpOverridingPort;
    workingUseUdpIpPort = newUdpUseIpPort;
    const QPointer<classComm> self(this);
    OpenCommPort(wasOpen);
    if (self)
        OpenUdp(newRemoteHost, newRemotePort, newLocalPort);
}

void classComm::RestoreUdpUseIpPort()
{
    // Reopens only when the port was open. The configured values come back through
    // ResetUdpWorkingHostAndPorts, without a separate OpenUdp.
    const bool wasOpen = GetCommPortOpen();
    if (!configured.useUdpIpPort && !workingUseUdpIpPort)
        return;
    // Nothing to do when host, flag and both ports already match the configuration.
    if (workingUdpRemoteHost == configured.udp.remoteHost && configured.useUdpIpPort == workingUseUdpIpPort &&
        workingUdpRemotePort == configured.udp.remotePort && workingUdpLocalPort == configured.udp.localPort)
        return;
    ResetUdpWorkingHostAndPorts();
    if (wasOpen)
        CloseCommPort();
    udpOverridingPort = false;
    workingUseUdpIpPort = configured.useUdpIpPort;
    if (wasOpen)
        OpenCommPort(true);
}

// --- Registration ------------------------------------------------------------------------------------------

bool classComm::RegisterForUdpData(CommObserver* Frm, RegisterOptions options)
{
    if (options.closePortFirst)
        CloseUdp();
    // Opens with the configured values only when the socket is not open yet. A destroyed object
    // gives false before the window is added.
    if (options.makeConnection && !GetUdpOpened()) {
        const QPointer<classComm> self(this);
        OpenUdp(configured.udp.remoteHost, configured.udp.remotePort, configured.udp.localPort);
        if (!self)
            return false;
    }
    observers.Add(CommEvent::UdpData, Frm);
    // True whenever the UdpData list is non-empty after the add.
    return !observers.IsEmpty(CommEvent::UdpData);
}

bool classComm::DeRegisterForUdpData(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    const bool found = observers.Remove(CommEvent::UdpData, Frm);
    // The socket closes only when asked and only when the last UdpData window has gone.
    if (lastLeaves == OnLastDeregister::Disconnect && observers.IsEmpty(CommEvent::UdpData))
        CloseUdp();
    return found;
}

void classComm::DeRegisterForAllUdp(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    DeRegisterForUdpData(Frm, lastLeaves);
}

// --- Sending -----------------------------------------------------------------------------------------------

qint32 classComm::SendStrUdp(const QByteArray& tmpStr, qint32 tmpLen)
{
    if (!GetUdpOpened())
        return 0;
    // The destination may have been changed since the socket was opened (a terminal answers its sender).
    udpSocket->SetHostName(workingUdpRemoteHost);
    udpSocket->SetRemotePort(ToSocketPort(workingUdpRemotePort));
    udpSocket->SetLocalPort(ToSocketPort(workingUdpLocalPort));
    const qint64 taken = udpSocket->Write(LeftOf(tmpStr, tmpLen));
    // A failed write gives 0; otherwise the result is the number of bytes the socket took.
    return taken < 0 ? 0 : static_cast<qint32>(taken);
}

qint32 classComm::SendBufUdp(const ByteValueArray& buffer, qint32 length)
{
    const QByteArray text = BufferText(buffer, length);
    return SendStrUdp(text, static_cast<qint32>(text.size()));
}

// --- Socket events -----------------------------------------------------------------------------------------

void classComm::UdpEvents::OnSocketDisconnected()
{
    port.CloseUdp();
}

void classComm::UdpEvents::OnSocketDataArrival()
{
    if (!port.udpSocket)
        return;
    // Every read is counted and handed on, with the sender's address and port taken from the
    // socket right after it.
    const QByteArray text = port.udpSocket->Read(MaxRxChunk);
    const QString peerAddress = port.udpSocket->PeerAddress();
    const qint32 peerPort = port.udpSocket->PeerPort();
    port.CountRxBytes(static_cast<double>(text.size()));
    const QPointer<classComm> self(&port);
    // The logical port processes the data only when it runs over UDP; the UdpData windows get it
    // either way.
    if (port.workingUseUdpIpPort)
        port.ProcessRx(text);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::UdpData,
                           [&](CommObserver& window) { window.RxUdpData(text, peerAddress, peerPort); });
}

void classComm::UdpEvents::OnSocketError(int code, const QString& description)
{
    // The error is shown and UdpData windows are told before the socket is closed and bound again.
    // A handler that destroys this object stops the rest.
    const QPointer<classComm> self(&port);
    port.ShowSocketEventError(code, description);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::UdpData, [&](CommObserver& window) {
        window.UdpLastError(static_cast<qint16>(code), description);
    });
    if (!self || !port.udpSocket)
        return;
    // The socket is bound again at once, on the same local port.
    port.udpOpened = false;
    port.udpSocket->Close();
    // A failed rebind leaves udpOpened false, shows why and clears the error.
    if (port.udpSocket->Bind()) {
        port.udpOpened = true;
    } else {
        port.ShowRelistenFailure(port.udpSocket->LastErrorDescription());
        if (self && port.udpSocket)
            port.udpSocket->ClearError();
    }
}
