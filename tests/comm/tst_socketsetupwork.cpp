#include "comm/SocketSetupWork.h"
#include "comm/classComm.h"
#include "platform/QtStreamSocket.h"
#include "support/RecordingPrompter.h"
#include "support/StalledListener.h"
#include "support/UnusedPorts.h"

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
    void connect_failedAttemptEndsTheWait_data();
    void connect_failedAttemptEndsTheWait();
    void connect_stalledWaitsUntilCancelled();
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

void TestSocketSetupWork::connect_failedAttemptEndsTheWait_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withRemotePort");
    QTest::addColumn<QString>("shownError"); // the start of the box the port shows; empty: none
    // A port nobody listens on.
    QTest::newRow("refused (24061)") << QStringLiteral("127.0.0.1") << true << QStringLiteral("24061 - ");
    QTest::newRow("host not found (25001)")
        << QStringLiteral("nowhere.invalid") << true << QStringLiteral("25001 - ");
    // No remote port: the socket cannot even start connecting.
    QTest::newRow("could not start") << QStringLiteral("127.0.0.1") << false << QString();
}

// Once the attempt has failed it can no longer succeed, whichever error it was: the wait ends then, not at
// the end of the port's connect wait.
void TestSocketSetupWork::connect_failedAttemptEndsTheWait()
{
    QFETCH(QString, host);
    QFETCH(bool, withRemotePort);
    QFETCH(QString, shownError);
    Fixture f(withRemotePort ? UnusedTcpPort() : 0);
    f.port.SetTcpHostName(host);
    // Far below the connect wait, far above a failure on loopback: a wait still running then never ended.
    QObject context;
    bool cancelled = false;
    QTimer::singleShot(10000, &context, [&] {
        cancelled = true;
        f.work.Cancel();
    });
    f.work.Run(f.port, Connecting());
    QVERIFY(!cancelled);
    QVERIFY(!f.work.IsActive());
    QVERIFY(!f.port.GetTcpConnected());
    QCOMPARE(f.port.Observers().Count(CommEvent::TcpConnect), 0);
    QCOMPARE(f.port.Observers().Count(CommEvent::TcpData), 0);
    if (shownError.isEmpty()) {
        QVERIFY(f.prompter.prompts.isEmpty());
    } else {
        QCOMPARE(f.prompter.prompts.size(), 1);
        QVERIFY2(f.prompter.prompts[0].text.startsWith(shownError), qPrintable(f.prompter.prompts[0].text));
    }
}

void TestSocketSetupWork::connect_stalledWaitsUntilCancelled()
{
    // A connection that neither comes nor fails keeps the wait up; the user can always cancel.
    StalledListener stalled;
    QVERIFY(stalled.Start());
    Fixture f(stalled.Port());
    QTimer::singleShot(400, [&] { f.work.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    f.work.Run(f.port, Connecting());
    QVERIFY(clock.elapsed() >= 390);
    QVERIFY(clock.elapsed() < classComm::ConnectWaitMs / 2);
    QVERIFY(!f.port.GetTcpConnected());
    QVERIFY(f.prompter.prompts.isEmpty());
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
