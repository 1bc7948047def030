// The TCP transport: one stream socket per port object, a client or a listener that accepts one connection.
// It carries the logical port when "Use TCP/IP Port" or "Use OIP Port" is chosen, and serves the windows
// registered for TCP data and TCP connect events.
#include "comm/classComm.h"

#include "comm/SocketDialog.h"
#include "platform/Prompter.h"
#include "platform/SocketErrorCodes.h"

#include <QPointer>

namespace {
const QString SocketErrorTitle = QStringLiteral("Socket Error");
const QString CrLf = QStringLiteral("\r\n");
} // namespace

// --- Binding and set-up ------------------------------------------------------------------------------------

void classComm::InitTcpCtrl(PortSocket* newTcpCtrl)
{
    // A socket being replaced stops reporting here; rebinding the same socket skips the detach and
    // just installs the listener again below.
    if (tcpSocket && tcpSocket != newTcpCtrl)
        tcpSocket->SetListener(nullptr);
    // Any earlier connect wait ends. The refused-send flag is reset directly rather than through
    // SetTcpSendRefused, so no window is told of the change.
    EndTcpConnectWait();
    tcpSendRefused = false;
    tcpSocket = newTcpCtrl;
    if (tcpSocket)
        tcpSocket->SetListener(&tcpEvents);
    configured.tcp.remoteHost = QStringLiteral("127.0.0.1");
    configured.tcp.remotePort = 23;
    configured.tcp.localPort = 23;
}

// Pushes the working host to the socket and sets only one side's port. Connecting gives the remote
// port and leaves the local port 0 for the system to choose; listening gives the local port and a
// remote port of 0. Nothing happens without a socket.
void classComm::SetupTcpConnection(bool makingConnection)
{
    if (!tcpSocket)
        return;
    tcpSocket->SetHostName(workingTcpRemoteHost);
    if (makingConnection) {
        tcpSocket->SetRemotePort(ToSocketPort(workingTcpRemotePort));
        tcpSocket->SetLocalPort(0);
    } else {
        tcpSocket->SetRemotePort(0);
        tcpSocket->SetLocalPort(ToSocketPort(workingTcpLocalPort));
    }
}

void classComm::MakeTcpConnection(bool tmpBlocking)
{
    // Our sockets never block; the caller's wish changes nothing here.
    (void)tmpBlocking;
    SetupTcpConnection(true);
    if (!tcpSocket)
        return;
    // Connect's own result is kept in tcpConnectPending. The socket is now a client, so any
    // listening state ends.
    tcpConnectPending = tcpSocket->Connect();
    tcpListening = false;
    // Set when the connect is issued; GetTcpConnected also asks the socket.
    tcpConnected = true;
    tcpWasConnected = true;
}

bool classComm::SameTcpSettings(const QString& host, qint32 remotePort, qint32 localPort) const
{
    // OIP always talks to the fixed remote port, so the one asked for does not count.
    if (workingUseOipPort)
        return host == workingTcpRemoteHost && workingTcpRemotePort == OipRemotePort &&
               workingTcpLocalPort == localPort;
    return host == workingTcpRemoteHost && workingTcpRemotePort == remotePort &&
           workingTcpLocalPort == localPort;
}

// Only closes the socket; tcpConnected and tcpListening are left for the caller to clear. The
// refused flag is reset last, so windows are told that sends are no longer refused only once the
// socket is shut.
void classComm::CloseTcpSocket()
{
    EndTcpConnectWait();
    if (tcpSocket)
        tcpSocket->Close();
    SetTcpSendRefused(false);
}

void classComm::SetTcpSendRefused(bool refused)
{
    // Only a real change is stored and announced, so repeated calls with the same value tell no
    // window anything.
    if (tcpSendRefused == refused)
        return;
    tcpSendRefused = refused;
    // A window's handler may destroy this object. The guard keeps the second delivery, to RawData
    // windows when the logical port runs over TCP or OIP, from touching it.
    const QPointer<classComm> self(this);
    auto tell = [refused](CommObserver& window) { window.TcpSendRefused(refused); };
    observers.Deliver(CommEvent::TcpData, tell);
    if (self && (workingUseTcpIpPort || workingUseOipPort))
        observers.Deliver(CommEvent::RawData, tell);
}

