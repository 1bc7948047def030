#include "platform/IcmpSocket.h"
#include "platform/QtDataTestSocket.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "platform/SocketErrorCodes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Everything here happens on loopback, but a busy machine may be slow to schedule us.
constexpr int WaitMs = 20000;

struct Datagram
{
    QByteArray bytes;
    QString peerAddress;
    quint16 peerPort = 0;
};

// Records the events of one socket; reads what arrives, in slices of readChunk bytes, as a port does.
class RecordingListener : public PortSocketListener
{
public:
    RecordingListener(PortSocket& socket, qint64 readChunk) : m_socket(socket), readChunk(readChunk)
    {
        socket.SetListener(this);
    }
    ~RecordingListener() override { m_socket.SetListener(nullptr); }

    void OnSocketConnected() override { events << QStringLiteral("connected"); }
    void OnSocketDisconnected() override { events << QStringLiteral("disconnected"); }
    void OnSocketReadyToSend() override { ++readyToSend; }
    void OnSocketError(int code, const QString& description) override
    {
        events << QStringLiteral("error");
        errorCodes << code;
        errorTexts << description;
    }
    void OnSocketDataArrival() override
    {
        ++arrivals;
        if (events.isEmpty() || events.last() != u"data")
            events << QStringLiteral("data");
        const QByteArray bytes = m_socket.Read(readChunk);
        if (m_socket.GetKind() == PortSocket::Kind::Stream)
            stream += bytes;
        else
            datagrams.append({bytes, m_socket.PeerAddress(), m_socket.PeerPort()});
    }

    int Count(const QString& event) const { return int(events.count(event)); }

    PortSocket& m_socket;
    qint64 readChunk;
    QStringList events; // in order; a run of data arrivals is one "data"
    QList<int> errorCodes;
    QStringList errorTexts;
    int arrivals = 0;
    int readyToSend = 0;
    QByteArray stream;
    QList<Datagram> datagrams;
};

const QByteArray FloodMarker = QByteArrayLiteral("marker");

// Reads one datagram per event, as a port does, and notes when the marker comes.
class MarkerListener : public PortSocketListener
{
public:
    explicit MarkerListener(PortSocket& socket) : m_socket(socket) { socket.SetListener(this); }
    ~MarkerListener() override { m_socket.SetListener(nullptr); }

    void OnSocketConnected() override {}
    void OnSocketDisconnected() override {}
    void OnSocketReadyToSend() override {}
    void OnSocketError(int code, const QString& description) override
    {
        (void)description;
        errorCodes << code;
    }
    void OnSocketDataArrival() override
    {
        ++datagrams;
        if (m_socket.Read(65536) == FloodMarker)
            markerSeen = true;
    }

    PortSocket& m_socket;
    int datagrams = 0;
    bool markerSeen = false;
    QList<int> errorCodes;
};

// The same for the socket of a data test, which hands each datagram out as it announces it.
class DataTestMarkerListener : public DataTestSocketListener
{
public:
    explicit DataTestMarkerListener(DataTestSocket& socket) : m_socket(socket) { socket.SetListener(this); }
    ~DataTestMarkerListener() override { m_socket.SetListener(nullptr); }

    void OnDataArrival(qint64 bytesTotal) override
    {
        (void)bytesTotal;
        ++datagrams;
        if (m_socket.ReadAll() == FloodMarker)
            markerSeen = true;
    }
    void OnConnectionRequest(int requestId) override { (void)requestId; }
    void OnPeerClosed() override {}

    DataTestSocket& m_socket;
    int datagrams = 0;
    bool markerSeen = false;
};

