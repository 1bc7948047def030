// The UDP and ICMP transports of a port object, on real loopback sockets.
#include "comm/classComm.h"
#include "platform/IcmpSocket.h"
#include "platform/QtDatagramSocket.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// Bounds only a failing wait: QTest::qWaitFor and the QTRY_ macros return as soon as their
// condition holds.
constexpr int WaitMs = 20000;
const QString Loopback = QStringLiteral("127.0.0.1");

// The port object with its datagram and ICMP sockets, declared first so that they outlive the port.
struct NetPort
{
    RecordingPrompter prompter;
    QtDatagramSocket udp;
    IcmpSocket icmp;
    // The port reports errors through this prompter; the tests read prompter.prompts afterwards to
    // see which message, if any, was raised.
    classComm port{prompter};

    NetPort()
    {
        // Every test builds a NetPort, so both sockets are handed to the port before any open,
        // send or registration call.
        port.InitUdpCtrl(&udp);
        port.InitIcmpCtrl(&icmp);
    }
};

// A loopback peer that collects the datagrams sent to it.
struct UdpPeer
{
    QUdpSocket socket;
    QList<QNetworkDatagram> received;

    bool Bind() { return socket.bind(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return socket.localPort(); }
    // True once the total collected so far, earlier calls included, reaches count; each poll
    // drains every pending datagram, so a burst is not read one per poll.
    bool WaitFor(int count)
    {
        return QTest::qWaitFor(
            [&] {
                while (socket.hasPendingDatagrams())
                    received << socket.receiveDatagram();
                return received.size() >= count;
            },
            WaitMs);
    }
};

// One's-complement sum of big-endian 16-bit words, with an odd last byte counted as a high byte,
// folded and inverted: words 0xFFFF and 0x0002 sum to 0x10001, fold to 0x0002 and give 0xFFFD.
quint16 Checksum(const QByteArray& message)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < message.size(); i += 2)
        sum += (quint8(message[i]) << 8) | quint8(message[i + 1]);
    if (message.size() % 2)
        sum += quint8(message[message.size() - 1]) << 8;
    // Folding repeats because adding the carry can carry again: 0x1FFFF folds to 0x10000 and only
    // then to 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Type 8 with code 0 in bytes 0-1, identifier and sequence big-endian in bytes 4-7, then the
// payload.
QByteArray EchoRequest(quint16 identifier, quint16 sequence, const QByteArray& payload)
{
    QByteArray message(8, '\0');
    message[0] = char(8);
    message[4] = char(identifier >> 8);
    message[5] = char(identifier & 0xFF);
    message[6] = char(sequence >> 8);
    message[7] = char(sequence & 0xFF);
    message += payload;
    // Summed while bytes 2-3 are still zero and written there afterwards, so the checksum does not
    // cover itself.
    const quint16 sum = Checksum(message);
    message[2] = char(sum >> 8);
    message[3] = char(sum & 0xFF);
    return message;
}

} // namespace

class TestUdpIcmpTransport : public QObject
{
    Q_OBJECT
private slots:
    void udp_sendsAndReceivesDatagrams();
    void udp_sendBeforeOpenSendsNothing();
    void udp_localPortInUseIsReported();
    void udp_registrationOpensAndLastWindowCloses();
    void portOverUdp_feedsReceiveProcessing();
    void icmp_echoReplyReachesObserverUncounted();
};