bool classComm::OpenTcp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort,
                        bool showErrors)
{
    // A listener that cannot start is always reported.
    (void)showErrors;
    // A live connection is always dropped before listening; settings that differ also drop a
    // running listener.
    bool mustClose = tcpConnected;
    if (!SameTcpSettings(tmpRemoteHost, tmpRemotePort, tmpLocalPort)) {
        tcpListening = false;
        mustClose = true;
    }
    if (mustClose) {
        CloseTcpSocket();
        tcpListening = false;
        tcpConnected = false;
    }
    // Same settings and a listener still running: it is reused, and true is returned without a
    // dialog.
    if (tcpListening)
        return tcpListening;

    SetTcpHostName(tmpRemoteHost);
    SetTcpRemotePort(tmpRemotePort);
    SetTcpLocalPort(tmpLocalPort);
    if (tcpSocket)
        tcpSocket->ClearError();
    const QPointer<classComm> self(this);
    // The dialog may run window events; if this object is destroyed meanwhile, false is returned
    // without touching any member.
    ShowSocketDialog(SocketDialogRequest::Tcp, false, false, workingTcpRemoteHost, workingTcpRemotePort);
    if (!self)
        return false;
    const bool listening = tcpSocket && tcpSocket->Listen();
    tcpListening = true;
    // A failed Listen or a leftover error code both count as failure. The socket is closed, the
    // message shown and the error cleared so the next attempt starts clean, then false is
    // returned.
    if (!listening || tcpSocket->LastErrorCode() != 0) {
        CloseTcpSocket();
        ShowUnableToConnect();
        if (tcpSocket)
            tcpSocket->ClearError();
        tcpListening = false;
    }
    return tcpListening;
}

bool classComm::ConnectTcp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort,
                           bool tmpBlocking, bool showErrors)
{
    // Mirrors OpenTcp for the client side: a listener is always closed first, and differing
    // settings also forget that a connection was ever made.
    bool mustClose = tcpListening;
    if (!SameTcpSettings(tmpRemoteHost, tmpRemotePort, tmpLocalPort)) {
        tcpConnected = false;
        tcpWasConnected = false;
        mustClose = true;
    }
    if (mustClose) {
        CloseTcpSocket();
        tcpListening = false;
        tcpConnected = false;
    }
    if (tcpSocket)
        tcpSocket->ClearError();
    // Already connected with the same settings: no dialog is shown, and only the checks below
    // decide the result.
    if (!tcpConnected) {
        SetTcpHostName(tmpRemoteHost);
        // Under OIP the requested remote port is replaced by OipRemotePort, the same value
        // SameTcpSettings compares against.
        SetTcpRemotePort(workingUseOipPort ? OipRemotePort : tmpRemotePort);
        SetTcpLocalPort(tmpLocalPort);
        const QPointer<classComm> self(this);
        ShowSocketDialog(SocketDialogRequest::Tcp, tmpBlocking, true, workingTcpRemoteHost,
                         workingTcpRemotePort);
        if (!self)
            return false;
    }
    const bool errorRaised = tcpSocket && tcpSocket->LastErrorCode() != 0;
    // Success needs no error code on the socket and GetTcpConnected true. Otherwise everything is
    // closed and reset, and the message is shown only when showErrors is set.
    if (errorRaised || !GetTcpConnected()) {
        CloseTcpSocket();
        if (showErrors)
            ShowUnableToConnect();
        if (tcpSocket)
            tcpSocket->ClearError();
        // Whatever the error event started (a listener) went with the close.
        tcpListening = false;
        tcpConnected = false;
    }
    return tcpConnected;
}

void classComm::DisconnectTcp()
{
    // Only a connection is closed here; a listener without a peer stays as it is.
    if (!tcpConnected)
        return;
    // The error is cleared before closing so that any code seen afterwards comes from the close
    // itself.
    if (tcpSocket)
        tcpSocket->ClearError();
    CloseTcpSocket();
    tcpConnected = false;
    if (tcpSocket && tcpSocket->LastErrorCode() != 0) {
        prompter.ShowExclamation(SocketErrorTitle, QStringLiteral("Could Not Close Socket!") + CrLf +
                                                       tcpSocket->LastErrorDescription());
        tcpSocket->ClearError();
    }
}

// --- Queries and setters -----------------------------------------------------------------------------------

bool classComm::GetTcpConnected() const
{
    // All three must hold: a socket bound, the socket reporting a connection, and the flag still
    // set. A connect that was only issued therefore reads false.
    return tcpSocket && tcpSocket->IsConnected() && tcpConnected;
}

