#include "linktest/DataTestRunner.h"
#include "platform/QtDataTestSocket.h"
#include "support/UnusedPorts.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>

namespace {

using Mode = DataTestRunner::Mode;

// The real socket with a note of every packet the runner sent, and a hook that runs right after the runner
// has handled an arrival, so that a test sees sizes and content in order and can set its own timers from
// the moment of a reply.
class TappedSocket : public DataTestSocket, private DataTestSocketListener
{
public:
    TappedSocket() { m_socket.SetListener(this); }
    ~TappedSocket() override { m_socket.SetListener(nullptr); }

    bool Connect() override { return Configured().Connect(); }
    bool Listen() override { return Configured().Listen(); }
    bool Bind() override { return Configured().Bind(); }
    bool Accept(int requestId) override { return m_socket.Accept(requestId); }
    void Close() override { m_socket.Close(); }
    qint64 Send(const QByteArray& data) override
    {
        const qint64 taken = m_socket.Send(data);
        if (taken >= 0)
            sent.append(data);
        return taken;
    }
    QByteArray ReadAll() override { return m_socket.ReadAll(); }
    int State() const override { return m_socket.State(); }
    QString LocalIp() const override { return m_socket.LocalIp(); }
    QString RemoteHostIp() const override { return m_socket.RemoteHostIp(); }
    quint16 RemotePeerPort() const override { return m_socket.RemotePeerPort(); }
    quint16 BoundLocalPort() const override { return m_socket.BoundLocalPort(); }

    QList<int> SentSizes() const
    {
        QList<int> sizes;
        for (const QByteArray& packet : sent)
            sizes.append(static_cast<int>(packet.size()));
        return sizes;
    }

    QList<QByteArray> sent;
    std::function<void()> afterArrival;

private:
    // The runner sets host, ports and protocol on us; the real socket acts on them.
    QtDataTestSocket& Configured()
    {
        m_socket.SetProtocol(GetProtocol());
        m_socket.SetRemoteHost(RemoteHost());
        m_socket.SetRemotePort(RemotePort());
        m_socket.SetLocalPort(LocalPort());
        return m_socket;
    }
    void OnDataArrival(qint64 bytesTotal) override
    {
        if (DataTestSocketListener* listener = Listener())
            listener->OnDataArrival(bytesTotal);
        if (afterArrival)
            afterArrival();
    }
    void OnConnectionRequest(int requestId) override
    {
        if (DataTestSocketListener* listener = Listener())
            listener->OnConnectionRequest(requestId);
    }
    void OnPeerClosed() override
    {
        if (DataTestSocketListener* listener = Listener())
            listener->OnPeerClosed();
    }

    QtDataTestSocket m_socket;
};

// A runner on loopback with its signals and hand-overs recorded. Clients send the binary pattern, so that
// what arrives can be checked byte for byte.
struct Runner
{
    explicit Runner(Mode mode, quint16 remotePort = 0, quint16 localPort = 0)
        : socket(new TappedSocket), runner(std::unique_ptr<DataTestSocket>(socket)),
          opened(&runner, &DataTestRunner::OpenChanged), peers(&runner, &DataTestRunner::PeerChanged),
          stopped(&runner, &DataTestRunner::RunStopped)
    {
        DataTestRunner::Settings& settings = runner.Config();
        settings.mode = mode;
        settings.remoteHost = QStringLiteral("127.0.0.1");
        settings.remotePort = remotePort;
        settings.localPort = localPort;
        settings.dataType = DataTestPayload::DataType::BinaryPattern;
        runner.SetJumpHandler([this](int index) { jumps.append(index); });
    }
    DataTestRunner* operator->() { return &runner; }
    const DataTestCounters& Counts() const { return runner.Counters(); }
    int State() const { return socket->State(); }
    quint16 Port() const { return socket->BoundLocalPort(); }
    QList<bool> Opens() const
    {
        QList<bool> values;
        for (const QList<QVariant>& arguments : opened)
            values.append(arguments.at(0).toBool());
        return values;
    }

