// The ICMP socket of a port object: it only serves registered windows (the ping test), which build the ICMP
// messages they send and read the IP datagrams they receive; the bytes pass through unchanged.
#include "comm/classComm.h"

#include "comm/SocketDialog.h"

#include <QPointer>

void classComm::InitIcmpCtrl(PortSocket* newIcmpCtrl)
{
    // The old socket loses its listener only when a different socket replaces it, so it no longer
    // calls into icmpEvents, while passing the same socket again keeps its listener.
    if (icmpSocket && icmpSocket != newIcmpCtrl)
        icmpSocket->SetListener(nullptr);
    icmpSocket = newIcmpCtrl;
    if (icmpSocket)
        icmpSocket->SetListener(&icmpEvents);
    // Every call resets the saved target to the loopback host with both ports 0, whatever was
    // saved before.
    savedIcmpRemoteHost = QStringLiteral("127.0.0.1");
    savedIcmpRemotePort = 0;
    savedIcmpLocalPort = 0;
}

void classComm::SetupIcmpConnection()
{
    if (!icmpSocket)
        return;
    // Only the working values are pushed to the socket; the saved ones reach it through OpenIcmp
    // copying them into the working fields.
    icmpSocket->SetHostName(workingIcmpRemoteHost);
    icmpSocket->SetRemotePort(ToSocketPort(workingIcmpRemotePort));
    icmpSocket->SetLocalPort(ToSocketPort(workingIcmpLocalPort));
}

bool classComm::OpenIcmp(bool useWorking)
{
    // A port that is really open returns true without copying settings, showing the dialog or
    // binding again.
    if (GetIcmpOpened())
        return true;
    // With useWorking false, the saved host and ports replace the working ones before binding,
    // which discards any changes made through the setters.
    if (!useWorking) {
        workingIcmpRemoteHost = savedIcmpRemoteHost;
        workingIcmpRemotePort = savedIcmpRemotePort;
        workingIcmpLocalPort = savedIcmpLocalPort;
    }
    if (icmpSocket) {
        // A socket the flag forgot (closed by an error) must not make the bind fail.
        icmpSocket->Close();
        icmpSocket->ClearError();
    }
    const QPointer<classComm> self(this);
    // The dialog may lead to this object being destroyed; if so, the guard returns false before
    // any member is read.
    ShowSocketDialog(SocketDialogRequest::Icmp, false, false, workingIcmpRemoteHost, workingIcmpRemotePort);
    if (!self)
        return false;
    const bool bound = icmpSocket && icmpSocket->Bind();
    // A bind that succeeds but leaves an error code still counts as a failure. The socket is
    // closed, the box is shown, and the error is cleared so the next attempt starts without it.
    if (!bound || icmpSocket->LastErrorCode() != 0) {
        if (icmpSocket)
            icmpSocket->Close();
        ShowUnableToConnect();
        if (icmpSocket)
            icmpSocket->ClearError();
        icmpOpened = false;
    } else {
        icmpOpened = true;
    }
    return icmpOpened;
}

void classComm::CloseIcmp()
{
    if (icmpSocket)
        icmpSocket->Close();
    icmpOpened = false;
}

bool classComm::GetIcmpOpened() const
{
    // All three conditions must hold, so a socket that an error has closed reads as not opened
    // even while icmpOpened is still set.
    return icmpOpened && icmpSocket && icmpSocket->IsOpen();
}

// --- Queries and setters -----------------------------------------------------------------------------------

QString classComm::GetIcmpLocalName() const
{
    // Each query returns an empty string, or 0 for ports, when no socket is attached; the port
    // getters return 0 rather than a working value.
    return icmpSocket ? icmpSocket->LocalName() : QString();
}
QString classComm::GetIcmpLocalAddr() const
{
    return icmpSocket ? icmpSocket->LocalAddress() : QString();
}
qint32 classComm::GetIcmpLocalPort() const
{
    return icmpSocket ? icmpSocket->LocalPort() : 0;
}
QString classComm::GetIcmpPeerName() const
{
    return icmpSocket ? icmpSocket->PeerName() : QString();
}
QString classComm::GetIcmpPeerAddr() const
{
    return icmpSocket ? icmpSocket->PeerAddress() : QString();
}
qint32 classComm::GetIcmpPeerPort() const
{
    return icmpSocket ? icmpSocket->PeerPort() : 0;
}
QString classComm::GetIcmpHostName() const
{
    return icmpSocket ? icmpSocket->HostName() : QString();
}
QString classComm::GetIcmpHostAddr() const
{
    return icmpSocket ? icmpSocket->HostAddress() : QString();
}
qint32 classComm::GetIcmpRemotePort() const
{
    return icmpSocket ? icmpSocket->RemotePort() : 0;
}

void classComm::SetIcmpLocalPort(qint32 tmpPort)
{
    workingIcmpLocalPort = tmpPort;
    // The working value is always kept, and it reaches the socket at once when one exists; with no
    // socket it applies once SetupIcmpConnection runs.
    if (icmpSocket)
        icmpSocket->SetLocalPort(ToSocketPort(tmpPort));
}

void classComm::SetIcmpRemotePort(qint32 tmpPort)
{
    workingIcmpRemotePort = tmpPort;
    if (icmpSocket)
        icmpSocket->SetRemotePort(ToSocketPort(tmpPort));
}