// Each of these getters returns an empty string or 0 when no socket is bound.
QString classComm::GetTcpLocalName() const
{
    return tcpSocket ? tcpSocket->LocalName() : QString();
}
QString classComm::GetTcpLocalAddr() const
{
    return tcpSocket ? tcpSocket->LocalAddress() : QString();
}
QString classComm::GetTcpPeerName() const
{
    return tcpSocket ? tcpSocket->PeerName() : QString();
}
QString classComm::GetTcpPeerAddr() const
{
    return tcpSocket ? tcpSocket->PeerAddress() : QString();
}
qint32 classComm::GetTcpPeerPort() const
{
    return tcpSocket ? tcpSocket->PeerPort() : 0;
}
QString classComm::GetTcpHostName() const
{
    return tcpSocket ? tcpSocket->HostName() : QString();
}
QString classComm::GetTcpHostAddr() const
{
    return tcpSocket ? tcpSocket->HostAddress() : QString();
}
qint32 classComm::GetTcpRemotePort() const
{
    return tcpSocket ? tcpSocket->RemotePort() : 0;
}

qint32 classComm::GetTcpLocalPort() const
{
    if (!tcpSocket)
        return 0;
    // While connected or listening, the port actually in use (a client's is chosen by the system).
    const quint16 bound = tcpSocket->BoundLocalPort();
    // Example: a client whose local port was set to 0 and that the system bound to 50123 reports
    // 50123. Before any bind, the bound port is 0 and the set port is returned.
    return bound != 0 ? bound : tcpSocket->LocalPort();
}

void classComm::SetTcpLocalPort(qint32 tmpPort)
{
    workingTcpLocalPort = tmpPort;
    if (tcpSocket)
        tcpSocket->SetLocalPort(ToSocketPort(tmpPort));
}

void classComm::SetTcpRemotePort(qint32 tmpPort)
{
    workingTcpRemotePort = tmpPort;
    if (tcpSocket)
        tcpSocket->SetRemotePort(ToSocketPort(tmpPort));
}

void classComm::SetTcpHostName(const QString& tmpHost)
{
    workingTcpRemoteHost = tmpHost;
    if (tcpSocket && tcpSocket->HostName() != tmpHost)
        tcpSocket->SetHostName(tmpHost);
}

void classComm::SetTcpHostAddr(const QString& tmpHost)
{
    workingTcpRemoteHost = tmpHost;
    // An address is a host name that needs no look-up.
    if (tcpSocket && tcpSocket->HostAddress() != tmpHost)
        tcpSocket->SetHostName(tmpHost);
}

// --- Overrides ---------------------------------------------------------------------------------------------

void classComm::ResetTcpWorkingHostAndPorts()
{
    workingTcpRemoteHost = configured.tcp.remoteHost;
    // Under OIP the fixed OipRemotePort replaces the configured remote port.
    workingTcpRemotePort = workingUseOipPort ? OipRemotePort : configured.tcp.remotePort;
    workingTcpLocalPort = configured.tcp.localPort;
}

// Shared by the TCP/IP and OIP overrides; workingFlag and overridingFlag are the members for the
// choice being changed. Settings are written first, then the port is closed if open and the flags
// are set. OpenCommPort is called with wasOpen in both cases.
void classComm::OverrideTcpChoice(bool& workingFlag, bool& overridingFlag, const QString& newRemoteHost,
                                  qint32 newRemotePort, qint32 newLocalPort, bool newFlag,
                                  bool tmpOverridingPort)
{
    const bool wasOpen = GetCommPortOpen();
    if (!newFlag && !workingFlag)
        return;
    // Unchanged flag, host and ports return early only while the port is open; a closed port with
    // the same settings still goes on to OpenCommPort.
    if (newFlag == workingFlag && newRemoteHost == workingTcpRemoteHost &&
        newRemotePort == workingTcpRemotePort && newLocalPort == workingTcpLocalPort && wasOpen)
        return;
    SetTcpHostName(newRemoteHost);
    SetTcpRemotePort(newRemotePort);
    SetTcpLocalPort(newLocalPort);
    if (wasOpen)
        CloseCommPort();
    overridingFlag = tmpOverridingPort;
    workingFlag = newFlag;
    OpenCommPort(wasOpen);
}

// Undoes an override: the working host and ports go back to the configured ones, the override flag
// is cleared, the saved choice returns, and the port is reopened only if it was open.
// restoredRemotePort is the configured remote port for TCP/IP and OipRemotePort for OIP.
void classComm::RestoreTcpChoice(bool savedFlag, bool& workingFlag, bool& overridingFlag,
                                 qint32 restoredRemotePort)
{
    const bool wasOpen = GetCommPortOpen();
    if (!savedFlag && !workingFlag)
        return;
    // Nothing to do when host, flag and both ports already match the restored values.
    if (workingTcpRemoteHost == configured.tcp.remoteHost && savedFlag == workingFlag &&
        workingTcpRemotePort == restoredRemotePort && workingTcpLocalPort == configured.tcp.localPort)
        return;
    ResetTcpWorkingHostAndPorts();
    if (wasOpen)
        CloseCommPort();
    overridingFlag = false;
    workingFlag = savedFlag;
    if (wasOpen)
        OpenCommPort(true);
}