    TappedSocket* socket; // owned by the runner
    DataTestRunner runner;
    QSignalSpy opened;
    QSignalSpy peers;
    QSignalSpy stopped;
    QList<int> jumps;
};

// A server echoing what it receives (Echo Rx'd Data) and a client opened to it.
struct Pair
{
    explicit Pair(bool tcp)
        : tcp(tcp), server(tcp ? Mode::TcpServer : Mode::UdpServer),
          client(tcp ? Mode::TcpClient : Mode::UdpClient)
    {
        server->Open();
        client->Config().remotePort = server.Port();
        client->Open();
    }
    bool Ready()
    {
        const int ready = tcp ? DataTestSocket::Connected : DataTestSocket::Open;
        return QTest::qWaitFor([&] { return client.State() == ready && server.State() == ready; }, 5000);
    }

    bool tcp;
    Runner server;
    Runner client;
};

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    DataTestPayload::FillBinaryPattern(bytes);
    return bytes;
}

} // namespace

class TestDataTestRunner : public QObject
{
    Q_OBJECT
private slots:
    void OpenAndCloseInEachMode_data();
    void OpenAndCloseInEachMode();
    void RefusedConnection();
    void StartAloneSendsOnePacket_data();
    void StartAloneSendsOnePacket();
    void RunEndsWhenPacketsUsedUp_data();
    void RunEndsWhenPacketsUsedUp();
    void AutoResendFollowsDelayWithFloor_data();
    void AutoResendFollowsDelayWithFloor();
    void ReplyRestartsResendDelay();
    void RestartKeepsCountersStartClears();
    void VariableSizesCycle();
    void ServerEchoModes_data();
    void ServerEchoModes();
    void TcpServerListensAgainAfterClientLeaves();
    void UdpServerSurvivesOddAndFloodingPeers();
    void TcpPeerDisconnectingMidStream();
    void ClientSurvivesServerClosingMidRun();
    void SettingsChangedMidRunTakeEffect();
    void PacketLengthHeldToTheTransport_data();
    void PacketLengthHeldToTheTransport();
};

void TestDataTestRunner::OpenAndCloseInEachMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("openState");
    QTest::newRow("udp client") << int(Mode::UdpClient) << int(DataTestSocket::Open);
    QTest::newRow("udp server") << int(Mode::UdpServer) << int(DataTestSocket::Open);
    QTest::newRow("tcp client") << int(Mode::TcpClient) << int(DataTestSocket::Connected);
    QTest::newRow("tcp server") << int(Mode::TcpServer) << int(DataTestSocket::Listening);
}

void TestDataTestRunner::OpenAndCloseInEachMode()
{
    QFETCH(int, mode);
    QFETCH(int, openState);
    const bool tcp = mode == int(Mode::TcpClient) || mode == int(Mode::TcpServer);
    const bool server = mode == int(Mode::UdpServer) || mode == int(Mode::TcpServer);
    QTcpServer listener; // for the TCP client
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 firstPort = tcp ? UnusedTcpPort() : UnusedUdpPort();
    Runner runner(Mode(mode), listener.serverPort());
    QVERIFY(!runner->IsOpen());
    QCOMPARE(runner.State(), int(DataTestSocket::Closed));

    // Twice, so that closing is seen to let the local port go. A TCP client's closed connection keeps its
    // local port in the system for a while, so it takes another one.
    for (int round = 0; round < 2; ++round) {
        const quint16 localPort = round == 1 && mode == int(Mode::TcpClient) ? UnusedTcpPort() : firstPort;
        runner->Config().localPort = localPort;
        runner->ToggleOpen();
        QVERIFY(runner->IsOpen());
        QCOMPARE(runner->IsServer(), server);
        QCOMPARE(runner->IsClientMode(), !server);
        QCOMPARE(runner.socket->GetProtocol(),
                 tcp ? DataTestSocket::Protocol::Tcp : DataTestSocket::Protocol::Udp);
        QTRY_COMPARE_WITH_TIMEOUT(runner.State(), openState, 5000);
        QCOMPARE(runner.Port(), localPort);
        runner->ToggleOpen();
        QVERIFY(!runner->IsOpen());
        QCOMPARE(runner.State(), int(DataTestSocket::Closed));
    }
    QCOMPARE(runner.Opens(), (QList<bool>{true, false, true, false}));
    QCOMPARE(runner.peers.size(), 0);
}

