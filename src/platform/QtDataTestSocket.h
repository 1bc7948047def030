#pragma once

#include "platform/DataTestSocket.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// The data test socket on Qt: QTcpSocket, QTcpServer and QUdpSocket. Data is read as soon as it is
// announced and handed out by ReadAll(), so one arrival event matches one chunk or one datagram.
class QtDataTestSocket : public QObject, public DataTestSocket
{
    Q_OBJECT
public:
    explicit QtDataTestSocket(QObject* parent = nullptr);
    ~QtDataTestSocket() override;

    // Bytes a TCP connection may hold unsent before further sends are refused, so a peer that stops
    // reading cannot make the window's memory grow without bound.
    static constexpr qint64 MaxUnsentBytes = 4 * 1024 * 1024;
    // Datagrams handled per wake-up before the event loop gets a turn again.
    static constexpr int MaxDatagramsPerWakeUp = 64;
    // The most an IPv4 datagram can carry.
    static constexpr qint64 MaxDatagramBytes = 65507;

    bool Connect() override;
    bool Listen() override;
    bool Bind() override;
    bool Accept(int requestId) override;
    void Close() override;

    qint64 Send(const QByteArray& data) override;
    QByteArray ReadAll() override;

    int State() const override;
    QString LocalIp() const override;
    QString RemoteHostIp() const override;
    quint16 RemotePeerPort() const override;
    quint16 BoundLocalPort() const override;

private:
    void AdoptStream(QTcpSocket* socket);
    void DropStream();
    void DropPending();
    void OnNewConnection();
    void OnStreamReadyRead();
    void OnStreamDisconnected();
    void OnDatagramReadyRead();
    void ResolveDatagramHost();

    QPointer<QTcpSocket> m_stream;
    QPointer<QTcpServer> m_server;
    QPointer<QUdpSocket> m_datagram;
    QMap<int, QPointer<QTcpSocket>> m_pending;
    int m_nextRequestId = 1;
    QByteArray m_received;
    QHostAddress m_datagramTarget; // where datagrams go; null while unknown
    quint16 m_datagramTargetPort = 0;
    int m_lookupId = -1;
    bool m_error = false;
    bool m_peerClosing = false;
    // Qt announced datagrams that no read has followed yet.
    bool m_readOwed = false;
};