void classComm::OverrideTcpUseIpPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                                     bool newTcpUseIpPort, bool tmpOverridingPort)
{
    OverrideTcpChoice(workingUseTcpIpPort, tcpOverridingPort, newRemoteHost, newRemotePort, newLocalPort,
                      newTcpUseIpPort, tmpOverridingPort);
}

void classComm::OverrideTcpUseOipPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                                      bool newTcpUseOipPort, bool tmpOverridingPort)
{
    OverrideTcpChoice(workingUseOipPort, oipOverridingPort, newRemoteHost, newRemotePort, newLocalPort,
                      newTcpUseOipPort, tmpOverridingPort);
}

void classComm::RestoreTcpUseIpPort()
{
    RestoreTcpChoice(configured.useTcpIpPort, workingUseTcpIpPort, tcpOverridingPort,
                     configured.tcp.remotePort);
}

void classComm::RestoreTcpUseOipPort()
{
    RestoreTcpChoice(configured.useOipPort, workingUseOipPort, oipOverridingPort, OipRemotePort);
}

// --- Registration ------------------------------------------------------------------------------------------

bool classComm::RegisterTcp(CommEvent kind, CommObserver* Frm, RegisterOptions options)
{
    if (options.closePortFirst)
        DisconnectTcp();
    // Making the connection here means waiting for one: listen on the saved local port.
    if (options.makeConnection && !tcpConnected) {
        const QPointer<classComm> self(this);
        // showErrors is passed true, though OpenTcp reports a failed listener in any case. If this
        // object is destroyed during the call, false is returned before the window is added.
        OpenTcp(configured.tcp.remoteHost, configured.tcp.remotePort, configured.tcp.localPort, true);
        if (!self)
            return false;
    }
    observers.Add(kind, Frm);
    // The result says whether any window is now registered for this kind, not whether this one was
    // newly added.
    return !observers.IsEmpty(kind);
}

bool classComm::DeRegisterTcp(CommEvent kind, CommObserver* Frm, OnLastDeregister lastLeaves)
{
    const bool found = observers.Remove(kind, Frm);
    // The connection is dropped only when asked, and only when neither the TcpData nor the
    // TcpConnect list has a window left.
    if (lastLeaves == OnLastDeregister::Disconnect && observers.IsEmpty(CommEvent::TcpData) &&
        observers.IsEmpty(CommEvent::TcpConnect))
        DisconnectTcp();
    return found;
}

bool classComm::RegisterForTcpData(CommObserver* Frm, RegisterOptions options)
{
    return RegisterTcp(CommEvent::TcpData, Frm, options);
}

bool classComm::RegisterForTcpConnect(CommObserver* Frm, RegisterOptions options)
{
    return RegisterTcp(CommEvent::TcpConnect, Frm, options);
}

bool classComm::DeRegisterForTcpData(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    return DeRegisterTcp(CommEvent::TcpData, Frm, lastLeaves);
}

bool classComm::DeRegisterForTcpConnect(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    return DeRegisterTcp(CommEvent::TcpConnect, Frm, lastLeaves);
}

void classComm::DeRegisterForAllTcp(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    // With Disconnect, the drop can come from either call; a second DisconnectTcp finds
    // tcpConnected false and returns at once.
    DeRegisterForTcpData(Frm, lastLeaves);
    DeRegisterForTcpConnect(Frm, lastLeaves);
}

// --- Sending -----------------------------------------------------------------------------------------------

qint32 classComm::SendStrTcp(const QByteArray& tmpStr, qint32 tmpLen)
{
    // Connect on demand only for a port that runs over TCP or a window that talks TCP.
    const bool tcpInUse = workingUseTcpIpPort || workingUseOipPort ||
                          !observers.IsEmpty(CommEvent::TcpData) || !observers.IsEmpty(CommEvent::TcpConnect);
    if (tcpInUse && !GetTcpConnected()) {
        const QPointer<classComm> self(this);
        // Uses the working host and ports, blocking, with errors not shown. If the attempt fails
        // or destroys this object, 0 is returned.
        ConnectTcp(workingTcpRemoteHost, workingTcpRemotePort, workingTcpLocalPort, true, false);
        if (!self || !GetTcpConnected())
            return 0;
    }
    if (!GetTcpConnected())
        return 0;
    // An empty text still goes out as one carriage return, whatever length was asked for.
    const QByteArray text = tmpStr.isEmpty() ? QByteArray(1, '\r') : tmpStr;
    const qint64 taken = tcpSocket->Write(tmpStr.isEmpty() ? text : LeftOf(text, tmpLen));
    // Any other write error also gives 0 but leaves its code on the socket.
    if (taken < 0) {
        // The peer has not taken what was sent before: this text is dropped, the connection stays.
        if (tcpSocket->LastErrorCode() == SocketErrorCodes::WouldBlock) {
            tcpSocket->ClearError();
            SetTcpSendRefused(true);
        }
        return 0;
    }
    // The transmit count adds the whole text's size; the caller gets what the socket took.
    CountTxBytes(static_cast<double>(text.size()));
    return static_cast<qint32>(taken);
}