void TestDataTestRunner::RefusedConnection()
{
    const quint16 port = UnusedTcpPort();
    Runner client(Mode::TcpClient, port);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), int(DataTestSocket::Error), 5000);
    // The runner stays open, so that the user sees the error and closes it.
    QVERIFY(client->IsOpen());
    QCOMPARE(client.Opens(), QList<bool>{true});
    client->Start();
    QVERIFY(client.socket->sent.isEmpty());
    QCOMPARE(client.Counts().TxPackets(), 0u);
    client->Stop();
    client->Close();
    QCOMPARE(client.State(), int(DataTestSocket::Closed));

    // Once something listens there, the same runner connects.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, port));
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), int(DataTestSocket::Connected), 5000);
}

void TestDataTestRunner::StartAloneSendsOnePacket_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("dataType");
    QTest::newRow("tcp, binary pattern") << true << int(DataTestPayload::DataType::BinaryPattern);
    QTest::newRow("udp, random data") << false << int(DataTestPayload::DataType::Random);
}

void TestDataTestRunner::StartAloneSendsOnePacket()
{
    QFETCH(bool, tcp);
    QFETCH(int, dataType);
    Pair pair(tcp);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    client->Config().bytesPerPacket = 33;
    client->Config().packetsToSend = 0;
    client->Config().dataType = DataTestPayload::DataType(dataType);
    client->Start();
    QVERIFY(client->IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(client.Counts().RxBytes(), 33u, 5000);
    QTest::qWait(150); // room for a second packet, which must not come
    QCOMPARE(client.socket->sent.size(), 1);
    QCOMPARE(client.Counts().TxPackets(), 1u);
    QCOMPARE(client.Counts().RxPackets(), 1u);
    const QByteArray packet = client.socket->sent.first();
    if (dataType == int(DataTestPayload::DataType::BinaryPattern)) {
        QCOMPARE(packet, Pattern(33));
    } else {
        QCOMPARE(packet.size(), 33);
        QVERIFY(!packet.contains('\0'));
    }
    QCOMPARE(pair.server.socket->sent, client.socket->sent); // echoed as received
    QVERIFY(client.Counts().MaxMs() > 0);                    // the reply's response time
    QVERIFY(client->IsRunning());
    QCOMPARE(client.stopped.size(), 0);
    client->Stop();
    QVERIFY(!client->IsRunning());
    QCOMPARE(client.stopped.size(), 1);
}

void TestDataTestRunner::RunEndsWhenPacketsUsedUp_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("repoll");
    QTest::addColumn<bool>("jump");
    QTest::newRow("tcp, repoll, jump") << true << true << true;
    QTest::newRow("udp, repoll, jump") << false << true << true;
    QTest::newRow("udp, resend, jump") << false << false << true;
    QTest::newRow("udp, repoll, no jump") << false << true << false;
}

void TestDataTestRunner::RunEndsWhenPacketsUsedUp()
{
    QFETCH(bool, tcp);
    QFETCH(bool, repoll);
    QFETCH(bool, jump);
    Pair pair(tcp);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    DataTestRunner::Settings& settings = client->Config();
    settings.bytesPerPacket = 100;
    settings.packetsToSend = 10;
    settings.autoRepoll = repoll;
    settings.autoResend = !repoll;
    settings.jumpToNext = jump;
    settings.jumpIndex = 7;
    client->SetResendDelay(0);
    // On repoll a packet goes out only for a reply: never more than one is outstanding.
    quint64 mostOutstanding = 0;
    client.socket->afterArrival = [&] {
        const quint64 sent = client.Counts().TxBytes();
        mostOutstanding = std::max(mostOutstanding, sent - std::min(sent, client.Counts().RxBytes()));
    };
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsRunning(), 10000);
    QCOMPARE(client.stopped.size(), 1);
    QCOMPARE(client.jumps, jump ? QList<int>{7} : QList<int>{});
    QCOMPARE(client.Counts().TxPackets(), 10u);
    QCOMPARE(client.Counts().TxBytes(), 1000u);
    QTRY_COMPARE_WITH_TIMEOUT(client.Counts().RxBytes(), 1000u, 5000);
    QCOMPARE(pair.server.Counts().RxBytes(), 1000u);
    QCOMPARE(pair.server.Counts().TxBytes(), 1000u);
    QCOMPARE(pair.server.Counts().TxPackets(), pair.server.Counts().RxPackets());
    if (repoll)
        QVERIFY2(mostOutstanding <= 100, qPrintable(QString::number(mostOutstanding)));
    const DataTestCounters& counts = client.Counts();
    QVERIFY(counts.MaxMs() > 0);
    QVERIFY(counts.MinMs() <= counts.AvgMs() && counts.AvgMs() <= counts.MaxMs());
    // Nothing more goes out after the run, and the hand-over happened once.
    QTest::qWait(150);
    QCOMPARE(client.Counts().TxPackets(), 10u);
    QCOMPARE(client.jumps.size(), jump ? 1 : 0);
    QCOMPARE(client.stopped.size(), 1);
}

