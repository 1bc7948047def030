#include "platform/QtDatagramSocket.h"

#include "platform/HostResolver.h"
#include "platform/SocketErrorCodes.h"

#include <QUdpSocket>

namespace {
// The most an IPv4 datagram can carry.
constexpr qint64 MaxDatagram = 65507;
// What may wait in the program for the port object; beyond it datagrams wait in the system's buffer.
constexpr size_t MaxQueuedDatagrams = 4096;
constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;
} // namespace

QtDatagramSocket::QtDatagramSocket(QObject* parent)
    : PortSocketBase(parent), m_socket(new QUdpSocket(this)), m_resolver(new HostResolver(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, [this] {
        // Qt announces datagrams once and then waits for a read before it looks at the socket again.
        m_readOwed = true;
        TakeDatagrams();
        PostDataArrival();
    });
    connect(m_socket, &QUdpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A failed send is reported by Send itself; a read that only re-arms the socket may find nothing.
        if (m_sending || (m_rearming && error == QAbstractSocket::TemporaryError))
            return;
        PostError(SocketErrorCodes::FromQt(error));
    });
}

QtDatagramSocket::~QtDatagramSocket()
{
    m_socket->disconnect(this);
}

bool QtDatagramSocket::Connect()
{
    return Fail(SocketErrorCodes::NotSupported, QStringLiteral("A datagram socket binds"));
}

bool QtDatagramSocket::Listen()
{
    return Connect();
}

bool QtDatagramSocket::Bind()
{
    if (IsOpen())
        return Fail(SocketErrorCodes::InvalidArgument, QStringLiteral("The socket is already bound"));
    DropPostedEvents();
    ClearError();
    m_peerAddress.clear();
    m_peerPort = 0;
    // Not shared: a port that another socket holds is an error here, as it is for the classic control.
    if (!m_socket->bind(QHostAddress::AnyIPv4, LocalPort(), QAbstractSocket::DontShareAddress))
        return Fail(SocketErrorCodes::FromQt(m_socket->error()));
    return true;
}

void QtDatagramSocket::Close()
{
    m_resolver->Cancel();
    m_waiting.clear();
    m_received.clear();
    m_receivedBytes = 0;
    m_readOwed = false;
    m_socket->abort();
    DropPostedEvents();
}

bool QtDatagramSocket::IsOpen() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

qint64 QtDatagramSocket::Write(const QByteArray& data)
{
    if (!IsOpen()) {
        PostError(SocketErrorCodes::NotConnected);
        return -1;
    }
    if (RemotePort() == 0) {
        PostError(SocketErrorCodes::AddressNotAvailable, QStringLiteral("No remote port given"));
        return -1;
    }
    if (data.size() > MaxDatagram) {
        PostError(SocketErrorCodes::MessageTooLong);
        return -1;
    }
    const QHostAddress known = m_resolver->Known(HostName());
    if (!known.isNull())
        return Send(data, known, RemotePort()) ? data.size() : -1;

    m_waiting.append({data, RemotePort()});
    if (!m_resolver->IsLookingUp())
        m_resolver->Lookup(HostName(), [this](const QHostAddress& address) { SendWaiting(address); });
    return data.size();
}

void QtDatagramSocket::SendWaiting(const QHostAddress& address)
{
    const auto waiting = std::exchange(m_waiting, {});
    if (address.isNull()) {
        PostError(SocketErrorCodes::HostNotFound);
        return;
    }
    for (const auto& [data, port] : waiting)
        if (!Send(data, address, port))
            return;
}

bool QtDatagramSocket::Send(const QByteArray& data, const QHostAddress& address, quint16 port)
{
    m_sending = true;
    const qint64 sent = m_socket->writeDatagram(data, address, port);
    m_sending = false;
    if (sent != data.size()) {
        PostError(SocketErrorCodes::FromQt(m_socket->error()));
        return false;
    }
    PostReadyToSend();
    return true;
}

void QtDatagramSocket::TakeDatagrams()
{
    while (IsOpen() && m_received.size() < MaxQueuedDatagrams && m_receivedBytes < MaxQueuedBytes) {
        const bool waiting = m_socket->hasPendingDatagrams();
        // An announcement that found the queue full, or found nothing because an earlier read took it, is
        // still owed its read: without one the socket is never watched again, however much arrives later.
        if (!waiting && !m_readOwed)
            break;
        const qint64 size = waiting ? m_socket->pendingDatagramSize() : MaxDatagram;
        Datagram datagram;
        datagram.data = QByteArray(int(qBound<qint64>(0, size, MaxDatagram)), Qt::Uninitialized);
        m_rearming = !waiting;
        const qint64 got = m_socket->readDatagram(datagram.data.data(), datagram.data.size(),
                                                  &datagram.sender, &datagram.senderPort);
        m_rearming = false;
        m_readOwed = false;
        // Without a datagram waiting, only the read Qt was owed gets here; it found nothing.
        if (got < 0 || (!waiting && datagram.sender.isNull()))
            break;
        datagram.data.truncate(int(got));
        m_receivedBytes += got;
        m_received.push_back(std::move(datagram));
    }
}

QByteArray QtDatagramSocket::Read(qint64 maxBytes)
{
    if (!IsOpen())
        return {};
    if (m_received.empty())
        TakeDatagrams();
    if (m_received.empty())
        return {};
    Datagram datagram = std::move(m_received.front());
    m_received.pop_front();
    m_receivedBytes -= datagram.data.size();
    // A buffer shorter than the datagram drops its rest.
    if (datagram.data.size() > maxBytes)
        datagram.data.truncate(int(qMax<qint64>(0, maxBytes)));
    m_peerAddress = datagram.sender;
    m_peerPort = datagram.senderPort;
    // Room again: what the system kept back comes in now.
    TakeDatagrams();
    if (!m_received.empty())
        PostDataArrival();
    return datagram.data;
}

qint64 QtDatagramSocket::BytesAvailable() const
{
    if (!IsOpen())
        return -1;
    if (!m_received.empty())
        return m_received.front().data.size();
    return m_socket->hasPendingDatagrams() ? m_socket->pendingDatagramSize() : -1;
}

bool QtDatagramSocket::HasPendingData() const
{
    return IsOpen() && (!m_received.empty() || m_socket->hasPendingDatagrams());
}

QString QtDatagramSocket::PeerAddress() const
{
    return m_peerAddress.isNull() ? QString() : m_peerAddress.toString();
}

QString QtDatagramSocket::LocalAddress() const
{
    return HostResolver::MachineAddress();
}

quint16 QtDatagramSocket::BoundLocalPort() const
{
    return IsOpen() ? m_socket->localPort() : 0;
}

QString QtDatagramSocket::HostAddress() const
{
    const QHostAddress address = m_resolver->Known(HostName());
    return address.isNull() ? QString() : address.toString();
}
