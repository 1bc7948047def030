/*
 * Implements an ICMP port socket on Linux, using either a raw socket or the unprivileged datagram
 * ping socket, as the mode allows in Open. Bind opens the descriptor, and a read notifier drives
 * ReceivePending. That function takes up to one slice of datagrams into a bounded queue, each
 * turned into a 20-byte IPv4 header plus the ICMP message, together with its sender and arrival
 * time; Read hands them out one at a time. Write sends at once when the address is known, or else
 * queues the data until the HostResolver answers. On the unprivileged socket, Send records the
 * echo identifiers it wrote so that replies can be rewritten to carry them.
 */
#include "platform/IcmpSocket.h"

#include "platform/HostResolver.h"
#include "platform/IcmpDatagram.h"
#include "platform/SocketErrorCodes.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The steady clock is not moved by wall-clock changes; every arrival time kept by this socket is
// on it.
qint64 SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using IcmpDatagram::IcmpHeaderSize;
using IcmpDatagram::IpHeaderSize;
// The ICMP type of an echo request.
[[maybe_unused]] constexpr quint8 EchoRequest = 8;
// A burst of replies is taken in slices so that other events still run; what is left announces itself again.
[[maybe_unused]] constexpr int DatagramsPerSlice = 64;
// Beyond this many unread datagrams the oldest go: nobody is reading them.
[[maybe_unused]] constexpr int MaxQueued = 4096;

quint16 GetWord(const QByteArray& bytes, int offset)
{
    return quint16((quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]));
}

} // namespace

IcmpSocket::IcmpSocket(Mode mode, QObject* parent)
    : PortSocketBase(parent), m_mode(mode), m_resolver(new HostResolver(this))
{
}

IcmpSocket::~IcmpSocket()
{
    Close();
}

bool IcmpSocket::Connect()
{
    // Connect and Listen both fail at once, because only Bind opens this kind of socket.
    return Fail(SocketErrorCodes::NotSupported, QStringLiteral("An ICMP socket binds"));
}

bool IcmpSocket::Listen()
{
    return Connect();
}

bool IcmpSocket::Bind()
{
    if (IsOpen())
        return Fail(SocketErrorCodes::InvalidArgument, QStringLiteral("The socket is already open"));
    // Events posted by an earlier session are dropped and its queue, peer and identifiers cleared,
    // so nothing from before shows up after binding again.
    DropPostedEvents();
    ClearError();
    m_received.clear();
    m_peerAddress.clear();
    m_identifiers.clear();
    if (!Open())
        return false;
    // The notifier is a child of this socket and fires whenever the descriptor has something to
    // read.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &IcmpSocket::ReceivePending);
    return true;
}

void IcmpSocket::Close()
{
    // A pending look-up is cancelled so its callback cannot send after the close, and any data
    // waiting for it is dropped.
    m_resolver->Cancel();
    m_waiting.clear();
    m_received.clear();
    DropPostedEvents();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->disconnect(this);
        // We may be inside its signal.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
#ifdef Q_OS_LINUX
    // The destructor calls Close again, and by then m_fd is -1, so nothing is closed twice.
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
    m_unprivileged = false;
}

qint64 IcmpSocket::Write(const QByteArray& data)
{
    if (!IsOpen()) {
        PostError(SocketErrorCodes::NotConnected);
        return -1;
    }
    // Known answers only for a literal or the remembered name. Otherwise the data is queued and
    // its full size returned as taken, and a later failure arrives as a posted error.
    const QHostAddress known = m_resolver->Known(HostName());
    if (!known.isNull())
        return Send(data, known) ? data.size() : -1;
    m_waiting.append(data);
    // One look-up serves all queued data; writes that come while it runs only add to the queue.
    if (!m_resolver->IsLookingUp())
        m_resolver->Lookup(HostName(), [this](const QHostAddress& address) { SendWaiting(address); });
    return data.size();
}

void IcmpSocket::SendWaiting(const QHostAddress& address)
{
    // The queue is emptied before sending; on a failed look-up everything queued is dropped, and
    // on the first failed send the rest is dropped.
    const QList<QByteArray> waiting = std::exchange(m_waiting, {});
    if (address.isNull()) {
        PostError(SocketErrorCodes::HostNotFound);
        return;
    }
    for (const QByteArray& data : waiting)
        if (!Send(data, address))
            return;
}