void TestDataTestRunner::AutoResendFollowsDelayWithFloor_data()
{
    // Qt fires due timers in the order they fall due, so timers of our own started just before the run
    // tell which resend came first without measuring any speed.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("beforeMs"); // the first resend is not due yet
    QTest::addColumn<int>("afterMs");  // the first resend has gone out
    QTest::newRow("10 ms is raised to 50") << 10 << 35 << 130;
    QTest::newRow("120 ms is kept") << 120 << 95 << 220;
}

void TestDataTestRunner::AutoResendFollowsDelayWithFloor()
{
    QFETCH(int, delayMs);
    QFETCH(int, beforeMs);
    QFETCH(int, afterMs);
    QUdpSocket peer; // takes the packets and never answers: only the timer sends
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    Runner client(Mode::UdpClient, peer.localPort());
    client->Config().autoResend = true;
    client->Config().packetsToSend = 0;
    client->SetResendDelay(delayMs);
    QCOMPARE(client->Config().resendDelayMs, delayMs);
    client->Open();

    QObject probes;
    quint64 sentBefore = 0;
    quint64 sentAfter = 0;
    bool done = false;
    QTimer::singleShot(beforeMs, Qt::PreciseTimer, &probes,
                       [&] { sentBefore = client.Counts().TxPackets(); });
    QTimer::singleShot(afterMs, Qt::PreciseTimer, &probes, [&] {
        sentAfter = client.Counts().TxPackets();
        done = true;
    });
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    client->Stop();
    QCOMPARE(sentBefore, 1u);
    QVERIFY2(sentAfter >= 2, qPrintable(QString::number(sentAfter)));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 5000);
    QCOMPARE(peer.receiveDatagram().data(), Pattern(10));
}

void TestDataTestRunner::ReplyRestartsResendDelay()
{
    // Repoll and resend together: a reply sends the next packet at once and the resend waits a whole delay
    // from that reply, not from the packet before.
    constexpr int DelayMs = 300;
    QUdpSocket peer; // answers the first packet only
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    Runner client(Mode::UdpClient, peer.localPort());
    client->Config().autoRepoll = true;
    client->Config().autoResend = true;
    client->Config().packetsToSend = 0;
    client->SetResendDelay(DelayMs);
    client->Open();
    QObject probes;
    quint64 sentAtReply = 0;
    quint64 sentAtProbe = 0;
    bool probed = false;
    client.socket->afterArrival = [&] {
        sentAtReply = client.Counts().TxPackets();
        QTimer::singleShot(DelayMs * 8 / 10, Qt::PreciseTimer, &probes, [&] {
            sentAtProbe = client.Counts().TxPackets();
            probed = true;
        });
    };
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 5000);
    QTest::qWait(DelayMs / 2); // the reply comes halfway through the delay
    const QNetworkDatagram first = peer.receiveDatagram();
    peer.writeDatagram(first.makeReply(first.data()));
    QTRY_VERIFY_WITH_TIMEOUT(probed, 5000);
    QVERIFY(sentAtReply >= 2);
    QCOMPARE(sentAtProbe, sentAtReply);
    // Unanswered from then on, the resend goes on.
    QTRY_VERIFY_WITH_TIMEOUT(client.Counts().TxPackets() > sentAtProbe, 5000);
    client->Stop();
}

