// The TCP transport of a port object, on real loopback sockets: the port as a client and as a listener, its
// errors, the OIP port, sending, and running the logical port over TCP.
#include "comm/SocketDialog.h"
#include "comm/classComm.h"
#include "platform/QtStreamSocket.h"
#include "platform/SocketErrorCodes.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Loopback only, but a busy machine may be slow to schedule us.
constexpr int WaitMs = 20000;
const QString Loopback = QStringLiteral("127.0.0.1");
const QString Section = QStringLiteral("Primary Port Settings");

// The port object with its stream socket, the socket declared first so that it outlives the port.
struct TcpPort
{
    RecordingPrompter prompter;
    QtStreamSocket socket;
    classComm port{prompter};

    TcpPort() { port.InitTcpCtrl(&socket); }

    // The stored network settings, read as the program reads them at start-up.
    void Restore(const QByteArray& settings)
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Primary Port Settings]\r\n" + settings);
        file.close();
        port.RestoreClassParameters(path, Section);
    }
};

// A peer that listens on loopback and hands out the connections it accepted.
struct Peer
{
    QTcpServer server;

    bool Listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return server.serverPort(); }
    QTcpSocket* Accept()
    {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, WaitMs))
            return nullptr;
        return server.nextPendingConnection();
    }
};

QByteArray ReceiveAtLeast(QTcpSocket& peer, qsizetype count)
{
    QByteArray received;
    // The caller compares what came; a shortfall shows there.
    (void)QTest::qWaitFor(
        [&] {
            received += peer.readAll();
            return received.size() >= count;
        },
        WaitMs);
    return received;
}

// Stands in for the socket dialog window: records what it was asked and does what the window does, waiting
// for an outgoing connection as a registered observer of the port.
class StandInDialog : public SocketDialog, public CommObserver
{
public:
    void Run(classComm& port, const SocketDialogRequest& request) override
    {
        requests << request;
        if (request.protocol != SocketDialogRequest::Tcp) {
            request.protocol == SocketDialogRequest::Udp ? port.SetupUdpConnection()
                                                         : port.SetupIcmpConnection();
            return;
        }
        if (!request.makingConnection) {
            port.SetupTcpConnection(false);
            return;
        }
        port.RegisterForTcpConnect(this);
        port.RegisterForTcpData(this);
        QEventLoop loop;
        wait = &loop;
        QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
        port.MakeTcpConnection(false);
        loop.exec();
        wait = nullptr;
        port.DeRegisterForAllTcp(this, OnLastDeregister::StayConnected);
    }

    void TcpConnect(bool tmpConnected) override
    {
        if (tmpConnected && wait)
            wait->quit();
    }

    QList<SocketDialogRequest> requests;

private:
    QPointer<QEventLoop> wait;
};

} // namespace

class TestTcpTransport : public QObject
{
    Q_OBJECT
private slots:
    void client_exchangesDataWithPeer();
    void client_sameSettingsKeepConnectionOthersReconnect();
    void client_refusedConnection_data();
    void client_refusedConnection();
    void listener_acceptsPeerOnSavedLocalPort_data();
    void listener_acceptsPeerOnSavedLocalPort();
    void oip_connectsTo6666AndIgnoresAskedRemotePort();
    void portOverTcp_feedsReceiveProcessingAndTxComplete();
    void sendStrTcp_connectsOnlyForTcpUsers_data();
    void sendStrTcp_connectsOnlyForTcpUsers();
    void sendStrTcp_emptyTextSendsCarriageReturn();
    void sendStrTcp_peerThatNeverReadsIsRefusedNotBuffered_data();
    void sendStrTcp_peerThatNeverReadsIsRefusedNotBuffered();
    void deregister_disconnectsOnlyWhenAsked_data();
    void deregister_disconnectsOnlyWhenAsked();
    void socketDialog_getsRequestAndRunsTheStep();
};