QByteArray IcmpSocket::Read(qint64 maxBytes)
{
    // A negative maxBytes reads nothing and leaves the queue alone; a datagram longer than
    // maxBytes is cut, and its remainder is lost.
    if (m_received.isEmpty() || maxBytes < 0)
        return {};
    Received received = m_received.dequeue();
    // PeerAddress and LastReadAgeNs describe the datagram just read, not the newest one received.
    m_peerAddress = received.sender;
    m_lastArrivalNs = received.arrivalNs;
    // While datagrams remain, another data arrival is posted, so each one gets its own event.
    if (!m_received.isEmpty())
        PostDataArrival();
    if (received.datagram.size() > maxBytes)
        received.datagram.truncate(int(maxBytes));
    return received.datagram;
}

qint64 IcmpSocket::LastReadAgeNs() const
{
    // The result is -1 until a datagram has been read.
    return m_lastArrivalNs < 0 ? -1 : SteadyNowNs() - m_lastArrivalNs;
}

qint64 IcmpSocket::BytesAvailable() const
{
    // With an empty queue the result is -1; otherwise it is the size of the next datagram Read
    // will return.
    return m_received.isEmpty() ? -1 : m_received.head().datagram.size();
}

QString IcmpSocket::PeerAddress() const
{
    return m_peerAddress.isNull() ? QString() : m_peerAddress.toString();
}

QString IcmpSocket::LocalAddress() const
{
    return HostResolver::MachineAddress();
}

QString IcmpSocket::HostAddress() const
{
    const QHostAddress address = m_resolver->Known(HostName());
    return address.isNull() ? QString() : address.toString();
}

// The unprivileged socket answers with the identifier the system chose; the caller matches replies by the
// one it wrote.
QByteArray IcmpSocket::AsCallerSentIt(QByteArray message) const
{
    // A message this short has no sequence field at bytes 6 and 7, so it passes through unchanged.
    if (message.size() < IcmpHeaderSize)
        return message;
    const quint16 sequence = GetWord(message, 6);
    // The sequence number picks the identifier that was written with it; a sequence that was never
    // sent falls back to the last identifier written.
    return IcmpDatagram::WithEchoIdentifier(std::move(message),
                                            m_identifiers.value(sequence, m_lastIdentifier));
}

#ifdef Q_OS_LINUX

namespace {

// The system stamps each datagram with the time it arrived, so that a round trip is measured to the arrival
// and not to the moment the program got round to reading it.
void EnableArrivalStamps(int fd)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// The arrival stamp of a received message on the steady clock, or now when the message has none.
qint64 ArrivalSteadyNs(msghdr& message)
{
    // The current steady time is taken first, so that the stamp's age can be subtracted from it.
    const qint64 steadyNow = SteadyNowNs();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec wallNow{};
        ::clock_gettime(CLOCK_REALTIME, &wallNow);
        // The age is the wall time now minus the stamp: with a stamp of 100 s 900 ns and a wall
        // time of 100 s 1000 ns, the age is 100 ns. A negative nanosecond difference is balanced
        // by the seconds term.
        const qint64 age =
            (qint64(wallNow.tv_sec) - stamp.tv_sec) * 1000000000 + (wallNow.tv_nsec - stamp.tv_nsec);
        // A stamp from the future (the wall clock was set back) says nothing.
        return age >= 0 ? steadyNow - age : steadyNow;
    }
    return steadyNow;
}

} // namespace

bool IcmpSocket::Open()
{
    int rawError = 0;
    // The raw socket is tried first unless the mode allows only the unprivileged one.
    if (m_mode != Mode::UnprivilegedOnly) {
        m_fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (m_fd >= 0) {
            EnableArrivalStamps(m_fd);
            return true;
        }
        rawError = errno;
        // Only a permission error (EPERM or EACCES) leads on to the datagram socket, and only when
        // the mode is not RawOnly; any other error fails here.
        if (m_mode == Mode::RawOnly || (rawError != EPERM && rawError != EACCES))
            return Fail(SocketErrorCodes::FromErrno(rawError),
                        QStringLiteral("Could not open a raw ICMP socket: %1. It needs the cap_net_raw "
                                       "capability (setcap cap_net_raw+ep \"%2\").")
                            .arg(QString::fromLocal8Bit(std::strerror(rawError)),
                                 QCoreApplication::applicationFilePath()));
    }

    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0) {
        const int error = errno;
        // When the raw attempt failed, its error is the code reported, while the text names the
        // datagram socket's error.
        return Fail(
            SocketErrorCodes::FromErrno(rawError ? rawError : error),
            QStringLiteral("Could not open an ICMP socket (%1). Either give the program the cap_net_raw "
                           "capability (setcap cap_net_raw+ep \"%2\") or allow unprivileged ping for "
                           "this user's group (sysctl net.ipv4.ping_group_range).")
                .arg(QString::fromLocal8Bit(std::strerror(error)), QCoreApplication::applicationFilePath()));
    }
    // This flag marks that replies arrive without an IP header and need their identifiers
    // restored.
    m_unprivileged = true;
    EnableArrivalStamps(m_fd);
    // The made-up IP header needs the datagram's TTL and destination.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    return true;
}