void TestDataTestRunner::RestartKeepsCountersStartClears()
{
    // Auto Resend alone paces three packets at the 50 ms floor, so each run lasts at least two delays. The
    // times are checked against the test's own clock around each run, which always encloses the runner's.
    Pair pair(false);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    client->Config().bytesPerPacket = 20;
    client->Config().packetsToSend = 3;
    client->Config().autoResend = true;
    client->SetResendDelay(10);
    const auto run = [&](void (DataTestRunner::*start)(), quint64 rxPackets) {
        QElapsedTimer clock;
        clock.start();
        (client.runner.*start)();
        if (!QTest::qWaitFor([&] { return !client->IsRunning() && client.Counts().RxPackets() == rxPackets; },
                             5000))
            return -1.0;
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    };

    const double firstElapsed = run(&DataTestRunner::Start, 3);
    QVERIFY(firstElapsed > 0);
    const double firstRun = client.Counts().TestTime();
    QVERIFY2(firstRun >= 0.09 && firstRun <= firstElapsed, qPrintable(QString::number(firstRun)));
    QVERIFY(client.Counts().Throughput() > 0);
    QCOMPARE(client.Counts().TxPackets(), 3u);

    QTest::qWait(300); // idle time between runs does not count
    const double secondElapsed = run(&DataTestRunner::Restart, 6);
    QVERIFY(secondElapsed > 0);
    QCOMPARE(client.Counts().TxPackets(), 6u);
    QCOMPARE(client.Counts().RxBytes(), 120u);
    const double bothRuns = client.Counts().TestTime();
    QVERIFY2(
        bothRuns >= firstRun + 0.09 && bothRuns <= firstRun + secondElapsed + 0.01,
        qPrintable(
            QStringLiteral("%1 after %2, second run %3").arg(bothRuns).arg(firstRun).arg(secondElapsed)));

    const double thirdElapsed = run(&DataTestRunner::Start, 3);
    QVERIFY(thirdElapsed > 0);
    QCOMPARE(client.Counts().TxPackets(), 3u);
    QCOMPARE(client.Counts().RxBytes(), 60u);
    QVERIFY2(client.Counts().TestTime() <= thirdElapsed,
             qPrintable(QString::number(client.Counts().TestTime())));
    QCOMPARE(client.stopped.size(), 3);
}

void TestDataTestRunner::VariableSizesCycle()
{
    Pair pair(false);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    client->Config().variableSizes = true;
    client->SetSizes({100, 200, 300});
    client->Config().packetsToSend = 4;
    client->Config().autoRepoll = true;
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsRunning(), 5000);
    QCOMPARE(client.socket->SentSizes(), (QList<int>{100, 200, 300, 100}));
    QCOMPARE(client->CurrentBytesPerPacket(), qint64(100));
    QTRY_COMPARE_WITH_TIMEOUT(pair.server.Counts().RxBytes(), 700u, 5000);

    // Each run starts the list over.
    client.socket->sent.clear();
    client->Config().packetsToSend = 2;
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsRunning(), 5000);
    QCOMPARE(client.socket->SentSizes(), (QList<int>{100, 200}));

    // A size of 0 sends nothing, not an empty datagram; the next resend takes the next size.
    client.socket->sent.clear();
    client->SetSizes({100, 0, 200});
    client->Config().packetsToSend = 0;
    client->Config().autoRepoll = false;
    client->Config().autoResend = true;
    client->SetResendDelay(0);
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->sent.size() >= 3, 5000);
    client->Stop();
    QCOMPARE(client.socket->SentSizes().mid(0, 3), (QList<int>{100, 200, 100}));
}