void TestTcpTransport::client_exchangesDataWithPeer()
{
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    RecordingObserver window;
    f.port.RegisterForTcpData(&window);

    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 0, true, true));
    QTcpSocket* remote = peer.Accept();
    QVERIFY(remote);
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY(f.port.GetTcpWasConnected());
    QCOMPARE(f.port.GetTcpPeerAddr(), Loopback);
    QCOMPARE(f.port.GetTcpPeerPort(), qint32(peer.Port()));
    QCOMPARE(f.port.GetTcpLocalPort(), qint32(remote->peerPort()));

    QCOMPARE(f.port.SendStrTcp("abc"), 3);
    QCOMPARE(ReceiveAtLeast(*remote, 3), QByteArray("abc"));
    ByteValueArray buffer(0, 3);
    for (int i = 0; i < 4; ++i)
        buffer.Set(i, qint16(0x141 + i)); // only the low byte is a character
    f.port.SendBufTcp(buffer, 3);
    QCOMPARE(ReceiveAtLeast(*remote, 3), QByteArray("ABC"));

    remote->write("hello");
    const QString expected = QStringLiteral("tcp:68 65 6C 6C 6F from 127.0.0.1:%1").arg(peer.Port());
    QTRY_COMPARE_WITH_TIMEOUT(window.log.join(u'|'), expected, WaitMs);
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestTcpTransport::client_sameSettingsKeepConnectionOthersReconnect()
{
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 5001, true, true));
    QPointer<QTcpSocket> first = peer.Accept();
    QVERIFY(first);

    // The same host and ports: the connection stays, and what is sent arrives on it.
    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 5001, true, true));
    f.port.SendStrTcp("same");
    QCOMPARE(ReceiveAtLeast(*first, 4), QByteArray("same"));

    // Another local port is another connection: the old one is closed first.
    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 5002, true, true));
    QTcpSocket* second = peer.Accept();
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, WaitMs);
    f.port.SendStrTcp("new");
    QCOMPARE(ReceiveAtLeast(*second, 3), QByteArray("new"));
    QCOMPARE(f.port.GetWorkingTcpLocalPort(), 5002);
}

void TestTcpTransport::client_refusedConnection_data()
{
    QTest::addColumn<bool>("showErrors");
    QTest::newRow("errors shown") << true;
    QTest::newRow("errors not shown") << false;
}

void TestTcpTransport::client_refusedConnection()
{
    QFETCH(bool, showErrors);
    const quint16 closedPort = UnusedTcpPort();
    QVERIFY(closedPort != 0);
    TcpPort f;
    RecordingObserver window;
    f.port.RegisterForTcpData(&window);

    QVERIFY(!f.port.ConnectTcp(Loopback, closedPort, 0, true, showErrors));
    QVERIFY(!f.port.GetTcpConnected());
    // The error event is always shown and passed on; the summary only when asked for.
    QVERIFY(f.prompter.prompts.size() >= 1);
    QCOMPARE(f.prompter.prompts[0].title, QStringLiteral("Orbex Tools Field"));
    QCOMPARE(f.prompter.prompts[0].icon, Prompter::Icon::Exclamation);
    QVERIFY2(f.prompter.prompts[0].text.startsWith(QStringLiteral("24061 - ")),
             qPrintable(f.prompter.prompts[0].text));
    QCOMPARE(window.log, QStringList{QStringLiteral("tcperror:%1").arg(SocketErrorCodes::ConnectionRefused)});
    QCOMPARE(f.prompter.prompts.size(), showErrors ? 2 : 1);
    if (showErrors) {
        QCOMPARE(f.prompter.prompts[1].title, QStringLiteral("Socket Error"));
        QCOMPARE(f.prompter.prompts[1].text, QStringLiteral("Unable to Connect to the Remote Host!"));
    }
    // The listener that the error event started went with the failed connect.
    QVERIFY(!f.socket.IsListening());
}

void TestTcpTransport::listener_acceptsPeerOnSavedLocalPort_data()
{
    QTest::addColumn<quint16>("localPort");
    QTest::newRow("above 32767") << quint16(40000);
    QTest::newRow("from the system") << UnusedTcpPort();
}

