#include "platform/QtStreamSocket.h"

#include "platform/HostResolver.h"
#include "platform/SocketErrorCodes.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
constexpr int LingerMs = 10000;
// The most a connection reads ahead of the port object.
constexpr qint64 ReadBufferBytes = 1024 * 1024;
} // namespace

QtStreamSocket::QtStreamSocket(QObject* parent) : PortSocketBase(parent), m_resolver(new HostResolver(this))
{
}

QtStreamSocket::~QtStreamSocket()
{
    Close();
}

bool QtStreamSocket::Connect()
{
    if (IsListening())
        return Fail(SocketErrorCodes::InvalidArgument, QStringLiteral("The socket is listening"));
    if (IsConnected() || m_connecting)
        return Fail(SocketErrorCodes::AlreadyConnected);
    if (RemotePort() == 0)
        return Fail(SocketErrorCodes::AddressNotAvailable, QStringLiteral("No remote port given"));
    DropSocket();
    DropPostedEvents();
    ClearError();

    auto* socket = new QTcpSocket(this);
    if (LocalPort() != 0 && !socket->bind(QHostAddress::AnyIPv4, LocalPort())) {
        const int code = SocketErrorCodes::FromQt(socket->error());
        delete socket;
        return Fail(code);
    }
    Adopt(socket);
    m_connecting = true;
    m_connectedName = HostName();
    const QString host = HostName();
    m_resolver->Lookup(host, [this](const QHostAddress& address) {
        if (address.isNull()) {
            m_connecting = false;
            DropSocket();
            PostError(SocketErrorCodes::HostNotFound);
            return;
        }
        StartConnecting(address);
    });
    return true;
}

void QtStreamSocket::StartConnecting(const QHostAddress& address)
{
    if (m_socket)
        m_socket->connectToHost(address, RemotePort());
}

bool QtStreamSocket::Listen()
{
    if (IsListening() || IsConnected() || m_connecting)
        return Fail(SocketErrorCodes::InvalidArgument, QStringLiteral("The socket is already in use"));
    DropSocket();
    DropPostedEvents();
    ClearError();

    auto* server = new QTcpServer(this);
    // Only the first connection is taken, so none need wait in Qt's queue.
    server->setMaxPendingConnections(1);
    if (!server->listen(QHostAddress::AnyIPv4, LocalPort())) {
        const int code = SocketErrorCodes::FromQt(server->serverError());
        delete server;
        return Fail(code);
    }
    connect(server, &QTcpServer::newConnection, this, &QtStreamSocket::AcceptPending);
    m_server = server;
    return true;
}

bool QtStreamSocket::Bind()
{
    return Fail(SocketErrorCodes::NotSupported, QStringLiteral("A stream socket connects or listens"));
}

void QtStreamSocket::AcceptPending()
{
    if (!m_server)
        return;
    QTcpSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    // Accepting on the same object: the server goes, and with it anyone else knocking.
    QTcpServer* server = m_server;
    m_server = nullptr;
    server->disconnect(this);
    socket->setParent(this);
    server->close();
    server->deleteLater();
    m_connectedName.clear();
    Adopt(socket);
    PostConnected();
    if (socket->bytesAvailable() > 0)
        PostDataArrival();
}

void QtStreamSocket::Adopt(QTcpSocket* socket)
{
    m_socket = socket;
    // What the program has not read yet stays in the system's buffers, so that a peer sending faster than we
    // show is slowed down by TCP instead of filling our memory.
    socket->setReadBufferSize(ReadBufferBytes);
    connect(socket, &QTcpSocket::connected, this, [this] {
        m_connecting = false;
        PostConnected();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] { PostDisconnected(); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { PostDataArrival(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket && m_socket->bytesToWrite() == 0)
            PostReadyToSend();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        m_connecting = false;
        // The peer closing is the disconnected event, not an error.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        PostError(SocketErrorCodes::FromQt(error));
    });
}

void QtStreamSocket::DropSocket()
{
    if (m_socket) {
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        // What was written before the close still goes out, as it would from a system socket's buffer;
        // a peer that takes none of it does not keep the socket for ever.
        socket->flush();
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(LingerMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            socket->disconnectFromHost();
        } else {
            socket->abort();
            // We may be inside one of its signals.
            socket->deleteLater();
        }
    }
    if (m_server) {
        QTcpServer* server = m_server;
        m_server = nullptr;
        server->disconnect(this);
        server->close();
        server->deleteLater();
    }
}

void QtStreamSocket::Close()
{
    m_resolver->Cancel();
    m_connecting = false;
    DropSocket();
    DropPostedEvents();
}

bool QtStreamSocket::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool QtStreamSocket::IsListening() const
{
    return m_server && m_server->isListening();
}

qint64 QtStreamSocket::Write(const QByteArray& data)
{
    if (!IsConnected()) {
        PostError(SocketErrorCodes::NotConnected);
        return -1;
    }
    // The connection is fine, the peer only takes nothing: refused, without an error event.
    if (m_socket->bytesToWrite() > MaxUnsentBytes) {
        Fail(SocketErrorCodes::WouldBlock);
        return -1;
    }
    const qint64 taken = m_socket->write(data);
    if (taken < 0)
        PostError(SocketErrorCodes::FromQt(m_socket->error()), m_socket->errorString());
    return taken;
}

QByteArray QtStreamSocket::Read(qint64 maxBytes)
{
    if (!m_socket || maxBytes <= 0)
        return {};
    const QByteArray data = m_socket->read(maxBytes);
    // Qt announces only new data; what the caller left must be announced again.
    if (m_socket->bytesAvailable() > 0)
        PostDataArrival();
    return data;
}

qint64 QtStreamSocket::BytesAvailable() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

bool QtStreamSocket::HasPendingData() const
{
    return BytesAvailable() > 0;
}

QString QtStreamSocket::PeerAddress() const
{
    return m_socket && !m_socket->peerAddress().isNull() ? m_socket->peerAddress().toString() : QString();
}

quint16 QtStreamSocket::PeerPort() const
{
    return m_socket ? m_socket->peerPort() : 0;
}

QString QtStreamSocket::PeerName() const
{
    if (!m_socket)
        return {};
    return m_connectedName.isEmpty() ? PeerAddress() : m_connectedName;
}

QString QtStreamSocket::LocalAddress() const
{
    if (m_socket && !m_socket->localAddress().isNull() && m_socket->localAddress() != QHostAddress::AnyIPv4)
        return m_socket->localAddress().toString();
    return HostResolver::MachineAddress();
}

quint16 QtStreamSocket::BoundLocalPort() const
{
    if (m_server)
        return m_server->serverPort();
    return m_socket ? m_socket->localPort() : 0;
}

QString QtStreamSocket::HostAddress() const
{
    const QHostAddress address = m_resolver->Known(HostName());
    return address.isNull() ? QString() : address.toString();
}
