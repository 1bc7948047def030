#include "comm/SocketSetupWork.h"
#include "comm/classComm.h"
#include "platform/QtStreamSocket.h"
#include "support/RecordingPrompter.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

SocketDialogRequest Connecting()
{
    SocketDialogRequest request;
    request.protocol = SocketDialogRequest::Tcp;
    request.makingConnection = true;
    return request;
}

// A port object with a real stream socket, aimed at a loopback port.
struct Fixture
{
    RecordingPrompter prompter;
    QtStreamSocket socket;
    classComm port{prompter};
    SocketSetupWork work;
    explicit Fixture(quint16 remotePort)
    {
        port.InitTcpCtrl(&socket);
        port.SetTcpHostName(QStringLiteral("127.0.0.1"));
        port.SetTcpRemotePort(remotePort);
        port.SetTcpLocalPort(0);
    }
};

} // namespace

class TestSocketSetupWork : public QObject
{
    Q_OBJECT
private slots:
    void connect_endsWhenTheConnectionIsUp();
    void connect_refusedWaitsUntilCancelled();
    void setupOnly_returnsAtOnce();
};

void TestSocketSetupWork::connect_endsWhenTheConnectionIsUp()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Fixture f(server.serverPort());
    QElapsedTimer clock;
    clock.start();
    f.work.Run(f.port, Connecting());
    QVERIFY(clock.elapsed() < classComm::ConnectWaitMs / 2);
    QVERIFY(f.port.GetTcpConnected());
    QVERIFY(!f.work.IsActive());
    // The dialog leaves the port's TCP lists when it closes.
    QCOMPARE(f.port.Observers().Count(CommEvent::TcpConnect), 0);
    QCOMPARE(f.port.Observers().Count(CommEvent::TcpData), 0);
}

void TestSocketSetupWork::connect_refusedWaitsUntilCancelled()
{
    // A port nobody listens on: the refusal is not one of the errors that end the wait.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    Fixture f(closedPort);
    QTimer::singleShot(400, [&] { f.work.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    f.work.Run(f.port, Connecting());
    QVERIFY(clock.elapsed() >= 390);
    QVERIFY(clock.elapsed() < classComm::ConnectWaitMs / 2);
    QVERIFY(!f.port.GetTcpConnected());
}

void TestSocketSetupWork::setupOnly_returnsAtOnce()
{
    Fixture f(23);
    SocketDialogRequest request;
    request.protocol = SocketDialogRequest::Udp;
    QElapsedTimer clock;
    clock.start();
    f.work.Run(f.port, request);
    request.protocol = SocketDialogRequest::Tcp;
    f.work.Run(f.port, request);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!f.port.GetTcpConnected());
    QCOMPARE(f.port.Observers().Count(CommEvent::TcpConnect), 0);
}

QTEST_GUILESS_MAIN(TestSocketSetupWork)
#include "tst_socketsetupwork.moc"