bool IcmpSocket::Send(const QByteArray& data, const QHostAddress& address)
{
    // Only echo requests that are at least a header long are recorded, keyed by sequence, so
    // reusing a sequence overwrites its identifier.
    if (m_unprivileged && data.size() >= IcmpHeaderSize && quint8(data[0]) == EchoRequest) {
        m_lastIdentifier = GetWord(data, 4);
        m_identifiers.insert(GetWord(data, 6), m_lastIdentifier);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    ssize_t sent;
    do {
        // The send is retried only when a signal interrupted it.
        sent = ::sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        PostError(
            SocketErrorCodes::FromErrno(error),
            QStringLiteral("%1 (%2)").arg(SocketErrorCodes::Description(SocketErrorCodes::FromErrno(error)),
                                          QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    // Every successful send posts a ready-to-send event.
    PostReadyToSend();
    return true;
}

void IcmpSocket::ReceivePending()
{
    // 65536 bytes holds any IPv4 datagram, and the one buffer is reused for each datagram in the
    // slice.
    QByteArray buffer(65536, Qt::Uninitialized);
    bool any = false;
    // The loop stops after DatagramsPerSlice attempts, or once the descriptor is gone.
    for (int count = 0; count < DatagramsPerSlice && m_fd >= 0; ++count) {
        sockaddr_in from{};
        iovec part{buffer.data(), size_t(buffer.size())};
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(m_fd, &message, 0);
        if (got < 0) {
            // An interrupted receive is tried again, but it still counts against the slice.
            if (errno == EINTR)
                continue;
            // EAGAIN or EWOULDBLOCK means the socket is drained; any other error is posted and
            // ends the slice.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                PostError(SocketErrorCodes::FromErrno(errno));
            break;
        }
        // The sender is converted from network to host order for QHostAddress.
        const QHostAddress sender(ntohl(from.sin_addr.s_addr));
        const qint64 arrivalNs = ArrivalSteadyNs(message);
        QByteArray datagram;
        if (!m_unprivileged) {
            // The system gives the IP header as it came, options and all.
            std::optional<QByteArray> usable = IcmpDatagram::FromRaw(buffer.left(int(got)));
            // Bytes that are not IPv4 or lack a whole header are skipped without any error.
            if (!usable)
                continue;
            datagram = std::move(*usable);
        } else {
            // These defaults, TTL 64 and the any address, stay when the control messages carry no
            // TTL or destination.
            quint8 ttl = 64;
            QHostAddress destination(QHostAddress::AnyIPv4);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != IPPROTO_IP)
                    continue;
                if (c->cmsg_type == IP_TTL) {
                    int value = 0;
                    std::memcpy(&value, CMSG_DATA(c), sizeof value);
                    ttl = quint8(value);
                } else if (c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    destination = QHostAddress(ntohl(info.ipi_addr.s_addr));
                }
            }
            // The identifier is restored before the header is built, so the datagram looks the
            // same as one from the raw socket.
            const QByteArray icmp = AsCallerSentIt(buffer.left(int(got)));
            datagram =
                IcmpDatagram::MakeIpHeader(IpHeaderSize + int(icmp.size()), ttl, sender, destination) + icmp;
        }
        // When the queue is full the oldest datagram is dropped, so at most MaxQueued are held.
        if (m_received.size() >= MaxQueued)
            m_received.dequeue();
        m_received.enqueue({datagram, sender, arrivalNs});
        any = true;
    }
    // A single arrival is posted for the whole slice; Read posts the next one for each datagram
    // that remains.
    if (any)
        PostDataArrival();
    // A full slice may have left more; the notifier says so again on its next round.
}

#else

bool IcmpSocket::Open()
{
    // On other systems Bind always fails here, so no notifier is ever created.
    return Fail(SocketErrorCodes::NotSupported,
                QStringLiteral("ICMP sockets are not available on this system in this version"));
}

bool IcmpSocket::Send(const QByteArray&, const QHostAddress&)
{
    PostError(SocketErrorCodes::NotConnected);
    return false;
}

// This is never triggered, since Open always fails on these systems.
void IcmpSocket::ReceivePending() {}

#endif