void TestTcpTransport::listener_acceptsPeerOnSavedLocalPort()
{
    QFETCH(quint16, localPort);
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::AnyIPv4, localPort))
            QSKIP(qPrintable(QStringLiteral("Local port %1 is taken here").arg(localPort)));
    }
    TcpPort f;
    f.Restore("Remote Port=23\r\nLocal Port=" + QByteArray::number(localPort) + "\r\n");
    RecordingObserver window;

    // Making the connection on registration means waiting for one, not connecting out.
    QVERIFY(f.port.RegisterForTcpConnect(&window, {.makeConnection = true}));
    QVERIFY(f.port.RegisterForTcpData(&window));
    QVERIFY(f.socket.IsListening());
    QCOMPARE(f.port.GetTcpLocalPort(), qint32(localPort));
    QVERIFY(!f.port.GetTcpConnected());

    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, localPort);
    QTRY_COMPARE_WITH_TIMEOUT(window.log, QStringList{QStringLiteral("tcpconnect:1")}, WaitMs);
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY(!f.socket.IsListening());

    remote.write("Z");
    const QString data = QStringLiteral("tcp:5A from 127.0.0.1:%1").arg(remote.localPort());
    QTRY_COMPARE_WITH_TIMEOUT(window.log.size(), 2, WaitMs);
    QCOMPARE(window.log[1], data);

    remote.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(window.log.size(), 3, WaitMs);
    QCOMPARE(window.log[2], QStringLiteral("tcpconnect:0"));
    QVERIFY(!f.port.GetTcpConnected());
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestTcpTransport::oip_connectsTo6666AndIgnoresAskedRemotePort()
{
    Peer peer;
    if (!peer.Listen(classComm::OipRemotePort))
        QSKIP("Port 6666 is taken here");
    TcpPort f;
    f.Restore("Remote Host=127.0.0.1\r\nRemote Port=23\r\nLocal Port=5000\r\nUse OIP Port=True\r\n");

    QVERIFY(f.port.OpenCommPort(true));
    QVERIFY(f.port.GetCommPortOpen());
    QPointer<QTcpSocket> remote = peer.Accept();
    QVERIFY(remote);
    QCOMPARE(f.port.GetWorkingTcpRemotePort(), 6666);
    QCOMPARE(f.port.GetTcpRemotePort(), 6666);

    // Asked for port 23, an OIP port still has the same settings and keeps its connection.
    QVERIFY(f.port.ConnectTcp(Loopback, 23, 5000, true, true));
    f.port.SendStrTcp("oip");
    QCOMPARE(ReceiveAtLeast(*remote, 3), QByteArray("oip"));
    QVERIFY(!peer.server.hasPendingConnections());
    QCOMPARE(f.port.GetWorkingTcpRemotePort(), 6666);
    QVERIFY(f.prompter.prompts.isEmpty());
}

void TestTcpTransport::portOverTcp_feedsReceiveProcessingAndTxComplete()
{
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    f.port.OverrideTcpUseIpPort(Loopback, peer.Port(), 0, true, true);
    QVERIFY(f.port.GetCommPortOpen());
    QPointer<QTcpSocket> remote = peer.Accept();
    QVERIFY(remote);

    RecordingObserver window;
    QVERIFY(f.port.RegisterForRawData(&window));
    QVERIFY(f.port.RegisterForTxComplete(&window));
    QCOMPARE(f.port.SendString("ping", 1), 4);
    QCOMPARE(ReceiveAtLeast(*remote, 4), QByteArray("ping"));
    QTRY_COMPARE_WITH_TIMEOUT(window.log, QStringList{QStringLiteral("txcomplete")}, WaitMs);
    QCOMPARE(f.port.GetTxBytes(), 4.0);

    remote->write(QByteArray("\x01\x02", 2));
    QTRY_COMPARE_WITH_TIMEOUT(window.log.size(), 2, WaitMs);
    QCOMPARE(window.log[1], QStringLiteral("raw:01 02"));
    QCOMPARE(f.port.GetRxBytes(), 2.0);

    // The restore puts the serial choice back: the connection goes.
    f.port.RestoreSettings();
    QVERIFY(!f.port.GetWorkingTcpUseIpPort());
    QTRY_COMPARE_WITH_TIMEOUT(remote->state(), QAbstractSocket::UnconnectedState, WaitMs);
    QVERIFY(!f.port.GetTcpConnected());
}