// Floods a datagram socket on loopback (the rows of datagramFloodThenMarker_data), then sends a marker again
// and again until markerSeen is set: while the queues are still full, any one datagram may be dropped. A few
// rounds, since whether a socket is still armed after a flood depends on the order of events in its last
// turns.
void FloodThenMarker(quint16 port, bool& markerSeen, const int& datagramsRead)
{
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(int, burst);
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    const QByteArray payload(size, 'x');
    for (int round = 0; round < 4; ++round) {
        markerSeen = false;
        const int readBefore = datagramsRead;
        for (int i = 0; i < count; ++i) {
            sender.writeDatagram(payload, QHostAddress::LocalHost, port);
            // A turn of the event loop after each burst: the socket takes in whole bursts, while its reader
            // may take fewer.
            if (i % burst == burst - 1)
                QCoreApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        while (!markerSeen && clock.elapsed() < 5000) {
            sender.writeDatagram(FloodMarker, QHostAddress::LocalHost, port);
            QTest::qWait(20);
        }
        QVERIFY2(markerSeen,
                 qPrintable(QStringLiteral("round %1: %2 datagrams read, %3 of them in this round")
                                .arg(round)
                                .arg(datagramsRead)
                                .arg(datagramsRead - readBefore)));
    }
}

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xff);
    return bytes;
}

quint16 Word(const QByteArray& bytes, int offset)
{
    return quint16((quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]));
}

// RFC 1071 sum; 0 over a block whose checksum is right.
quint16 Checksum(const QByteArray& bytes)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        sum += Word(bytes, i);
    if (bytes.size() % 2)
        sum += quint32(quint8(bytes.back())) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

QByteArray EchoRequest(quint16 identifier, quint16 sequence, const QByteArray& payload)
{
    QByteArray message(8, '\0');
    message[0] = char(8);
    message[4] = char(identifier >> 8);
    message[5] = char(identifier & 0xff);
    message[6] = char(sequence >> 8);
    message[7] = char(sequence & 0xff);
    message += payload;
    const quint16 sum = Checksum(message);
    message[2] = char(sum >> 8);
    message[3] = char(sum & 0xff);
    return message;
}

// Listens on a port of 32768 or more: the ports that a 16-bit signed value would turn negative.
quint16 ListenHigh(QtStreamSocket& socket)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(32768 + QRandomGenerator::global()->bounded(28000));
        socket.SetLocalPort(port);
        if (socket.Listen())
            return port;
        if (socket.LastErrorCode() != SocketErrorCodes::AddressInUse)
            break;
    }
    return 0;
}

quint16 BindHigh(QtDatagramSocket& socket)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(32768 + QRandomGenerator::global()->bounded(28000));
        socket.SetLocalPort(port);
        if (socket.Bind())
            return port;
        if (socket.LastErrorCode() != SocketErrorCodes::AddressInUse)
            break;
    }
    return 0;
}

// A port on which nothing listens, at least for the moment.
quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A listening socket and a client connected to it.
struct StreamPair
{
    QtStreamSocket server;
    QtStreamSocket client;
    RecordingListener serverEvents{server, 997};
    RecordingListener clientEvents{client, 20480};
    quint16 port = 0;

    bool Open(const QString& host)
    {
        port = ListenHigh(server);
        if (port == 0)
            return false;
        client.SetHostName(host);
        client.SetRemotePort(port);
        client.SetLocalPort(0);
        if (!client.Connect())
            return false;
        return QTest::qWaitFor(
            [this] { return serverEvents.Count("connected") == 1 && clientEvents.Count("connected") == 1; },
            WaitMs);
    }
};

#ifdef Q_OS_LINUX
// Sets net.ipv4.ping_group_range for the life of the scope, and puts the old value back.
class PingGroupRange
{
public:
    explicit PingGroupRange(const QByteArray& range)
    {
        QFile file(Path());
        if (!file.open(QIODevice::ReadOnly))
            return;
        m_saved = file.readAll().simplified();
        file.close();
        m_changed = Write(range) && ReadBack() == range;
        if (!m_changed && !m_saved.isEmpty())
            Write(m_saved);
    }
    ~PingGroupRange()
    {
        if (m_changed)
            Write(m_saved);
    }
    bool IsSet() const { return m_changed; }

private:
    static QString Path() { return QStringLiteral("/proc/sys/net/ipv4/ping_group_range"); }
    static bool Write(const QByteArray& value)
    {
        QFile file(Path());
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') > 0;
    }
    static QByteArray ReadBack()
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll().simplified().replace('\t', ' ') : QByteArray();
    }

    QByteArray m_saved;
    bool m_changed = false;
};

