#pragma once

#include "platform/PortSocketBase.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QQueue>

class HostResolver;
class QSocketNotifier;

// The ICMP socket of a port object. Callers write whole ICMP messages and read whole IP datagrams, a 20-byte
// IPv4 header in front. On Linux this is a raw socket; where the program may not open one, the system's
// unprivileged ICMP echo socket stands in and the same bytes are presented: the header is made up from
// what the system tells of the datagram, and the echo identifier that the system rewrites on the wire is
// put back to the one the caller wrote. Elsewhere Bind fails.
class IcmpSocket : public PortSocketBase
{
    Q_OBJECT
public:
    enum class Mode
    {
        Automatic, // raw, else the unprivileged echo socket
        RawOnly,
        UnprivilegedOnly, // for checking the stand-in where a raw socket would open
    };

    explicit IcmpSocket(Mode mode = Mode::Automatic, QObject* parent = nullptr);
    ~IcmpSocket() override;

    Kind GetKind() const override { return Kind::Icmp; }
    // Which socket Bind opened.
    bool IsUnprivileged() const { return m_unprivileged; }

    bool Connect() override;
    bool Listen() override;
    bool Bind() override;
    void Close() override;

    bool IsConnected() const override { return false; }
    bool IsListening() const override { return false; }
    bool IsOpen() const override { return m_fd >= 0; }

    qint64 Write(const QByteArray& data) override;
    QByteArray Read(qint64 maxBytes) override;
    qint64 LastReadAgeNs() const override;
    qint64 BytesAvailable() const override;

    QString PeerAddress() const override;
    quint16 PeerPort() const override { return 0; }
    QString PeerName() const override { return PeerAddress(); }
    QString LocalAddress() const override;
    quint16 BoundLocalPort() const override { return 0; }
    QString HostAddress() const override;

protected:
    bool HasPendingData() const override { return !m_received.isEmpty(); }

private:
    struct Received
    {
        QByteArray datagram; // IP header in front
        QHostAddress sender;
        qint64 arrivalNs = 0; // steady clock
    };

    bool Open();
    void ReceivePending();
    bool Send(const QByteArray& data, const QHostAddress& address);
    void SendWaiting(const QHostAddress& address);
    QByteArray AsCallerSentIt(QByteArray message) const;

    Mode m_mode;
    int m_fd = -1;
    bool m_unprivileged = false;
    QSocketNotifier* m_notifier = nullptr;
    HostResolver* m_resolver;
    QList<QByteArray> m_waiting; // written while the host name is looked up
    QQueue<Received> m_received;
    QHostAddress m_peerAddress;
    qint64 m_lastArrivalNs = -1;
    // The identifier the caller wrote for each echo sequence number, for the unprivileged socket.
    QHash<quint16, quint16> m_identifiers;
    quint16 m_lastIdentifier = 0;
};