void TestDataTestRunner::ServerEchoModes_data()
{
    QTest::addColumn<int>("echoMode");
    QTest::addColumn<qint64>("bytesPerPacket");
    QTest::addColumn<QList<qint16>>("sizes"); // variable sizes when not empty
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<QList<int>>("replies");
    const int received = int(DataTestRunner::EchoMode::EchoReceived);
    const int fresh = int(DataTestRunner::EchoMode::EchoNew);
    QTest::newRow("echo received") << received << qint64(37) << QList<qint16>{} << QList<int>{30, 70}
                                   << QList<int>{30, 70};
    QTest::newRow("echo new data") << fresh << qint64(37) << QList<qint16>{} << QList<int>{30, 70}
                                   << QList<int>{37, 37};
    QTest::newRow("echo new data, variable sizes")
        << fresh << qint64(37) << QList<qint16>{5, 9} << QList<int>{30, 70, 20} << QList<int>{5, 9, 5};
    QTest::newRow("echo new data, no bytes per packet")
        << fresh << qint64(0) << QList<qint16>{} << QList<int>{30, 70} << QList<int>{};
}

void TestDataTestRunner::ServerEchoModes()
{
    QFETCH(int, echoMode);
    QFETCH(qint64, bytesPerPacket);
    QFETCH(QList<qint16>, sizes);
    QFETCH(QList<int>, requests);
    QFETCH(QList<int>, replies);
    Runner server(Mode::UdpServer);
    server->Config().echoMode = DataTestRunner::EchoMode(echoMode);
    server->Config().bytesPerPacket = bytesPerPacket;
    server->Config().variableSizes = !sizes.isEmpty();
    server->SetSizes(sizes);
    server->Open();
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    quint64 requestBytes = 0;
    for (int size : requests) {
        // The pattern starts with a 0 byte, which new data never has.
        peer.writeDatagram(Pattern(size), QHostAddress::LocalHost, server.Port());
        requestBytes += size;
        QTRY_COMPARE_WITH_TIMEOUT(server.Counts().RxBytes(), requestBytes, 5000);
    }
    QCOMPARE(server.Counts().RxPackets(), quint64(requests.size()));
    QCOMPARE(server.socket->SentSizes(), replies);
    QCOMPARE(server.Counts().TxPackets(), quint64(replies.size()));
    quint64 replyBytes = 0;
    for (int size : replies)
        replyBytes += size;
    QCOMPARE(server.Counts().TxBytes(), replyBytes);
    // The first request starts the server's timing and is left out of its throughput.
    QCOMPARE(server.Counts().FirstReceivedBytes(), replies.isEmpty() ? 0 : qint64(requests.first()));

    QList<QByteArray> answers;
    const auto collect = [&] {
        while (peer.hasPendingDatagrams())
            answers.append(peer.receiveDatagram().data());
        return answers.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(collect(), replies.size(), 5000);
    for (int i = 0; i < answers.size(); ++i) {
        QCOMPARE(answers.at(i).size(), replies.at(i));
        if (echoMode == int(DataTestRunner::EchoMode::EchoReceived))
            QCOMPARE(answers.at(i), Pattern(requests.at(i)));
        else
            QVERIFY(!answers.at(i).contains('\0'));
    }
}

void TestDataTestRunner::TcpServerListensAgainAfterClientLeaves()
{
    const quint16 port = UnusedTcpPort();
    Runner server(Mode::TcpServer, 0, port);
    server->Open();
    QCOMPARE(server.State(), int(DataTestSocket::Listening));
    QCOMPARE(server.Port(), port);
    for (int round = 0; round < 2; ++round) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.State(), int(DataTestSocket::Connected), 5000);
        QCOMPARE(server.peers.size(), round + 1);
        QCOMPARE(server.peers.last().at(0).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(server.peers.last().at(1).value<quint16>(), peer.localPort());
        if (round == 0) {
            // One client at a time: while it is served, nobody else gets in.
            QTcpSocket other;
            other.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(!other.waitForConnected(5000));
        }
        peer.write("hello");
        QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), 5, 5000);
        QCOMPARE(peer.readAll(), QByteArray("hello"));
        peer.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(server.State(), int(DataTestSocket::Listening), 5000);
        QCOMPARE(server.Port(), port);
        QVERIFY(server->IsOpen());
    }
    QCOMPARE(server.Counts().RxBytes(), 10u);
    QCOMPARE(server.Counts().TxBytes(), 10u);
    QVERIFY(!server.Opens().contains(false)); // listening on is never reported as closed
}

