/*
 * Implements a data-test socket on Qt networking. One object holds a TCP stream (client or
 * accepted), a listening TCP server whose incoming connections wait under ids until accepted, or a
 * bound UDP socket. Connect, Listen, Bind and Accept each call Close first, which tears all of
 * these down and resets the error, peer-closing and received-data state, so the modes never
 * overlap. Incoming data is read at once into one buffer and announced with its size, and ReadAll
 * hands that buffer over. State() derives the state number from which object exists and its Qt
 * state.
 */
#include "platform/QtDataTestSocket.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

// Any number outside the listed states gives an empty string.
QString DataTestSocketStateText(int state)
{
    switch (state) {
    case DataTestSocket::Closed:
        return QStringLiteral("Socket Closed");
    case DataTestSocket::Open:
        return QStringLiteral("Socket Open");
    case DataTestSocket::Listening:
        return QStringLiteral("Listening");
    case DataTestSocket::ConnectionPending:
        return QStringLiteral("Connection Pending");
    case DataTestSocket::ResolvingHost:
        return QStringLiteral("Resolving Host");
    case DataTestSocket::HostResolved:
        return QStringLiteral("Host Resolved");
    case DataTestSocket::Connecting:
        return QStringLiteral("Connecting");
    case DataTestSocket::Connected:
        return QStringLiteral("Connected");
    case DataTestSocket::Closing:
        return QStringLiteral("Peer is closing the Connection");
    case DataTestSocket::Error:
        return QStringLiteral("Error");
    default:
        return QString();
    }
}

QtDataTestSocket::QtDataTestSocket(QObject* parent) : QObject(parent) {}

QtDataTestSocket::~QtDataTestSocket()
{
    Close();
}

bool QtDataTestSocket::Connect()
{
    Close();
    auto* socket = new QTcpSocket(this);
    AdoptStream(socket);
    // A bind is only made for a chosen local port; with 0 the system picks one. A failed bind
    // leaves the socket adopted, so State() reports Error.
    if (LocalPort() != 0 && !socket->bind(QHostAddress::AnyIPv4, LocalPort())) {
        m_error = true;
        return false;
    }
    // Connecting runs asynchronously; lookup and connection failures come back through
    // errorOccurred.
    socket->connectToHost(RemoteHost(), RemotePort(), QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    return true;
}

bool QtDataTestSocket::Listen()
{
    Close();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &QtDataTestSocket::OnNewConnection);
    // On failure the server stays set and is not listening, so State() reports Error.
    if (!m_server->listen(QHostAddress::AnyIPv4, LocalPort())) {
        m_error = true;
        return false;
    }
    return true;
}

bool QtDataTestSocket::Bind()
{
    Close();
    m_datagram = new QUdpSocket(this);
    connect(m_datagram, &QUdpSocket::readyRead, this, [this] {
        // Qt announces datagrams once and then waits for a read before it looks at the socket again.
        m_readOwed = true;
        OnDatagramReadyRead();
    });
    if (!m_datagram->bind(QHostAddress::AnyIPv4, LocalPort())) {
        m_error = true;
        return false;
    }
    // The target is fixed here. A change of remote host or port made later takes effect only at
    // the next Bind, or when a datagram from a new sender arrives.
    ResolveDatagramHost();
    return true;
}

void QtDataTestSocket::ResolveDatagramHost()
{
    m_datagramTargetPort = RemotePort();
    // An address literal or an empty host is used as it stands, and any other name is looked up.
    // An empty host leaves the target null, which Send refuses.
    const QHostAddress literal(RemoteHost().trimmed());
    if (!literal.isNull() || RemoteHost().trimmed().isEmpty()) {
        m_datagramTarget = literal;
        return;
    }
    m_datagramTarget.clear();
    m_lookupId = QHostInfo::lookupHost(RemoteHost().trimmed(), this, [this](const QHostInfo& info) {
        // A result from a lookup that Close aborted or a later Bind replaced is ignored by its id.
        if (info.lookupId() != m_lookupId)
            return;
        m_lookupId = -1;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                m_datagramTarget = address;
                return;
            }
        }
        // With no IPv4 address the target stays null and Send returns -1. State() still shows Open
        // while the socket is bound.
        m_error = true;
    });
}