void TestTcpTransport::sendStrTcp_connectsOnlyForTcpUsers_data()
{
    QTest::addColumn<bool>("registered");
    QTest::newRow("serial port, no TCP window") << false;
    QTest::newRow("a TCP window registered") << true;
}

void TestTcpTransport::sendStrTcp_connectsOnlyForTcpUsers()
{
    QFETCH(bool, registered);
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    f.port.SetTcpHostName(Loopback);
    f.port.SetTcpRemotePort(peer.Port());
    RecordingObserver window;
    if (registered)
        f.port.RegisterForTcpConnect(&window);

    const qint32 sent = f.port.SendStrTcp("x");
    if (!registered) {
        QCOMPARE(sent, 0);
        QVERIFY(!f.port.GetTcpWasConnected());
        QVERIFY(!f.socket.IsConnected());
        return;
    }
    QCOMPARE(sent, 1);
    QTcpSocket* remote = peer.Accept();
    QVERIFY(remote);
    QCOMPARE(ReceiveAtLeast(*remote, 1), QByteArray("x"));
    QCOMPARE(window.log, QStringList{QStringLiteral("tcpconnect:1")});
}

void TestTcpTransport::sendStrTcp_emptyTextSendsCarriageReturn()
{
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 0, true, true));
    QTcpSocket* remote = peer.Accept();
    QVERIFY(remote);
    QCOMPARE(f.port.SendStrTcp(QByteArray(), 0), 1);
    QCOMPARE(ReceiveAtLeast(*remote, 1), QByteArray("\r"));
    // A length shorter than the text sends its start.
    f.port.SendStrTcp("abcdef", 2);
    QCOMPARE(ReceiveAtLeast(*remote, 2), QByteArray("ab"));
}

void TestTcpTransport::sendStrTcp_peerThatNeverReadsIsRefusedNotBuffered_data()
{
    QTest::addColumn<bool>("portOverTcp");
    QTest::newRow("window talking TCP") << false;
    QTest::newRow("port over TCP") << true;
}

// A peer that stops reading fills the system's buffers, then the socket's own queue up to its limit; from
// there sends are refused, and the windows hear of it once, not per send. When the peer reads again, they
// hear that too and sends go out again.
void TestTcpTransport::sendStrTcp_peerThatNeverReadsIsRefusedNotBuffered()
{
    QFETCH(bool, portOverTcp);
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    RecordingObserver window;
    if (portOverTcp) {
        f.port.OverrideTcpUseIpPort(Loopback, peer.Port(), 0, true, true);
        QVERIFY(f.port.GetCommPortOpen());
        QVERIFY(f.port.RegisterForRawData(&window));
    } else {
        QVERIFY(f.port.RegisterForTcpData(&window));
        QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 0, true, true));
    }
    QTcpSocket* far = peer.Accept();
    QVERIFY(far);
    far->setReadBufferSize(1); // takes one byte from the system and then nothing

    const QByteArray chunk(64 * 1024, 'x');
    // The port's own send reports the whole text as handed over; whether the socket took it shows in the
    // port's refusal state.
    auto send = [&] {
        if (!portOverTcp)
            return f.port.SendStrTcp(chunk) == chunk.size();
        f.port.SendString(chunk, 1);
        return !f.port.GetTcpSendRefused();
    };
    // Far more than the system's buffers on loopback and the socket's limit hold together.
    constexpr qint64 Plenty = 128 * 1024 * 1024;
    qint64 taken = 0;
    int refused = 0;
    while (taken < Plenty && refused < 20) {
        if (send())
            taken += chunk.size();
        else
            ++refused;
        QCoreApplication::processEvents();
    }
    QVERIFY2(refused > 0, qPrintable(QStringLiteral("%1 bytes taken, none refused").arg(taken)));
    // The socket's limit and whatever the system holds (a few megabytes on loopback), no more.
    QVERIFY(taken > QtStreamSocket::MaxUnsentBytes);
    QVERIFY(taken < Plenty / 4);
    QCOMPARE(window.log.filter(QStringLiteral("tcprefused")), QStringList{QStringLiteral("tcprefused:1")});
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY2(f.prompter.prompts.isEmpty(), qPrintable(f.prompter.MessageTexts().join(u'|')));

    // The peer reads everything: the queue drains and sending goes on.
    far->setReadBufferSize(0);
    qint64 received = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += far->readAll().size();
            return window.log.contains(QStringLiteral("tcprefused:0"));
        },
        WaitMs));
    QCOMPARE(f.port.SendStrTcp("after"), qint32(5));
    QVERIFY(QTest::qWaitFor(
        [&] {
            received += far->readAll().size();
            return received >= taken + 5;
        },
        WaitMs));
}