qint32 classComm::SendBufTcp(const ByteValueArray& buffer, qint32 length)
{
    const QByteArray text = BufferText(buffer, length);
    return SendStrTcp(text, static_cast<qint32>(text.size()));
}

// --- Socket events -----------------------------------------------------------------------------------------

void classComm::TcpEvents::OnSocketConnected()
{
    // A peer accepted by a listener turns it into a connection, so listening ends here and
    // TcpConnect windows are told true.
    port.tcpListening = false;
    port.tcpConnected = true;
    port.tcpWasConnected = true;
    port.EndTcpConnectWait();
    port.observers.Deliver(CommEvent::TcpConnect, [](CommObserver& window) { window.TcpConnect(true); });
}

void classComm::TcpEvents::OnSocketDisconnected()
{
    // The socket is closed and the refused flag reset before windows hear of the drop.
    // tcpConnected is cleared only after they are told, and only if this object survived their
    // handlers.
    if (port.tcpSocket)
        port.tcpSocket->Close();
    const QPointer<classComm> self(&port);
    port.SetTcpSendRefused(false);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::TcpConnect, [](CommObserver& window) { window.TcpConnect(false); });
    if (self)
        port.tcpConnected = false;
}

void classComm::TcpEvents::OnSocketDataArrival()
{
    if (!port.tcpSocket)
        return;
    // Reads up to MaxRxChunk bytes per event; an empty read is dropped before counting.
    const QByteArray text = port.tcpSocket->Read(MaxRxChunk);
    if (text.isEmpty())
        return;
    // Peer address and port are taken with the read and handed unchanged to every TcpData window.
    const QString peerAddress = port.tcpSocket->PeerAddress();
    const qint32 peerPort = port.tcpSocket->PeerPort();
    port.CountRxBytes(static_cast<double>(text.size()));
    const QPointer<classComm> self(&port);
    // The logical port processes the data only when it runs over TCP or OIP; the TcpData windows
    // get it either way.
    if (port.workingUseTcpIpPort || port.workingUseOipPort)
        port.ProcessRx(text);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::TcpData,
                           [&](CommObserver& window) { window.RxTcpData(text, peerAddress, peerPort); });
}

void classComm::TcpEvents::OnSocketReadyToSend()
{
    // The peer took everything: sends go out again.
    const QPointer<classComm> self(&port);
    port.SetTcpSendRefused(false);
    if (!self)
        return;
    // A transmit-complete that the logical port was waiting on is fired now that the socket can
    // send.
    if ((port.workingUseTcpIpPort || port.workingUseOipPort) && port.txCompletePending) {
        port.txCompletePending = false;
        port.ProcessTxComplete();
    }
}

void classComm::TcpEvents::OnSocketError(int code, const QString& description)
{
    // Order matters: the wait ends, the error is shown and TcpData windows are told. Only then is
    // the socket closed and reopened as a listener.
    port.EndTcpConnectWait();
    const QPointer<classComm> self(&port);
    port.ShowSocketEventError(code, description);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::TcpData, [&](CommObserver& window) {
        window.TcpLastError(static_cast<qint16>(code), description);
    });
    if (!self || !port.tcpSocket)
        return;
    // After any error the socket waits for a peer again, on whatever local port it has.
    port.tcpConnected = false;
    port.tcpSocket->Close();
    port.SetTcpSendRefused(false);
    if (!self || !port.tcpSocket)
        return;
    // A failed Listen leaves tcpListening false and shows why; the error is then cleared so the
    // next attempt starts clean.
    port.tcpListening = port.tcpSocket->Listen();
    if (!port.tcpListening) {
        port.ShowRelistenFailure(port.tcpSocket->LastErrorDescription());
        if (self && port.tcpSocket)
            port.tcpSocket->ClearError();
    }
}