bool QtDataTestSocket::Accept(int requestId)
{
    // The chosen socket is taken out of the waiting set before Close aborts the rest. An unknown
    // id, or a socket already deleted, gives false.
    const QPointer<QTcpSocket> socket = m_pending.take(requestId);
    if (!socket)
        return false;
    // Sockets from nextPendingConnection are children of the server. Detaching this one keeps the
    // server's deletion in Close from deleting it too.
    socket->setParent(nullptr);
    Close(); // stops listening and turns away the other waiting clients
    socket->setParent(this);
    AdoptStream(socket);
    // Data that came with the connection was announced before we listened to the socket.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &QtDataTestSocket::OnStreamReadyRead, Qt::QueuedConnection);
    return true;
}

void QtDataTestSocket::AdoptStream(QTcpSocket* socket)
{
    m_stream = socket;
    m_peerClosing = false;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &QtDataTestSocket::OnStreamReadyRead);
    // The low-delay option is set again once connected, for a socket adopted before its connection
    // was up.
    connect(socket, &QTcpSocket::connected, this,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // A failed write can report the close from inside Send(); the listener hears of it from the event loop.
    connect(socket, &QTcpSocket::disconnected, this, &QtDataTestSocket::OnStreamDisconnected,
            Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // Signals from a socket that is no longer the current stream are ignored.
        if (socket != m_stream)
            return;
        // A remote close only marks the peer as closing. Every other error sets the error state.
        if (error == QAbstractSocket::RemoteHostClosedError)
            m_peerClosing = true;
        else
            m_error = true;
    });
}

void QtDataTestSocket::DropStream()
{
    if (!m_stream)
        return;
    QTcpSocket* socket = m_stream;
    m_stream = nullptr;
    // Disconnecting first keeps the abort from sending signals back into this object.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void QtDataTestSocket::DropPending()
{
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_pending)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_pending.clear();
}

void QtDataTestSocket::Close()
{
    DropStream();
    DropPending();
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (m_datagram) {
        m_datagram->disconnect(this);
        m_datagram->close();
        m_datagram->deleteLater();
        m_datagram = nullptr;
    }
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    // Reset, so that a new mode starts with no leftover data, error or closing flag.
    m_received.clear();
    m_error = false;
    m_peerClosing = false;
    m_readOwed = false;
}

void QtDataTestSocket::OnNewConnection()
{
    // Each waiting connection gets a fresh id and is offered to the listener, which may Accept it
    // during the call. The loop checks m_server again because Accept closes the server.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const int id = m_nextRequestId++;
        m_pending.insert(id, socket);
        if (DataTestSocketListener* listener = Listener())
            listener->OnConnectionRequest(id);
    }
}

void QtDataTestSocket::OnStreamReadyRead()
{
    if (!m_stream)
        return;
    QPointer<QTcpSocket> socket = m_stream;
    // The socket is checked on each pass because the listener may close or replace it during
    // OnDataArrival. Each pass replaces m_received with what it read.
    while (socket && socket == m_stream && socket->bytesAvailable() > 0) {
        m_received = socket->readAll();
        const qint64 size = m_received.size();
        if (DataTestSocketListener* listener = Listener())
            listener->OnDataArrival(size);
    }
}

void QtDataTestSocket::OnStreamDisconnected()
{
    // The connection is queued, so the signal may arrive after the stream was dropped or replaced;
    // only the current stream counts.
    if (!m_stream || sender() != m_stream)
        return;
    m_peerClosing = true;
    if (DataTestSocketListener* listener = Listener())
        listener->OnPeerClosed();
}

