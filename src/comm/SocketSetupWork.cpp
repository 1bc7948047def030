#include "comm/SocketSetupWork.h"

#include "comm/classComm.h"
#include "platform/SocketErrorCodes.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

void SocketSetupWork::Run(classComm& port, const SocketDialogRequest& request)
{
    m_active = true;
    Begin(request);
    const bool connecting = request.protocol == SocketDialogRequest::Tcp && request.makingConnection;
    if (connecting)
        WaitForConnection(port);
    else if (request.protocol == SocketDialogRequest::Tcp)
        port.SetupTcpConnection(false);
    else if (request.protocol == SocketDialogRequest::Icmp)
        port.SetupIcmpConnection();
    else if (request.protocol == SocketDialogRequest::Udp)
        port.SetupUdpConnection();
    m_active = false;
    End();
}

void SocketSetupWork::WaitForConnection(classComm& port)
{
    const QPointer<classComm> guard(&port);
    port.RegisterForTcpConnect(this);
    port.RegisterForTcpData(this);
    m_connected = false;
    m_error = false;
    port.MakeTcpConnection(false);
    if (m_active && !m_connected && !m_error) {
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        limit.start(classComm::ConnectWaitMs);
        m_wait = &wait;
        wait.exec();
        m_wait = nullptr;
    }
    if (guard)
        port.DeRegisterForAllTcp(this, OnLastDeregister::StayConnected);
}

void SocketSetupWork::StopWaiting()
{
    if (m_wait)
        m_wait->quit();
}

void SocketSetupWork::Cancel()
{
    m_active = false;
    StopWaiting();
}

void SocketSetupWork::TcpConnect(bool tmpConnected)
{
    if (!tmpConnected)
        return;
    m_connected = true;
    StopWaiting();
}

void SocketSetupWork::TcpLastError(qint16 errCode, const QString& errStr)
{
    (void)errStr;
    // Only an aborted or timed-out connection ends the wait; the user can always cancel.
    if (errCode != SocketErrorCodes::ConnectionAborted && errCode != SocketErrorCodes::TimedOut)
        return;
    m_error = true;
    StopWaiting();
}