void TestDataTestRunner::UdpServerSurvivesOddAndFloodingPeers()
{
    Runner server(Mode::UdpServer);
    server->Open();
    QCOMPARE(server.State(), int(DataTestSocket::Open));
    const quint16 port = server.Port();
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));

    // An empty datagram counts nothing and gets no answer.
    peer.writeDatagram(QByteArray(), QHostAddress::LocalHost, port);
    // The largest datagram comes back whole.
    const QByteArray big(65507, 'x');
    QCOMPARE(peer.writeDatagram(big, QHostAddress::LocalHost, port), qint64(big.size()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 5000);
    QCOMPARE(peer.receiveDatagram().data(), big);
    QCOMPARE(server.Counts().RxPackets(), 1u);
    QCOMPARE(server.Counts().RxBytes(), 65507u);
    QVERIFY(!peer.hasPendingDatagrams());

    // A flood: whatever the system lets through is counted and echoed, datagram for datagram.
    for (int i = 0; i < 3000; ++i)
        peer.writeDatagram(QByteArray(200, 'f'), QHostAddress::LocalHost, port);
    quint64 echoed = 0;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (peer.hasPendingDatagrams()) {
            QCOMPARE(peer.receiveDatagram().data().size(), 200);
            ++echoed;
            quiet.restart();
        }
    }
    const quint64 received = server.Counts().RxPackets() - 1;
    QVERIFY(received > 0);
    QCOMPARE(server.Counts().RxBytes(), 65507u + received * 200);
    QCOMPARE(server.Counts().TxPackets(), received + 1);
    QVERIFY(echoed <= received);

    // Still working for a normal client.
    Runner client(Mode::UdpClient, port);
    client->Open();
    client->Config().packetsToSend = 3;
    client->Config().autoRepoll = true;
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsRunning(), 5000);
    QCOMPARE(client.Counts().RxPackets(), 3u);
}

void TestDataTestRunner::TcpPeerDisconnectingMidStream()
{
    Runner server(Mode::TcpServer, 0, UnusedTcpPort());
    server->Open();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), int(DataTestSocket::Connected), 5000);
    const QByteArray data(300000, 'd');
    peer.write(data);
    QVERIFY(peer.waitForBytesWritten(5000));
    peer.abort(); // gone without reading its echo
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), int(DataTestSocket::Listening), 5000);
    const quint64 received = server.Counts().RxBytes();
    QVERIFY(received <= 300000u);
    QVERIFY(server.Counts().TxBytes() <= received);
    // The next client is served.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(next.waitForConnected(5000));
    next.write("again");
    QTRY_COMPARE_WITH_TIMEOUT(next.bytesAvailable(), 5, 5000);
    QCOMPARE(server.Counts().RxBytes(), received + 5);
}

void TestDataTestRunner::ClientSurvivesServerClosingMidRun()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    Runner client(Mode::TcpClient, listener.serverPort());
    client->Open();
    QVERIFY(listener.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), int(DataTestSocket::Connected), 5000);
    client->Config().bytesPerPacket = 50;
    client->Config().packetsToSend = 0;
    client->Config().autoRepoll = true;
    client->Start();
    // The peer answers twice, then hangs up.
    for (int reply = 0; reply < 2; ++reply) {
        QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), 50, 5000);
        peer->write(peer->readAll());
    }
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), 50, 5000);
    peer->close();
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsOpen(), 5000);
    QCOMPARE(client.Opens(), (QList<bool>{true, false}));
    QCOMPARE(client.State(), int(DataTestSocket::Closed));
    QCOMPARE(client.Counts().TxPackets(), 3u);
    QCOMPARE(client.Counts().RxBytes(), 100u);
    // Sending on a closed socket is skipped, and the runner can connect again.
    client->Stop();
    client->Start();
    QCOMPARE(client.Counts().TxPackets(), 0u);
    QCOMPARE(client.socket->sent.size(), 3);
    client->Stop();
    client->Open();
    QVERIFY(listener.waitForNewConnection(5000));
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), int(DataTestSocket::Connected), 5000);
}

