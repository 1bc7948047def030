#pragma once

#include <QByteArray>
#include <QString>

// Events of a data test socket. They come straight from the event loop, never from inside a call on the
// socket, so a listener may read, send, accept, close or open the socket again from any of them.
class DataTestSocketListener
{
public:
    virtual ~DataTestSocketListener() = default;
    // Data arrived: a TCP chunk or one UDP datagram (possibly empty). ReadAll() gives it.
    virtual void OnDataArrival(qint64 bytesTotal) = 0;
    // A listening socket has a client waiting; Accept(requestId) takes it over.
    virtual void OnConnectionRequest(int requestId) = 0;
    // The TCP peer closed the connection.
    virtual void OnPeerClosed() = 0;
};

// The socket of one data test window, in the manner of the classic socket control: a TCP client, a TCP
// server that takes over one accepted connection, or a bound UDP socket. Host and ports are set first, then
// an action uses them.
class DataTestSocket
{
public:
    enum class Protocol
    {
        Tcp,
        Udp
    };

    // The classic state codes, 0 to 9.
    enum StateCode : int
    {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Error = 9
    };

    DataTestSocket() = default;
    DataTestSocket(const DataTestSocket&) = delete;
    DataTestSocket& operator=(const DataTestSocket&) = delete;
    virtual ~DataTestSocket() = default;

    // The listener must outlive the socket, or be unset first.
    void SetListener(DataTestSocketListener* listener) { m_listener = listener; }

    void SetProtocol(Protocol protocol) { m_protocol = protocol; }
    Protocol GetProtocol() const { return m_protocol; }
    void SetRemoteHost(const QString& host) { m_remoteHost = host; }
    QString RemoteHost() const { return m_remoteHost; }
    void SetRemotePort(quint16 port) { m_remotePort = port; }
    quint16 RemotePort() const { return m_remotePort; }
    void SetLocalPort(quint16 port) { m_localPort = port; }
    quint16 LocalPort() const { return m_localPort; }

    // TCP: connects to RemoteHost():RemotePort() from LocalPort() (0: any). False when it could not start.
    virtual bool Connect() = 0;
    // TCP: listens on LocalPort() of every IPv4 address.
    virtual bool Listen() = 0;
    // UDP: opens the socket bound to LocalPort() (0: any).
    virtual bool Bind() = 0;
    // Takes over the waiting connection requestId and stops listening.
    virtual bool Accept(int requestId) = 0;
    virtual void Close() = 0;

    // TCP: to the peer. UDP: one datagram to the remote host and port, which become the sender of the last
    // datagram read, as the classic control does. Returns the bytes taken, -1 when nothing was sent.
    virtual qint64 Send(const QByteArray& data) = 0;
    // What the last data arrival announced.
    virtual QByteArray ReadAll() = 0;

    virtual int State() const = 0;
    // This machine's IPv4 address as the classic control names it (the first one not on loopback).
    virtual QString LocalIp() const = 0;
    // Of the connection, or of the sender of the last datagram.
    virtual QString RemoteHostIp() const = 0;
    virtual quint16 RemotePeerPort() const = 0;
    // The local port actually bound (useful after binding port 0).
    virtual quint16 BoundLocalPort() const = 0;

protected:
    DataTestSocketListener* Listener() const { return m_listener; }

private:
    DataTestSocketListener* m_listener = nullptr;
    Protocol m_protocol = Protocol::Udp;
    QString m_remoteHost;
    quint16 m_remotePort = 0;
    quint16 m_localPort = 0;
};

// The text the window shows for a state code.
QString DataTestSocketStateText(int state);
