#pragma once

#include <QByteArray>
#include <QString>

// Events of a port socket. They are always delivered from the event loop, never from inside a call on the
// socket, so a listener may call back into the socket (read, close, listen again) from any event. Events
// that were on their way when the socket was closed, or opened again, are dropped.
class PortSocketListener
{
public:
    virtual ~PortSocketListener() = default;
    // A stream connection is up (client connected, or a listening socket accepted its peer).
    virtual void OnSocketConnected() = 0;
    // The peer closed the stream connection. A local Close() gives no event.
    virtual void OnSocketDisconnected() = 0;
    // Data (or a datagram) is waiting to be read. Comes again while something is left after a Read.
    virtual void OnSocketDataArrival() = 0;
    // Everything written so far has been handed to the system.
    virtual void OnSocketReadyToSend() = 0;
    // code: the classic socket-control number (the Winsock number plus 14000, 24053 for an aborted and
    // 24060 for a timed-out connection, see SocketErrorCodes.h).
    virtual void OnSocketError(int code, const QString& description) = 0;
};

// One socket of a port object, in the manner of the classic socket control: a stream socket that is a
// client or a listening server accepting one connection on the same object, a datagram socket, or an ICMP
// socket. Host and ports are set first, then an action uses them. Ports are 0 to 65535; the family is
// IPv4, and a host name resolves to its first IPv4 address.
//
// Failures of a call are returned at once (false or -1) with LastErrorCode()/LastErrorDescription() set;
// failures found later (refused connection, unknown host, a failed send) come as OnSocketError.
class PortSocket
{
public:
    enum class Kind
    {
        Stream,
        Datagram,
        Icmp
    };

    PortSocket() = default;
    PortSocket(const PortSocket&) = delete;
    PortSocket& operator=(const PortSocket&) = delete;
    virtual ~PortSocket() = default;

    virtual Kind GetKind() const = 0;
    // The listener must outlive the socket, or be unset first.
    void SetListener(PortSocketListener* listener) { m_listener = listener; }

    void SetHostName(const QString& host) { m_hostName = host; }
    QString HostName() const { return m_hostName; }
    void SetRemotePort(quint16 port) { m_remotePort = port; }
    quint16 RemotePort() const { return m_remotePort; }
    void SetLocalPort(quint16 port) { m_localPort = port; }
    quint16 LocalPort() const { return m_localPort; }

    // Stream: starts connecting to HostName():RemotePort() from LocalPort() (0: any); the outcome arrives as
    // OnSocketConnected or OnSocketError (an unknown host included). False when it could not even start.
    virtual bool Connect() = 0;
    // Stream: listens on LocalPort() of every IPv4 address and accepts the first connection on this object,
    // then stops listening. False at once when the port is taken (24048) or not allowed.
    virtual bool Listen() = 0;
    // Datagram and ICMP: opens the socket bound to LocalPort() (0: any; a port in use is not shared).
    virtual bool Bind() = 0;
    // Cancels, shuts down and closes whatever is open or listening.
    virtual void Close() = 0;

    virtual bool IsConnected() const = 0; // stream connection up
    virtual bool IsListening() const = 0;
    virtual bool IsOpen() const = 0; // bound datagram or ICMP socket

    // Stream: to the peer. Datagram: one datagram to HostName():RemotePort(). ICMP: one ICMP message (type,
    // code, checksum, ...: the caller builds it) to HostName(). Returns the bytes taken, -1 on failure (and
    // the error event follows). While a host name is being looked up, datagrams wait and are sent after.
    // A stream whose peer has left too much unread refuses the write: -1 with LastErrorCode() 24035 (would
    // block) and no error event, as the connection itself is fine.
    virtual qint64 Write(const QByteArray& data) = 0;
    // Stream: up to maxBytes of what arrived. Datagram: the next datagram. ICMP: the next received IP
    // datagram with its 20-byte IP header in front. Cut to maxBytes; the rest of a datagram is dropped.
    virtual QByteArray Read(qint64 maxBytes) = 0;
    // Stream: bytes waiting. Datagram and ICMP: the size of the next datagram as Read gives it, -1 when none
    // (a datagram may be empty).
    virtual qint64 BytesAvailable() const = 0;

    // Of the connection, or of the sender of the last datagram read.
    virtual QString PeerAddress() const = 0;
    // How long ago (nanoseconds) the data of the last Read reached this program, for sockets that note it
    // when they take data from the system; -1 when not known. Lets a round trip end at the arrival rather
    // than after the events that carried the data to its reader.
    virtual qint64 LastReadAgeNs() const { return -1; }
    virtual quint16 PeerPort() const = 0;
    // The host name the connection was made to; otherwise the peer's address (no reverse look-up).
    virtual QString PeerName() const = 0;
    virtual QString LocalName() const = 0;
    virtual QString LocalAddress() const = 0;
    virtual quint16 BoundLocalPort() const = 0;
    virtual QString HostAddress() const = 0; // HostName() resolved, when known

    virtual int LastErrorCode() const = 0;
    virtual QString LastErrorDescription() const = 0;
    virtual void ClearError() = 0;

protected:
    PortSocketListener* Listener() const { return m_listener; }

private:
    PortSocketListener* m_listener = nullptr;
    QString m_hostName;
    quint16 m_remotePort = 0;
    quint16 m_localPort = 0;
};
