/*
 * Runs one socket setup request synchronously. Run marks the work active and calls Begin. It then
 * calls the port's setup for the protocol, or starts an outgoing TCP connection and waits for it.
 * Finally it clears the flag and calls End. While waiting it observes the port's TCP events, and a
 * connect, an error, Cancel or the timer ends the nested loop.
 */
#include "comm/SocketSetupWork.h"

#include "comm/classComm.h"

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
    // The port may be destroyed during the nested loop; the guard lets the final deregistration be
    // skipped then.
    const QPointer<classComm> guard(&port);
    // Registering before MakeTcpConnection means a connect or error reported during that call is
    // already seen.
    port.RegisterForTcpConnect(this);
    port.RegisterForTcpData(this);
    m_connected = false;
    m_error = false;
    port.MakeTcpConnection(false);
    // A connect that could not even start has nothing to wait for.
    if (!port.GetTcpConnectPending() && !port.GetTcpConnected())
        m_error = true;
    // The wait is skipped when Cancel already ran or the outcome is already known.
    if (m_active && !m_connected && !m_error) {
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        limit.start(classComm::ConnectWaitMs);
        m_wait = &wait;
        wait.exec();
        // Clearing the pointer keeps a late StopWaiting from touching the finished loop.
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
    // A disconnect report does not end the wait; only a connect, an error, Cancel or the timer
    // does.
    if (!tmpConnected)
        return;
    m_connected = true;
    StopWaiting();
}

void SocketSetupWork::TcpLastError(qint16 errCode, const QString& errStr)
{
    (void)errCode, (void)errStr;
    // Whatever went wrong (refused, aborted, timed out, no such host), this attempt can no longer succeed;
    // the port has already shown the error.
    m_error = true;
    StopWaiting();
}