void TestUdpIcmpTransport::udp_sendsAndReceivesDatagrams()
{
    UdpPeer peer;
    QVERIFY(peer.Bind());
    const quint16 localPort = UnusedUdpPort();
    NetPort f;
    RecordingObserver window;
    // Registered before the socket opens; the datagram sent to the port below must still reach
    // this observer.
    f.port.RegisterForUdpData(&window);

    QVERIFY(f.port.OpenUdp(Loopback, peer.Port(), localPort));
    QVERIFY(f.port.GetUdpOpened());
    QCOMPARE(f.port.GetUdpLocalPort(), qint32(localPort));

    QCOMPARE(f.port.SendStrUdp("hello"), 5);
    // With a count only the first 3 bytes go out and the result is the number sent, so the peer
    // gets "abc".
    QCOMPARE(f.port.SendStrUdp("abcdef", 3), 3);
    QVERIFY(peer.WaitFor(2));
    QCOMPARE(peer.received[0].data(), QByteArray("hello"));
    // The datagram leaves from the local port given to OpenUdp.
    QCOMPARE(peer.received[0].senderPort(), int(localPort));
    QCOMPARE(peer.received[1].data(), QByteArray("abc"));

    peer.socket.writeDatagram("xyz", QHostAddress::LocalHost, localPort);
    // Observers log the payload as upper-case hex bytes separated by spaces, then the sender
    // address and port.
    const QString expected = QStringLiteral("udp:78 79 7A from 127.0.0.1:%1").arg(peer.Port());
    QTRY_COMPARE_WITH_TIMEOUT(window.log, QStringList{expected}, WaitMs);
    QCOMPARE(f.port.GetUdpPeerPort(), qint32(peer.Port()));

    // Later datagrams keep coming, one at a time after a pause and in a burst.
    QTest::qWait(50);
    peer.socket.writeDatagram("2", QHostAddress::LocalHost, localPort);
    QTRY_COMPARE_WITH_TIMEOUT(window.log.size(), 2, WaitMs);
    for (char c = 'a'; c <= 'j'; ++c)
        peer.socket.writeDatagram(QByteArray(1, c), QHostAddress::LocalHost, localPort);
    // Earlier "xyz" and "2" plus the ten letters a-j make 12 entries; the last letter, j, is 0x6A.
    QTRY_COMPARE_WITH_TIMEOUT(window.log.size(), 12, WaitMs);
    QVERIFY(window.log.last().startsWith(QStringLiteral("udp:6A ")));

    f.port.CloseUdp();
    QVERIFY(!f.port.GetUdpOpened());
    QVERIFY(!f.udp.IsOpen());
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestUdpIcmpTransport::udp_sendBeforeOpenSendsNothing()
{
    UdpPeer peer;
    QVERIFY(peer.Bind());
    NetPort f;
    f.port.SetUdpHostName(Loopback);
    f.port.SetUdpRemotePort(peer.Port());
    // Host and remote port are set but nothing is open: the send returns 0 and opens no socket.
    QCOMPARE(f.port.SendStrUdp("x"), 0);
    QVERIFY(!f.udp.IsOpen());
    QVERIFY(!f.port.GetUdpOpened());
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestUdpIcmpTransport::udp_localPortInUseIsReported()
{
    QUdpSocket holder;
    // Binding AnyIPv4 occupies this port number, so OpenUdp on the same local port must fail.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
    NetPort f;
    QVERIFY(!f.port.OpenUdp(Loopback, 9, holder.localPort()));
    QVERIFY(!f.port.GetUdpOpened());
    QCOMPARE(f.prompter.MessageTexts(), QStringList{QStringLiteral("Unable to Connect to the Remote Host!")});
    QCOMPARE(f.prompter.prompts[0].title, QStringLiteral("Socket Error"));
}

void TestUdpIcmpTransport::udp_registrationOpensAndLastWindowCloses()
{
    UdpPeer peer;
    QVERIFY(peer.Bind());
    const quint16 localPort = UnusedUdpPort();
    NetPort f;
    // UDP takes the stored TCP host and ports.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(
                   "[Primary Port Settings]\r\nRemote Host=127.0.0.1\r\nRemote Port=%1\r\nLocal Port=%2\r\n")
                   .arg(peer.Port())
                   .arg(localPort)
                   .toLatin1());
    file.close();
    f.port.RestoreClassParameters(path, QStringLiteral("Primary Port Settings"));

    RecordingObserver first;
    RecordingObserver second;
    // Registering with makeConnection opens the socket from the restored host and ports.
    QVERIFY(f.port.RegisterForUdpData(&first, {.makeConnection = true}));
    QVERIFY(f.port.GetUdpOpened());
    QCOMPARE(f.port.GetUdpLocalPort(), qint32(localPort));
    QVERIFY(f.port.RegisterForUdpData(&second, {.makeConnection = true}));
    f.port.SendStrUdp("to peer");
    QVERIFY(peer.WaitFor(1));
    QCOMPARE(peer.received[0].data(), QByteArray("to peer"));

    // The second observer is still registered, so removing the first leaves the socket open.
    QVERIFY(f.port.DeRegisterForUdpData(&first, OnLastDeregister::Disconnect));
    QVERIFY(f.port.GetUdpOpened());
    // Removing the last observer with Disconnect closes the port's UDP side and the socket.
    f.port.DeRegisterForAllUdp(&second, OnLastDeregister::Disconnect);
    QVERIFY(!f.port.GetUdpOpened());
    QVERIFY(!f.udp.IsOpen());
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestUdpIcmpTransport::portOverUdp_feedsReceiveProcessing()
{
    UdpPeer peer;
    QVERIFY(peer.Bind());
    const quint16 localPort = UnusedUdpPort();
    NetPort f;
    // Runs the port's main data path over UDP, which is why GetCommPortOpen is true and the byte
    // counters count.
    f.port.OverrideUdpUseIpPort(Loopback, peer.Port(), localPort, true, true);
    QVERIFY(f.port.GetCommPortOpen());
    QVERIFY(f.port.GetUdpOpened());

    RecordingObserver raw;
    RecordingObserver udp;
    QVERIFY(f.port.RegisterForRawData(&raw));
    f.port.RegisterForUdpData(&udp);
    peer.socket.writeDatagram(QByteArray("\x10\x20", 2), QHostAddress::LocalHost, localPort);
    // The raw log gets no wait of its own, so the raw observer must already be fed when the UDP
    // entry appears.
    QTRY_COMPARE_WITH_TIMEOUT(udp.log.size(), 1, WaitMs);
    QCOMPARE(raw.log, QStringList{QStringLiteral("raw:10 20")});
    QCOMPARE(udp.log[0], QStringLiteral("udp:10 20 from 127.0.0.1:%1").arg(peer.Port()));
    QCOMPARE(f.port.GetRxBytes(), 2.0);

    // The port's general send goes out as a datagram to the peer and adds 2 to the transmitted
    // count.
    QCOMPARE(f.port.SendString("hi", 1), 2);
    QVERIFY(peer.WaitFor(1));
    QCOMPARE(peer.received[0].data(), QByteArray("hi"));
    QCOMPARE(f.port.GetTxBytes(), 2.0);
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestUdpIcmpTransport::icmp_echoReplyReachesObserverUncounted()
{
    {
        // The probe's own scope closes its socket before the port opens one; without ICMP sockets
        // the test is skipped, not failed.
        IcmpSocket probe;
        if (!probe.Bind())
            QSKIP(qPrintable(QStringLiteral("No ICMP socket here: ") + probe.LastErrorDescription()));
    }
    UdpPeer peer;
    QVERIFY(peer.Bind());
    NetPort f;
    // The port runs over UDP so that its counters count; ICMP traffic must not reach them.
    f.port.OverrideUdpUseIpPort(Loopback, peer.Port(), UnusedUdpPort(), true, true);
    QVERIFY(f.port.GetCommPortOpen());

    // Opening with the saved values ignores a host set before.
    f.port.SetIcmpHostName(QStringLiteral("127.0.0.2"));
    RecordingObserver window;
    QVERIFY(f.port.RegisterForIcmpData(&window, {.makeConnection = true}));
    QVERIFY(f.port.GetIcmpOpened());
    QCOMPARE(f.port.GetIcmpHostName(), Loopback);
    QCOMPARE(f.port.GetWorkingIcmpRemoteHost(), Loopback);

    const quint16 identifier = 0x4F54;
    const QByteArray payload = "orbex-echo";
    const QByteArray request = EchoRequest(identifier, 7, payload);
    // SendStrIcmp returns the full length of the message handed to it.
    QCOMPARE(f.port.SendStrIcmp(request), qint32(request.size()));

    // A raw socket also sees the request itself; the reply is the entry of type 0.
    QByteArray reply;
    const QString from = QStringLiteral(" from 127.0.0.1:0");
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString& entry : window.log) {
                if (!entry.startsWith(u"icmp:") || !entry.endsWith(from))
                    continue;
                // Strips the 5-character "icmp:" prefix and the sender suffix; fromHex skips the
                // spaces between bytes.
                const QByteArray datagram =
                    QByteArray::fromHex(entry.mid(5, entry.size() - 5 - from.size()).toLatin1());
                // A 20-byte IPv4 header precedes the ICMP message, so the type is at 20, the
                // identifier at 24-25 and the payload from 28; only type 0 is kept, which skips
                // the request.
                if (datagram.size() >= 28 && quint8(datagram[20]) == 0)
                    reply = datagram;
            }
            return !reply.isEmpty();
        },
        WaitMs));
    QCOMPARE(quint8(reply[0]) >> 4, 4); // the IP header comes along
    QCOMPARE((quint8(reply[24]) << 8) | quint8(reply[25]), int(identifier));
    QCOMPARE(reply.mid(28), payload);
    QCOMPARE(f.port.GetRxBytes(), 0.0);
    QCOMPARE(f.port.GetTxBytes(), 0.0);
    QVERIFY(f.prompter.prompts.isEmpty());

    f.port.DeRegisterForAllIcmp(&window, OnLastDeregister::Disconnect);
    // Removing the only ICMP observer with Disconnect closes the ICMP side.
    QVERIFY(!f.port.GetIcmpOpened());
}

QTEST_GUILESS_MAIN(TestUdpIcmpTransport)
#include "tst_udpicmptransport.moc"