void TestDataTestRunner::SettingsChangedMidRunTakeEffect()
{
    // Each setting is read when it is used, so a change reaches the running test with its next use.
    Pair pair(false);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    DataTestRunner::Settings& settings = client->Config();
    settings.bytesPerPacket = 20;
    settings.packetsToSend = 0;
    settings.autoRepoll = true;
    settings.jumpToNext = true;
    settings.jumpIndex = 2;
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(client.Counts().RxPackets() >= 3, 5000);

    // Length and content of the next packets.
    settings.bytesPerPacket = 44;
    settings.dataType = DataTestPayload::DataType::Random;
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->sent.last().size() == 44, 5000);
    QVERIFY(!client.socket->sent.last().contains('\0'));

    // Packets to send lowered below what went out: the next reply ends the run and hands over to the
    // test number as it is now.
    settings.jumpIndex = 6;
    settings.packetsToSend = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!client->IsRunning(), 5000);
    QCOMPARE(client.jumps, QList<int>{6});

    // Auto Repoll on Reply cleared: the reply to the packet out is the last.
    settings.packetsToSend = 0;
    client->Start();
    QTRY_VERIFY_WITH_TIMEOUT(client.Counts().RxPackets() >= 3, 5000);
    settings.autoRepoll = false;
    QTRY_VERIFY_WITH_TIMEOUT(client.Counts().RxPackets() == client.Counts().TxPackets(), 5000);
    const quint64 sent = client.Counts().TxPackets();
    QTest::qWait(150);
    QCOMPARE(client.Counts().TxPackets(), sent);
    QVERIFY(client->IsRunning());
    client->Stop();

    // A serving window's echo mode and bytes per packet apply to its next reply.
    pair.server->Config().echoMode = DataTestRunner::EchoMode::EchoNew;
    pair.server->Config().bytesPerPacket = 9;
    client->Start();
    QTRY_COMPARE_WITH_TIMEOUT(client.Counts().RxBytes(), 9u, 5000);
    QCOMPARE(pair.server.socket->sent.last().size(), 9);
    client->Stop();
}

void TestDataTestRunner::PacketLengthHeldToTheTransport_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("sent");
    QTest::newRow("udp, largest datagram") << false << DataTestRunner::MaxUdpPacketBytes << true;
    QTest::newRow("udp, one byte more") << false << DataTestRunner::MaxUdpPacketBytes + 1 << false;
    QTest::newRow("udp, 4 GiB") << false << qint64(4294967295) << false;
    QTest::newRow("tcp, largest packet") << true << DataTestRunner::MaxTcpPacketBytes << true;
    QTest::newRow("tcp, one byte more") << true << DataTestRunner::MaxTcpPacketBytes + 1 << false;
}

void TestDataTestRunner::PacketLengthHeldToTheTransport()
{
    // A longer packet is neither allocated nor sent: the run stops and says why, where it would stall.
    QFETCH(bool, tcp);
    QFETCH(qint64, bytes);
    QFETCH(bool, sent);
    Pair pair(tcp);
    QVERIFY(pair.Ready());
    Runner& client = pair.client;
    QSignalSpy refused(&client.runner, &DataTestRunner::SendRefused);
    client->Config().bytesPerPacket = bytes;
    client->Config().packetsToSend = 0;
    client->Start();
    if (sent) {
        QCOMPARE(client.socket->SentSizes(), QList<int>{int(bytes)});
        QVERIFY(refused.isEmpty());
        QVERIFY(client->IsRunning());
        QTRY_COMPARE_WITH_TIMEOUT(pair.server.Counts().RxBytes(), quint64(bytes), 5000);
        client->Stop();
        return;
    }
    QVERIFY(client.socket->sent.isEmpty());
    QCOMPARE(client.Counts().TxPackets(), 0u);
    QVERIFY(!client->IsRunning());
    QCOMPARE(client.stopped.size(), 1);
    QCOMPARE(refused.size(), 1);
    const QString reason = refused[0][0].toString();
    const qint64 most = tcp ? DataTestRunner::MaxTcpPacketBytes : DataTestRunner::MaxUdpPacketBytes;
    QVERIFY2(reason.contains(QString::number(bytes)) && reason.contains(QString::number(most)) &&
                 reason.contains(tcp ? QStringLiteral("TCP") : QStringLiteral("UDP")),
             qPrintable(reason));
}

QTEST_GUILESS_MAIN(TestDataTestRunner)
#include "tst_datatestrunner.moc"
