#pragma once

#include "platform/PortSocketBase.h"

#include <QPointer>

class HostResolver;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

// The stream socket of a port object: a QTcpSocket client, or a QTcpServer that hands its first connection
// to this object and stops listening.
class QtStreamSocket : public PortSocketBase
{
    Q_OBJECT
public:
    explicit QtStreamSocket(QObject* parent = nullptr);
    ~QtStreamSocket() override;

    // Bytes a connection may hold unsent before further writes are refused (24035, would block), so that a
    // peer that stops reading cannot make the program's memory grow without bound.
    static constexpr qint64 MaxUnsentBytes = 4 * 1024 * 1024;

    Kind GetKind() const override { return Kind::Stream; }

    bool Connect() override;
    bool Listen() override;
    bool Bind() override;
    void Close() override;

    bool IsConnected() const override;
    bool IsListening() const override;
    bool IsOpen() const override { return false; }

    qint64 Write(const QByteArray& data) override;
    QByteArray Read(qint64 maxBytes) override;
    qint64 BytesAvailable() const override;

    QString PeerAddress() const override;
    quint16 PeerPort() const override;
    QString PeerName() const override;
    QString LocalAddress() const override;
    quint16 BoundLocalPort() const override;
    QString HostAddress() const override;

protected:
    bool HasPendingData() const override;

private:
    void StartConnecting(const QHostAddress& address);
    void Adopt(QTcpSocket* socket);
    void AcceptPending();
    void DropSocket();

    HostResolver* m_resolver;
    QPointer<QTcpSocket> m_socket;
    QPointer<QTcpServer> m_server;
    QString m_connectedName; // the host name a client connection was made to
    bool m_connecting = false;
};
