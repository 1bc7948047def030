#pragma once

#include "comm/CommObserver.h"
#include "comm/SocketDialog.h"

class QEventLoop;

// The socket dialog's work without a window: the setup step of a listen or an open, or, for an outgoing TCP
// connection, starting it and waiting (in a nested event loop, never spinning) until it is up, the attempt
// failed (any socket error reported while waiting, or a connect that could not start), the user cancels,
// or the port object's connect wait (classComm::ConnectWaitMs) has passed. The window version only adds a
// label and a Cancel button around it.
class SocketSetupWork : public CommObserver, public SocketDialog
{
public:
    void Run(classComm& port, const SocketDialogRequest& request) override;
    // Ends a connect wait at once.
    void Cancel();
    bool IsActive() const { return m_active; }

    void TcpConnect(bool tmpConnected) override;
    void TcpLastError(qint16 errCode, const QString& errStr) override;

protected:
    // Around the work: the window shows itself and closes again.
    virtual void Begin(const SocketDialogRequest& request) { (void)request; }
    virtual void End() {}

private:
    void WaitForConnection(classComm& port);
    void StopWaiting();

    QEventLoop* m_wait = nullptr;
    bool m_active = false;
    bool m_connected = false;
    bool m_error = false;
};
