#pragma once

#include "platform/PortSocketBase.h"

#include <QHostAddress>
#include <QList>
#include <deque>

class HostResolver;
class QUdpSocket;

// The datagram socket of a port object, on QUdpSocket. Reading a datagram makes its sender the peer.
class QtDatagramSocket : public PortSocketBase
{
    Q_OBJECT
public:
    explicit QtDatagramSocket(QObject* parent = nullptr);
    ~QtDatagramSocket() override;

    Kind GetKind() const override { return Kind::Datagram; }

    bool Connect() override;
    bool Listen() override;
    bool Bind() override;
    void Close() override;

    bool IsConnected() const override { return false; }
    bool IsListening() const override { return false; }
    bool IsOpen() const override;

    qint64 Write(const QByteArray& data) override;
    QByteArray Read(qint64 maxBytes) override;
    qint64 BytesAvailable() const override;

    QString PeerAddress() const override;
    quint16 PeerPort() const override { return m_peerPort; }
    QString PeerName() const override { return PeerAddress(); }
    QString LocalAddress() const override;
    quint16 BoundLocalPort() const override;
    QString HostAddress() const override;

protected:
    bool HasPendingData() const override;

private:
    // Takes the datagrams the system holds into m_received, up to its limits. A full queue only holds
    // reading back: the read Qt waits for is made as soon as there is room again.
    void TakeDatagrams();
    bool Send(const QByteArray& data, const QHostAddress& address, quint16 port);
    void SendWaiting(const QHostAddress& address);

    QUdpSocket* m_socket;
    HostResolver* m_resolver;
    // Datagrams written while the host name is looked up, with the port they were meant for.
    QList<QPair<QByteArray, quint16>> m_waiting;
    // Datagrams taken from the system, oldest first. The socket announces a datagram once and expects it to
    // be read while it announces it; the port object reads later, from its own event, so they wait here.
    struct Datagram
    {
        QByteArray data;
        QHostAddress sender;
        quint16 senderPort = 0;
    };
    std::deque<Datagram> m_received;
    qint64 m_receivedBytes = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    bool m_sending = false;
    // Qt announced datagrams that no read has followed yet.
    bool m_readOwed = false;
    bool m_rearming = false;
};