// Takes cap_net_raw out of this thread's effective set, as a program without it would run, and back after.
class WithoutRawCapability
{
public:
    WithoutRawCapability()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutRawCapability()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    bool IsDropped() const { return m_dropped; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
#endif

// The name rows need "localhost" from the hosts file: without it a look-up would go to a name server off
// this machine, which these tests must never do.
bool LocalhostInHostsFile()
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : hosts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('#').first().simplified().split(' ');
        if (fields.size() >= 2 && fields.first().startsWith("127.") && fields.mid(1).contains("localhost"))
            return true;
    }
    return false;
}

// QSKIP must stand in the test function itself: it returns from the function it is written in.
#define SKIP_NAME_WITHOUT_HOSTS_ENTRY(host)                                                                  \
    do {                                                                                                     \
        if ((host) == u"localhost" && !LocalhostInHostsFile())                                               \
            QSKIP("/etc/hosts has no 127.x entry for localhost; resolving it would leave the machine");      \
    } while (false)

} // namespace

class TestPortSockets : public QObject
{
    Q_OBJECT
private slots:
    void errorNumbers_data();
    void errorNumbers();
    void everyQtErrorHasANumber();
    void listeningSocketAcceptsOneClient_data();
    void listeningSocketAcceptsOneClient();
    void peerClose_data();
    void peerClose();
    void refusedConnection();
    void portInUse_data();
    void portInUse();
    void unknownHost_data();
    void unknownHost();
    void datagramsRoundTrip_data();
    void datagramsRoundTrip();
    void datagramCutToReadSize();
    void datagramFloodThenMarker_data();
    void datagramFloodThenMarker();
    void dataTestDatagramFloodThenMarker_data();
    void dataTestDatagramFloodThenMarker();
    void icmpEcho_data();
    void icmpEcho();
    void icmpNeitherSocketAvailable();
};

void TestPortSockets::errorNumbers_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("qtError");
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << ECONNREFUSED << 24061;
    QTest::newRow("in use") << QAbstractSocket::AddressInUseError << EADDRINUSE << 24048;
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << ETIMEDOUT << 24060;
    QTest::newRow("aborted") << QAbstractSocket::NetworkError << ECONNABORTED << 24053;
    QTest::newRow("access") << QAbstractSocket::SocketAccessError << EACCES << 24013;
    QTest::newRow("not permitted") << QAbstractSocket::SocketAccessError << EPERM << 24013;
    QTest::newRow("reset") << QAbstractSocket::RemoteHostClosedError << ECONNRESET << 24054;
    QTest::newRow("too large") << QAbstractSocket::DatagramTooLargeError << EMSGSIZE << 24040;
    QTest::newRow("no address") << QAbstractSocket::SocketAddressNotAvailableError << EADDRNOTAVAIL << 24049;
}

void TestPortSockets::errorNumbers()
{
    QFETCH(QAbstractSocket::SocketError, qtError);
    QFETCH(int, errnoValue);
    QFETCH(int, code);
    QCOMPARE(SocketErrorCodes::FromQt(qtError), code);
    QCOMPARE(SocketErrorCodes::FromErrno(errnoValue), code);
    QVERIFY(!SocketErrorCodes::Description(code).startsWith(u"Socket error"));
    QCOMPARE(SocketErrorCodes::FromQt(QAbstractSocket::HostNotFoundError), 25001);
}

// A Qt error without a row of its own would fall to the catch-all number.
void TestPortSockets::everyQtErrorHasANumber()
{
    const QMetaEnum errors = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    QVERIFY(errors.keyCount() > 20);
    for (int i = 0; i < errors.keyCount(); ++i) {
        const auto error = QAbstractSocket::SocketError(errors.value(i));
        if (error == QAbstractSocket::UnknownSocketError)
            continue;
        const int code = SocketErrorCodes::FromQt(error);
        QVERIFY2(code != SocketErrorCodes::SystemCallFailure, errors.key(i));
        QVERIFY2(code > 24000 && code < 26000, errors.key(i));
        QVERIFY2(!SocketErrorCodes::Description(code).startsWith(u"Socket error"), errors.key(i));
    }
}