void TestTcpTransport::deregister_disconnectsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("keep the connection") << false;
    QTest::newRow("disconnect when none left") << true;
}

void TestTcpTransport::deregister_disconnectsOnlyWhenAsked()
{
    QFETCH(bool, disconnect);
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    RecordingObserver data;
    RecordingObserver connect;
    f.port.RegisterForTcpData(&data);
    f.port.RegisterForTcpConnect(&connect);
    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 0, true, true));
    QPointer<QTcpSocket> remote = peer.Accept();
    QVERIFY(remote);

    // One window left: the connection stays whatever the option says.
    QVERIFY(f.port.DeRegisterForTcpData(&data, OnLastDeregister::Disconnect));
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY(!f.port.DeRegisterForTcpData(&data, OnLastDeregister::Disconnect));

    f.port.DeRegisterForAllTcp(&connect,
                               disconnect ? OnLastDeregister::Disconnect : OnLastDeregister::StayConnected);
    QCOMPARE(f.port.GetTcpConnected(), !disconnect);
    if (disconnect) {
        QTRY_COMPARE_WITH_TIMEOUT(remote->state(), QAbstractSocket::UnconnectedState, WaitMs);
    } else {
        f.port.SendStrTcp("still");
        QCOMPARE(ReceiveAtLeast(*remote, 5), QByteArray("still"));
    }
}

void TestTcpTransport::socketDialog_getsRequestAndRunsTheStep()
{
    Peer peer;
    QVERIFY(peer.Listen());
    TcpPort f;
    StandInDialog dialog;
    f.port.SetSocketDialog(&dialog);

    QVERIFY(f.port.ConnectTcp(Loopback, peer.Port(), 0, false, true));
    QVERIFY(peer.Accept());
    QCOMPARE(dialog.requests.size(), 1);
    const SocketDialogRequest connecting = dialog.requests[0];
    QCOMPARE(connecting.protocol, SocketDialogRequest::Tcp);
    QVERIFY(connecting.makingConnection);
    QCOMPARE(connecting.portNumber, qint16(0));
    QCOMPARE(
        connecting.message,
        QStringLiteral("Connecting to Host (Remote)\r\nAddress: 127.0.0.1\r\nPort: %1").arg(peer.Port()));
    // The dialog left without taking the connection with it.
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY(f.port.Observers().IsEmpty(CommEvent::TcpConnect));

    const quint16 localPort = UnusedTcpPort();
    QVERIFY(f.port.OpenTcp(Loopback, 23, localPort, true));
    QCOMPARE(dialog.requests.size(), 2);
    QVERIFY(!dialog.requests[1].makingConnection);
    QCOMPARE(dialog.requests[1].message,
             QStringLiteral("Connecting to Host (Remote)\r\nAddress: 127.0.0.1\r\nPort: 23"));
    QVERIFY(f.socket.IsListening());
    QCOMPARE(f.port.GetTcpLocalPort(), qint32(localPort));
}

QTEST_GUILESS_MAIN(TestTcpTransport)
#include "tst_tcptransport.moc"