void classComm::SetIcmpHostName(const QString& tmpHost)
{
    workingIcmpRemoteHost = tmpHost;
    if (icmpSocket && icmpSocket->HostName() != tmpHost)
        icmpSocket->SetHostName(tmpHost);
}

void classComm::SetIcmpHostAddr(const QString& tmpHost)
{
    workingIcmpRemoteHost = tmpHost;
    // The address is compared with the socket's HostAddress but handed to SetHostName, so both
    // setters feed the same host of the socket.
    if (icmpSocket && icmpSocket->HostAddress() != tmpHost)
        icmpSocket->SetHostName(tmpHost);
}

// --- Registration ------------------------------------------------------------------------------------------

bool classComm::RegisterForIcmpData(CommObserver* Frm, RegisterOptions options)
{
    // Together with makeConnection, closing first forces a fresh open with the saved settings.
    if (options.closePortFirst)
        CloseIcmp();
    if (options.makeConnection && !GetIcmpOpened()) {
        const QPointer<classComm> self(this);
        // The open result is not checked: the window is registered even when binding failed, and
        // only the destruction of this object stops it.
        OpenIcmp(false);
        if (!self)
            return false;
    }
    observers.Add(CommEvent::IcmpData, Frm);
    // True whenever the list holds any observer after the add, not specifically this one.
    return !observers.IsEmpty(CommEvent::IcmpData);
}

bool classComm::DeRegisterForIcmpData(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    // found only reports whether Frm was listed. The close below still happens when the list is
    // empty, even if Frm was never in it.
    const bool found = observers.Remove(CommEvent::IcmpData, Frm);
    // As its TCP and UDP twins: a raw socket nobody listens to is not kept open.
    if (lastLeaves == OnLastDeregister::Disconnect && observers.IsEmpty(CommEvent::IcmpData))
        CloseIcmp();
    return found;
}

void classComm::DeRegisterForAllIcmp(CommObserver* Frm, OnLastDeregister lastLeaves)
{
    // ICMP has a single event, so leaving all of it is the same as leaving the data event.
    DeRegisterForIcmpData(Frm, lastLeaves);
}

// --- Sending -----------------------------------------------------------------------------------------------

qint32 classComm::SendStrIcmp(const QByteArray& tmpStr, qint32 tmpLen)
{
    // No check of our own: a socket that is not open reports it through the error event.
    if (!icmpSocket)
        return 0;
    // Only the first tmpLen bytes are written, and a negative result from Write is reported as 0
    // bytes taken.
    const qint64 taken = icmpSocket->Write(LeftOf(tmpStr, tmpLen));
    return taken < 0 ? 0 : static_cast<qint32>(taken);
}

qint64 classComm::GetIcmpDataAgeNs() const
{
    // -1 means there is no socket, as distinct from any age the socket reports.
    return icmpSocket ? icmpSocket->LastReadAgeNs() : -1;
}

qint32 classComm::SendBufIcmp(const ByteValueArray& buffer, qint32 length)
{
    // The count comes from the converted text, so the length passed on always matches the bytes
    // actually built.
    const QByteArray text = BufferText(buffer, length);
    return SendStrIcmp(text, static_cast<qint32>(text.size()));
}

// --- Socket events -----------------------------------------------------------------------------------------

void classComm::IcmpEvents::OnSocketDisconnected()
{
    // A disconnect both closes the socket and clears the flag, so GetIcmpOpened and a later
    // OpenIcmp see it as closed.
    port.CloseIcmp();
}

void classComm::IcmpEvents::OnSocketDataArrival()
{
    if (!port.icmpSocket)
        return;
    // The whole datagram, IP header included; ICMP traffic is not the port's and is not counted.
    const QByteArray text = port.icmpSocket->Read(MaxRxChunk);
    // The peer is read once, before delivery, so every observer gets the same source for this
    // datagram.
    const QString peerAddress = port.icmpSocket->PeerAddress();
    const qint32 peerPort = port.icmpSocket->PeerPort();
    port.observers.Deliver(CommEvent::IcmpData,
                           [&](CommObserver& window) { window.RxIcmpData(text, peerAddress, peerPort); });
}

void classComm::IcmpEvents::OnSocketError(int code, const QString& description)
{
    // Showing the error may destroy the port object; each later step checks the guard first.
    const QPointer<classComm> self(&port);
    port.ShowSocketEventError(code, description);
    if (!self)
        return;
    port.observers.Deliver(CommEvent::IcmpData, [&](CommObserver& window) {
        window.IcmpLastError(static_cast<qint16>(code), description);
    });
    // Observers may have detached the socket while handling the error, so its presence is checked
    // again before the rebind.
    if (!self || !port.icmpSocket)
        return;
    port.icmpOpened = false;
    port.icmpSocket->Close();
    // The socket is closed and bound again so it goes on receiving after the error; the flag
    // becomes true again only when that bind succeeds.
    if (port.icmpSocket->Bind()) {
        port.icmpOpened = true;
    } else {
        port.ShowRelistenFailure(port.icmpSocket->LastErrorDescription());
        if (self && port.icmpSocket)
            port.icmpSocket->ClearError();
    }
}