void TestPortSockets::listeningSocketAcceptsOneClient_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << QStringLiteral("127.0.0.1");
    QTest::newRow("name") << QStringLiteral("localhost");
}

void TestPortSockets::listeningSocketAcceptsOneClient()
{
    QFETCH(QString, host);
    SKIP_NAME_WITHOUT_HOSTS_ENTRY(host);
    StreamPair pair;
    QVERIFY2(pair.Open(host), qPrintable(pair.client.LastErrorDescription()));
    QVERIFY(pair.port >= 32768);

    QVERIFY(!pair.server.IsListening());
    QVERIFY(pair.server.IsConnected());
    QVERIFY(pair.client.IsConnected());
    QCOMPARE(pair.server.BoundLocalPort(), pair.port);
    QCOMPARE(pair.server.PeerAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(pair.server.PeerPort(), pair.client.BoundLocalPort());
    QCOMPARE(pair.client.PeerPort(), pair.port);
    QCOMPARE(pair.client.PeerName(), host);
    QCOMPARE(pair.client.HostAddress(), QStringLiteral("127.0.0.1"));

    // Odd chunks both ways; the server reads 997 bytes at a time, so most arrivals leave something behind.
    QByteArray up, down;
    for (int size : {1, 7, 333, 4099, 65537}) {
        const QByteArray chunk = Pattern(size, size);
        QCOMPARE(pair.client.Write(chunk), qint64(size));
        up += chunk;
    }
    for (int size : {65537, 13, 1}) {
        const QByteArray chunk = Pattern(size, size + 1);
        QCOMPARE(pair.server.Write(chunk), qint64(size));
        down += chunk;
    }
    QTRY_COMPARE_WITH_TIMEOUT(pair.serverEvents.stream.size(), up.size(), WaitMs);
    QVERIFY(pair.serverEvents.stream == up);
    QTRY_COMPARE_WITH_TIMEOUT(pair.clientEvents.stream.size(), down.size(), WaitMs);
    QVERIFY(pair.clientEvents.stream == down);
    QTRY_VERIFY_WITH_TIMEOUT(pair.serverEvents.readyToSend > 0 && pair.clientEvents.readyToSend > 0, WaitMs);
    QVERIFY(pair.serverEvents.errorCodes.isEmpty());
    QVERIFY(pair.clientEvents.errorCodes.isEmpty());

    // The one connection was taken: nobody listens on the port any more.
    QtStreamSocket late;
    RecordingListener lateEvents(late, 100);
    late.SetHostName(QStringLiteral("127.0.0.1"));
    late.SetRemotePort(pair.port);
    QVERIFY(late.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(lateEvents.errorCodes, QList<int>{SocketErrorCodes::ConnectionRefused}, WaitMs);
    QCOMPARE(pair.serverEvents.Count("connected"), 1);
}

void TestPortSockets::peerClose_data()
{
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<bool>("survivorSending");
    QTest::newRow("client closes after writing") << true << false;
    QTest::newRow("server closes after writing") << false << false;
    QTest::newRow("client closes while the server streams") << true << true;
}

void TestPortSockets::peerClose()
{
    QFETCH(bool, clientCloses);
    QFETCH(bool, survivorSending);
    StreamPair pair;
    QVERIFY(pair.Open(QStringLiteral("127.0.0.1")));
    QtStreamSocket& closer = clientCloses ? pair.client : pair.server;
    QtStreamSocket& survivor = clientCloses ? pair.server : pair.client;
    RecordingListener& survivorEvents = clientCloses ? pair.serverEvents : pair.clientEvents;
    RecordingListener& closerEvents = clientCloses ? pair.clientEvents : pair.serverEvents;

    QByteArray last;
    if (survivorSending) {
        // The closer stops reading: what it leaves unread resets the connection.
        closerEvents.readChunk = 0;
        survivor.Write(Pattern(1 << 20, 3));
        QTRY_VERIFY_WITH_TIMEOUT(closer.BytesAvailable() > 0, WaitMs);
    } else {
        // Written just before the close: it still reaches the survivor, ahead of the disconnect.
        last = Pattern(300001, 9);
        QCOMPARE(closer.Write(last), qint64(last.size()));
    }
    closer.Close();
    QVERIFY(!closer.IsConnected());

    QTRY_COMPARE_WITH_TIMEOUT(survivorEvents.Count("disconnected"), 1, WaitMs);
    QVERIFY(!survivor.IsConnected());
    QVERIFY(survivorEvents.stream == last);
    QCOMPARE(survivorEvents.events.last(), QStringLiteral("disconnected"));
    QCOMPARE(survivorEvents.Count("error"), 0);
    // The closing side hears nothing of its own close.
    QCOMPARE(closerEvents.Count("disconnected"), 0);

    QCOMPARE(survivor.Write("late"), qint64(-1));
    QCOMPARE(survivor.LastErrorCode(), SocketErrorCodes::NotConnected);
}

void TestPortSockets::refusedConnection()
{
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    QtStreamSocket client;
    RecordingListener events(client, 100);
    client.SetHostName(QStringLiteral("127.0.0.1"));
    client.SetRemotePort(port);
    QVERIFY(client.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(events.errorCodes, QList<int>{SocketErrorCodes::ConnectionRefused}, WaitMs);
    QCOMPARE(events.Count("connected"), 0);
    QVERIFY(!client.IsConnected());
    QCOMPARE(client.LastErrorCode(), SocketErrorCodes::ConnectionRefused);
    QVERIFY(!events.errorTexts.first().isEmpty());
}

void TestPortSockets::portInUse_data()
{
    QTest::addColumn<bool>("stream");
    QTest::newRow("listen") << true;
    QTest::newRow("bind datagram") << false;
}

void TestPortSockets::portInUse()
{
    QFETCH(bool, stream);
    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    quint16 port = 0;
    if (stream) {
        QVERIFY(tcpHolder.listen(QHostAddress::AnyIPv4, 0));
        port = tcpHolder.serverPort();
    } else {
        QVERIFY(udpHolder.bind(QHostAddress::AnyIPv4, 0));
        port = udpHolder.localPort();
    }

    std::unique_ptr<PortSocket> socket;
    if (stream)
        socket = std::make_unique<QtStreamSocket>();
    else
        socket = std::make_unique<QtDatagramSocket>();
    RecordingListener events(*socket, 100);
    socket->SetLocalPort(port);
    QVERIFY(!(stream ? socket->Listen() : socket->Bind()));
    QCOMPARE(socket->LastErrorCode(), SocketErrorCodes::AddressInUse);
    QVERIFY(!socket->LastErrorDescription().isEmpty());
    QVERIFY(!socket->IsListening());
    QVERIFY(!socket->IsOpen());
}

void TestPortSockets::unknownHost_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("stream connect") << int(PortSocket::Kind::Stream);
    QTest::newRow("datagram write") << int(PortSocket::Kind::Datagram);
    QTest::newRow("icmp write") << int(PortSocket::Kind::Icmp);
}

// Names under .invalid never resolve and are never sent to a name server.
void TestPortSockets::unknownHost()
{
    QFETCH(int, kind);
    std::unique_ptr<PortSocket> socket;
    switch (PortSocket::Kind(kind)) {
    case PortSocket::Kind::Stream:
        socket = std::make_unique<QtStreamSocket>();
        break;
    case PortSocket::Kind::Datagram:
        socket = std::make_unique<QtDatagramSocket>();
        break;
    case PortSocket::Kind::Icmp:
        socket = std::make_unique<IcmpSocket>();
        break;
    }
    RecordingListener events(*socket, 100);
    socket->SetHostName(QStringLiteral("no-such-unit.invalid"));
    socket->SetRemotePort(40001);
    if (socket->GetKind() == PortSocket::Kind::Stream) {
        QVERIFY(socket->Connect());
    } else {
        if (!socket->Bind())
            QSKIP(qPrintable(QStringLiteral("No ICMP socket here: ") + socket->LastErrorDescription()));
        QCOMPARE(socket->Write(EchoRequest(1, 1, "x")), qint64(9));
    }
    QTRY_COMPARE_WITH_TIMEOUT(events.errorCodes, QList<int>{SocketErrorCodes::HostNotFound}, WaitMs);
    QCOMPARE(events.Count("connected"), 0);
    QVERIFY(socket->HostAddress().isEmpty());
}

void TestPortSockets::datagramsRoundTrip_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << QStringLiteral("127.0.0.1");
    QTest::newRow("name") << QStringLiteral("localhost");
}

void TestPortSockets::datagramsRoundTrip()
{
    QFETCH(QString, host);
    SKIP_NAME_WITHOUT_HOSTS_ENTRY(host);
    QtDatagramSocket a, b;
    RecordingListener aEvents(a, 65536), bEvents(b, 65536);
    const quint16 aPort = BindHigh(a);
    QVERIFY2(aPort >= 32768, qPrintable(a.LastErrorDescription()));
    b.SetLocalPort(0);
    QVERIFY(b.Bind());
    QVERIFY(b.BoundLocalPort() != 0);

    const QList<int> sizes{0, 1, 65507};
    a.SetHostName(host);
    a.SetRemotePort(b.BoundLocalPort());
    for (int size : sizes)
        QCOMPARE(a.Write(Pattern(size, size)), qint64(size));
    QTRY_COMPARE_WITH_TIMEOUT(bEvents.datagrams.size(), sizes.size(), WaitMs);
    QCOMPARE(a.HostAddress(), QStringLiteral("127.0.0.1"));

    // b answers each sender as the port does: to the peer of the datagram it read.
    for (int i = 0; i < sizes.size(); ++i) {
        const Datagram& got = bEvents.datagrams[i];
        QCOMPARE(got.bytes.size(), sizes[i]);
        QVERIFY(got.bytes == Pattern(sizes[i], sizes[i]));
        QCOMPARE(got.peerAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(got.peerPort, aPort);
        b.SetHostName(got.peerAddress);
        b.SetRemotePort(got.peerPort);
        QCOMPARE(b.Write(got.bytes), qint64(sizes[i]));
    }
    QTRY_COMPARE_WITH_TIMEOUT(aEvents.datagrams.size(), sizes.size(), WaitMs);
    for (int i = 0; i < sizes.size(); ++i) {
        QVERIFY(aEvents.datagrams[i].bytes == Pattern(sizes[i], sizes[i]));
        QCOMPARE(aEvents.datagrams[i].peerPort, b.BoundLocalPort());
    }
    QTRY_VERIFY_WITH_TIMEOUT(aEvents.readyToSend > 0 && bEvents.readyToSend > 0, WaitMs);
    QVERIFY(aEvents.errorCodes.isEmpty());
    QVERIFY(bEvents.errorCodes.isEmpty());
    // No more arrivals than datagrams: an empty one is a datagram, not a sign of nothing.
    QCOMPARE(bEvents.arrivals, sizes.size());
}

// A datagram longer than the read gives its start; the rest goes, and the next read is the next datagram.
void TestPortSockets::datagramCutToReadSize()
{
    QtDatagramSocket a, b;
    RecordingListener bEvents(b, 100);
    QVERIFY(a.Bind());
    QVERIFY(b.Bind());
    a.SetHostName(QStringLiteral("127.0.0.1"));
    a.SetRemotePort(b.BoundLocalPort());
    QCOMPARE(a.Write(Pattern(300, 1)), qint64(300));
    QCOMPARE(a.Write("ab"), qint64(2));
    QCOMPARE(a.Write(Pattern(65508, 1)), qint64(-1));
    QCOMPARE(a.LastErrorCode(), SocketErrorCodes::MessageTooLong);
    QTRY_COMPARE_WITH_TIMEOUT(bEvents.datagrams.size(), 2, WaitMs);
    QVERIFY(bEvents.datagrams[0].bytes == Pattern(300, 1).left(100));
    QCOMPARE(bEvents.datagrams[1].bytes, QByteArray("ab"));
}

void TestPortSockets::datagramFloodThenMarker_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("burst");
    // The system holds only a few of the largest datagrams, so they come in short bursts.
    QTest::newRow("largest") << 65507 << 3000 << 2;
    QTest::newRow("empty") << 0 << 10000 << 200;
    QTest::newRow("small") << 102 << 10000 << 200;
}

// A port reads one datagram per event and may fall behind a sender for long; the socket's queue then fills,
// and so does the system's. A full queue slows reading down, it never ends it: what is sent after the flood
// still comes in.
void TestPortSockets::datagramFloodThenMarker()
{
    QtDatagramSocket receiver;
    MarkerListener listener(receiver);
    QVERIFY(receiver.Bind());
    FloodThenMarker(receiver.BoundLocalPort(), listener.markerSeen, listener.datagrams);
    QVERIFY(listener.errorCodes.isEmpty());
}

void TestPortSockets::dataTestDatagramFloodThenMarker_data()
{
    datagramFloodThenMarker_data();
}

void TestPortSockets::dataTestDatagramFloodThenMarker()
{
    QtDataTestSocket receiver;
    DataTestMarkerListener listener(receiver);
    receiver.SetProtocol(DataTestSocket::Protocol::Udp);
    receiver.SetRemoteHost(QStringLiteral("127.0.0.1"));
    receiver.SetRemotePort(9);
    QVERIFY(receiver.Bind());
    FloodThenMarker(receiver.BoundLocalPort(), listener.markerSeen, listener.datagrams);
}

void TestPortSockets::icmpEcho_data()
{
    QTest::addColumn<IcmpSocket::Mode>("mode");
    QTest::addColumn<bool>("openPingRange");
    QTest::addColumn<bool>("dropRawCapability");
    QTest::addColumn<bool>("unprivileged");
    QTest::newRow("raw") << IcmpSocket::Mode::RawOnly << false << false << false;
    QTest::newRow("unprivileged") << IcmpSocket::Mode::UnprivilegedOnly << true << false << true;
    QTest::newRow("falls back without cap_net_raw") << IcmpSocket::Mode::Automatic << true << true << true;
}

void TestPortSockets::icmpEcho()
{
#ifndef Q_OS_LINUX
    QSKIP("ICMP sockets are built for Linux only");
#else
    QFETCH(IcmpSocket::Mode, mode);
    QFETCH(bool, openPingRange);
    QFETCH(bool, dropRawCapability);
    QFETCH(bool, unprivileged);

    std::optional<PingGroupRange> range;
    if (openPingRange) {
        range.emplace("0 2147483647");
        if (!range->IsSet())
            QSKIP("Cannot open net.ipv4.ping_group_range to every group and put it back (not root?)");
    }
    std::optional<WithoutRawCapability> withoutRaw;
    if (dropRawCapability) {
        withoutRaw.emplace();
        if (!withoutRaw->IsDropped())
            QSKIP("Cannot take cap_net_raw out of the effective set of this thread");
    }

    IcmpSocket socket(mode);
    RecordingListener events(socket, 65536);
    socket.SetHostName(QStringLiteral("127.0.0.1"));
    if (!socket.Bind())
        QSKIP(qPrintable(QStringLiteral("This kind of ICMP socket cannot be opened here: ") +
                         socket.LastErrorDescription()));
    // The system checks both only when the socket is made: put the machine back as it was at once.
    withoutRaw.reset();
    range.reset();
    QCOMPARE(socket.IsUnprivileged(), unprivileged);

    // Two requests with their own identifiers: the unprivileged socket must give each its own back. The
    // second payload has an odd length.
    struct Sent
    {
        quint16 identifier;
        quint16 sequence;
        QByteArray payload;
    };
    const quint16 base = quint16(QRandomGenerator::global()->bounded(1, 60000));
    const QList<Sent> sent{{0x4f52, base, Pattern(48, 5)}, {0x1234, quint16(base + 1), Pattern(13, 6)}};
    for (const Sent& s : sent) {
        const QByteArray request = EchoRequest(s.identifier, s.sequence, s.payload);
        QCOMPARE(socket.Write(request), qint64(request.size()));
    }

    // Other programs' ICMP may show up on a raw socket too: look for ours.
    const auto find = [&events](const Sent& s, quint8 type) -> const Datagram* {
        for (const Datagram& d : events.datagrams) {
            if (d.bytes.size() >= 28 && quint8(d.bytes[20]) == type && Word(d.bytes, 24) == s.identifier &&
                Word(d.bytes, 26) == s.sequence)
                return &d;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(find(sent[0], 0) && find(sent[1], 0), WaitMs);
    for (const Sent& s : sent) {
        const Datagram& reply = *find(s, 0);
        const QByteArray& bytes = reply.bytes;
        QCOMPARE(bytes.size(), 20 + 8 + s.payload.size());
        QCOMPARE(quint8(bytes[0]), quint8(0x45));
        QCOMPARE(int(Word(bytes, 2)), bytes.size());
        QVERIFY(quint8(bytes[8]) > 0); // TTL
        QCOMPARE(quint8(bytes[9]), quint8(1));
        QCOMPARE(Checksum(bytes.left(20)), quint16(0));
        QCOMPARE(bytes.mid(12, 4), QByteArray("\x7f\x00\x00\x01", 4));
        QCOMPARE(bytes.mid(16, 4), QByteArray("\x7f\x00\x00\x01", 4));
        QCOMPARE(quint8(bytes[21]), quint8(0)); // code
        QCOMPARE(Checksum(bytes.mid(20)), quint16(0));
        QVERIFY(bytes.mid(28) == s.payload);
        QCOMPARE(reply.peerAddress, QStringLiteral("127.0.0.1"));
    }
    // A raw socket sees its own requests go by on loopback, and hands them on as they are.
    if (!unprivileged) {
        for (const Sent& s : sent) {
            const Datagram* request = find(s, 8);
            QVERIFY(request);
            QVERIFY(request->bytes.mid(20) == EchoRequest(s.identifier, s.sequence, s.payload));
        }
    }
    QVERIFY(events.readyToSend > 0);
    QVERIFY(events.errorCodes.isEmpty());

    // The last datagram read keeps the time it arrived: its age is known and grows as time passes.
    const qint64 age = socket.LastReadAgeNs();
    QVERIFY(age >= 0);
    const qsizetype seen = events.datagrams.size();
    QTest::qWait(30);
    if (events.datagrams.size() == seen) // someone else's ICMP read meanwhile starts the age again
        QVERIFY(socket.LastReadAgeNs() >= age + 25'000'000);
#endif
}

void TestPortSockets::icmpNeitherSocketAvailable()
{
#ifndef Q_OS_LINUX
    IcmpSocket socket;
    QVERIFY(!socket.Bind());
    QVERIFY(!socket.LastErrorDescription().isEmpty());
#else
    PingGroupRange closed("1 0");
    if (!closed.IsSet())
        QSKIP("Cannot close net.ipv4.ping_group_range and put it back (not root?)");
    WithoutRawCapability withoutRaw;
    if (!withoutRaw.IsDropped())
        QSKIP("Cannot take cap_net_raw out of the effective set of this thread");

    IcmpSocket socket;
    QVERIFY(!socket.Bind());
    QVERIFY(!socket.IsOpen());
    QCOMPARE(socket.LastErrorCode(), SocketErrorCodes::PermissionDenied);
    const QString text = socket.LastErrorDescription();
    QVERIFY2(text.contains(u"setcap cap_net_raw+ep"), qPrintable(text));
    QVERIFY2(text.contains(u"net.ipv4.ping_group_range"), qPrintable(text));
    QVERIFY2(text.contains(QCoreApplication::applicationFilePath()), qPrintable(text));
    QCOMPARE(socket.Write("x"), qint64(-1));
#endif
}

QTEST_GUILESS_MAIN(TestPortSockets)
#include "tst_portsockets.moc"