void QtDataTestSocket::OnDatagramReadyRead()
{
    QPointer<QUdpSocket> socket = m_datagram;
    // Stops after MaxDatagramsPerWakeUp datagrams, so that a stream of datagrams cannot hold the
    // event loop.
    for (int count = 0; count < MaxDatagramsPerWakeUp; ++count) {
        if (!socket || socket != m_datagram)
            return;
        const bool waiting = socket->hasPendingDatagrams();
        // An announcement that found nothing, because an earlier turn took it all, is still owed its read:
        // without one the socket is never watched again, however much arrives later.
        if (!waiting && !m_readOwed)
            break;
        // For the owed read with nothing waiting, a MaxDatagramBytes buffer is used.
        const qint64 size = waiting ? socket->pendingDatagramSize() : MaxDatagramBytes;
        m_received.resize(std::max<qint64>(size, 0));
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = socket->readDatagram(m_received.data(), m_received.size(), &sender, &senderPort);
        m_readOwed = false;
        // Without a datagram waiting, only the read Qt was owed gets here; it found nothing.
        if (!waiting && (read < 0 || sender.isNull())) {
            m_received.clear();
            break;
        }
        // A failed read of a waiting datagram is skipped, and the loop tries the next one.
        if (read < 0) {
            m_received.clear();
            continue;
        }
        m_received.resize(read);
        // The last sender becomes the target of Send and what RemoteHostIp and RemotePeerPort
        // report.
        if (!sender.isNull()) {
            m_datagramTarget = sender;
            m_datagramTargetPort = senderPort;
        }
        if (DataTestSocketListener* listener = Listener())
            listener->OnDataArrival(read);
    }
    // More is waiting: let the event loop run first, then go on.
    if (socket && socket == m_datagram && socket->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &QtDataTestSocket::OnDatagramReadyRead, Qt::QueuedConnection);
}

qint64 QtDataTestSocket::Send(const QByteArray& data)
{
    if (m_stream) {
        // Refuses when not connected, or when more than MaxUnsentBytes are still queued, so a peer
        // that stops reading cannot make the buffer grow without limit.
        if (m_stream->state() != QAbstractSocket::ConnectedState || m_stream->bytesToWrite() > MaxUnsentBytes)
            return -1;
        const qint64 taken = m_stream->write(data);
        // Flushing hands the data to the system now, rather than at a later turn of the event
        // loop.
        m_stream->flush();
        return taken;
    }
    if (m_datagram) {
        // Datagrams need a target address and a non-zero port, taken from the Bind resolution or
        // from the last sender.
        if (m_datagramTarget.isNull() || m_datagramTargetPort == 0)
            return -1;
        return m_datagram->writeDatagram(data, m_datagramTarget, m_datagramTargetPort);
    }
    return -1;
}

QByteArray QtDataTestSocket::ReadAll()
{
    // Each piece of received data is given out once; a second call returns empty.
    return std::exchange(m_received, QByteArray());
}

int QtDataTestSocket::State() const
{
    // Error only when an error is flagged and the socket is no longer bound, so a failed lookup
    // alone still reads as Open.
    if (m_datagram)
        return m_error && m_datagram->state() != QAbstractSocket::BoundState ? Error : Open;
    if (m_server)
        return m_server->isListening() ? Listening : Error;
    if (m_stream) {
        switch (m_stream->state()) {
        case QAbstractSocket::HostLookupState:
            return ResolvingHost;
        case QAbstractSocket::ConnectingState:
            return Connecting;
        case QAbstractSocket::ConnectedState:
            return m_peerClosing ? Closing : Connected;
        case QAbstractSocket::ClosingState:
            return Closing;
        case QAbstractSocket::UnconnectedState:
            // When unconnected, a recorded error counts first, then a close by the peer, and
            // otherwise the socket is Closed.
            return m_error ? Error : (m_peerClosing ? Closing : Closed);
        default:
            // Any other Qt state, such as a bound socket that is not yet connecting, reads as
            // Connecting.
            return Connecting;
        }
    }
    return m_error ? Error : Closed;
}

QString QtDataTestSocket::LocalIp() const
{
    // Takes the first non-loopback IPv4 address in Qt's interface list, or the loopback address
    // when there is none.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QHostAddress(QHostAddress::LocalHost).toString();
}

QString QtDataTestSocket::RemoteHostIp() const
{
    if (m_stream)
        return m_stream->peerAddress().toString();
    if (m_datagram)
        return m_datagramTarget.toString();
    return QString();
}

quint16 QtDataTestSocket::RemotePeerPort() const
{
    if (m_stream)
        return m_stream->peerPort();
    if (m_datagram)
        return m_datagramTargetPort;
    // With nothing open, gives the configured remote port.
    return RemotePort();
}

quint16 QtDataTestSocket::BoundLocalPort() const
{
    if (m_stream)
        return m_stream->localPort();
    if (m_server)
        return m_server->serverPort();
    if (m_datagram)
        return m_datagram->localPort();
    return 0;
}
