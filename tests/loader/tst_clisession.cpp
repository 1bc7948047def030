/*
 * Runs a CliSession against three kinds of peer: simulated radios started as a helper, a relay
 * that passes a radio's output on one byte at a time, and a radio scripted by the test that
 * records everything it is sent. Each test builds a session, attaches a Recorder to count and
 * collect its signals, and usually logs in through Login. The tests then check the session's
 * behaviour from outside. It answers only its own login prompts and refuses telnet options. It
 * shows whole replies as single pieces and takes a reply when it is complete. It caps text it has
 * not taken, masks secrets split across arrivals, and reports why a connect failed.
 */
#include "loader/AddressReport.h"
#include "loader/CliSession.h"
#include "support/SimulatedRadios.h"
#include "support/StalledListener.h"
#include "support/UnusedPorts.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QQueue>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Used by Login and by the masking test, which expects the password never to appear in shown text.
const QByteArray kUser = "Admin";
const QByteArray kPassword = "TZSBDFTBHIPQK";

// Passes a radio's text on one byte at a time, each byte in its own segment, and the session's bytes on
// as they come.
class ByteRelay : public QObject
{
public:
    // Listening on port 0 lets the system pick a free port, which Port() reads back. Each incoming
    // connection opens a second socket to the radio. A later connection replaces m_client, so only
    // the newest client is served.
    bool Start(quint16 radioPort)
    {
        m_radioPort = radioPort;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            // Disables Nagle's coalescing so each one-byte write leaves as its own segment instead
            // of being merged with the next.
            m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_radio = new QTcpSocket(this);
            connect(m_client, &QTcpSocket::readyRead, this, [this] { m_radio->write(m_client->readAll()); });
            connect(m_radio, &QTcpSocket::readyRead, this, [this] {
                // Bytes are queued rather than written, so the drip timer alone sets the pace
                // toward the session.
                for (const char byte : m_radio->readAll())
                    m_pending.enqueue(byte);
            });
            // Passes the radio's close on to the session, so the session still sees the connection
            // end.
            connect(m_radio, &QTcpSocket::disconnected, m_client, &QTcpSocket::disconnectFromHost);
            m_radio->connectToHost(QHostAddress::LocalHost, m_radioPort);
        });
        connect(&m_drip, &QTimer::timeout, this, [this] {
            // The QPointer check keeps ticks harmless before any client connects or after the
            // client is gone.
            if (m_client && !m_pending.isEmpty()) {
                m_client->write(QByteArray(1, m_pending.dequeue()));
                m_client->flush();
            }
        });
        // Starts before any connection exists; the timer ticks idly until the queue holds bytes.
        // At 2 ms a byte, a 500-byte login exchange takes about a second.
        m_drip.start(2);
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    // Accepted sockets belong to the server, so a QPointer tracks whether one has been deleted.
    QPointer<QTcpSocket> m_client;
    // Parented to the relay, so it is deleted with it.
    QTcpSocket* m_radio = nullptr;
    quint16 m_radioPort = 0;
    QQueue<char> m_pending;
    QTimer m_drip;
};

// A radio played by the test itself: it writes what the test says and records what the session sent.
class ScriptedRadio : public QObject
{
public:
    bool Start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket->readAll(); });
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    RadioAddress Address() const { return {"127.0.0.1", m_server.serverPort()}; }
    bool WaitAccepted()
    {
        // Processes events for up to 5000 ms until a connection is accepted. Writes made before
        // that point would have no socket to use.
        return QTest::qWaitFor([this] { return !m_socket.isNull(); }, 5000);
    }
    // Writes and lets the bytes leave before the next write, so that each write is its own arrival.
    void Write(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
        // The wait lets the event loop deliver the bytes, so the session reads this write
        // separately from the next. The masking and half-prompt checks depend on it.
        QTest::qWait(30);
    }
    // Accumulates everything ever sent and is never cleared, so tests compare by size or suffix.
    QByteArray Received() const { return m_received; }
    // Used to write without the pause, so large blocks may arrive merged.
    QTcpSocket* Socket() const { return m_socket; }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_received;
};

// Everything a session reports, and the owner's part of the login: the address report is asked for after
// it and read when it comes, as the loader does.
struct Recorder
{
    // Connects without a context object; each signal only updates a count or appends to a list for
    // later assertions.
    explicit Recorder(CliSession& session)
    {
        QObject::connect(&session, &CliSession::TextShown, [this](const QString& text) { shown += text; });
        QObject::connect(&session, &CliSession::LoggedIn, [this] { ++loggedIn; });
        // Keeps each taken reply paired with the state the session was in when it took it.
        QObject::connect(&session, &CliSession::ReplyTaken, [this](CliState state, const QByteArray& text) {
            replies.append({state, text});
        });
        QObject::connect(&session, &CliSession::Connected, [this] { ++connected; });
        QObject::connect(&session, &CliSession::ConnectFailed,
                         [this](const QString& reason) { failures << reason; });
        QObject::connect(&session, &CliSession::Closed, [this] { ++closed; });
    }
    QString shown;
    int loggedIn = 0;
    int connected = 0;
    int closed = 0;
    QStringList failures;
    QList<QPair<CliState, QByteArray>> replies;
};

// Credentials are set before Open. The state is set to LoggingIn straight after, so the prompts
// that arrive are answered with them.
void Login(CliSession& session, const RadioAddress& address)
{
    session.SetCredentials(kUser, kPassword);
    session.Open(address);
    session.SetState(CliState::LoggingIn);
}

} // namespace

class TestCliSession : public QObject
{
    Q_OBJECT
private slots:
    void login_data();
    void login();
    void login_radioClosesMidway();
    void login_answersOnlyItsPromptsAndRefusesOptions();
    void ipconfig_fourLayouts_data();
    void ipconfig_fourLayouts();
    void script_takenAtItsEndMarker();
    void cap_replyThatNeverCompletes();
    void masking_echoSplitAcrossArrivals();
    void connectFailures_data();
    void connectFailures();
};

void TestCliSession::login_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("byteByByte");

    QTest::newRow("plain") << QStringList{} << false;
    QTest::newRow("capitals") << QStringList{"--caps"} << false;
    QTest::newRow("odd pieces") << QStringList{"--chunks"} << false;
    QTest::newRow("one byte at a time") << QStringList{} << true;
    QTest::newRow("telnet options first") << QStringList{"--telnet-options"} << false;
}

void TestCliSession::login()
{
    QFETCH(QStringList, options);
    QFETCH(bool, byteByByte);
    SimulatedRadios radio;
    QVERIFY(radio.StartOne(options));
    ByteRelay relay;
    RadioAddress address{"127.0.0.1", radio.Port()};
    // Puts the relay between session and radio: the session connects to the relay's port, and the
    // relay connects onward to the radio.
    if (byteByByte) {
        QVERIFY(relay.Start(radio.Port()));
        address.port = relay.Port();
    }

    CliSession session;
    Recorder recorder(session);
    // Every shown piece is a whole reply: a login prompt's text is never shown in part.
    QStringList pieces;
    // A separate list keeps each TextShown emission apart, so the boundaries between pieces can be
    // checked.
    connect(&session, &CliSession::TextShown, [&pieces](const QString& text) { pieces << text; });
    Login(session, address);
    // The generous timeout covers the byte-by-byte row, where every byte waits for a 2 ms drip
    // tick.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.loggedIn, 1, 15000);
    QCOMPARE(recorder.connected, 1);
    QCOMPARE(session.State(), CliState::Idle);
    const QString shown = recorder.shown.toLower();
    QVERIFY2(shown.contains("login:") && shown.contains("password:") &&
                 shown.contains("200 login successful"),
             qPrintable(recorder.shown));
    // No telnet command byte (0xFF) may leak into shown text, not even in the telnet-options row.
    QVERIFY(!recorder.shown.contains(QChar(0xFF)));
    QVERIFY(!shown.contains(QString::fromLatin1(kPassword).toLower()));
    // At least three pieces arrive, and the first three hold the login prompt, the password prompt
    // and the success line, in that order.
    QVERIFY2(pieces.size() >= 3, qPrintable(pieces.join("|")));
    QVERIFY(pieces[0].toLower().contains("login:"));
    QVERIFY(pieces[1].toLower().contains("password:"));
    QVERIFY(pieces[2].toLower().contains("200 login successful"));

    // Idle: the prompt that follows is shown as it comes, and the session works on.
    session.SendLine("led.test green");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.shown.toLower().contains("200 led test set"), 10000);
    QCOMPARE(recorder.closed, 0);
}

void TestCliSession::login_radioClosesMidway()
{
    SimulatedRadios radio;
    QVERIFY(radio.StartOne({"--close-in-login"}));
    CliSession session;
    Recorder recorder(session);
    Login(session, {"127.0.0.1", radio.Port()});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.closed, 1, 10000);
    QCOMPARE(recorder.loggedIn, 0);
    QVERIFY(!session.IsOpen());
    // The cut prompt came before the close: it is shown, not lost; nothing is left untaken.
    QVERIFY2(recorder.shown.endsWith("Passw"), qPrintable(recorder.shown));
    // The cut prompt was shown rather than kept back as untaken text.
    QVERIFY(session.Untaken().isEmpty());
    // A close does not move the state on; it stays where Login left it.
    QCOMPARE(session.State(), CliState::LoggingIn);
}

void TestCliSession::login_answersOnlyItsPromptsAndRefusesOptions()
{
    ScriptedRadio radio;
    QVERIFY(radio.Start());
    CliSession session;
    Recorder recorder(session);
    Login(session, radio.Address());
    // ScriptedRadio's socket is null until it is accepted, so this must precede any Write.
    QVERIFY(radio.WaitAccepted());

    // Options first (DO terminal type, WILL echo, a subnegotiation), a banner with both prompts in it.
    radio.Write(QByteArray("\xff\xfd\x18\xff\xfb\x01\xff\xfa\x18\x01\xff\xf0", 12) +
                "Welcome\r\nLogin: (then Password:) ");
    // The 13 expected bytes are six bytes refusing the options, then "Admin\r\n" (7 bytes).
    // Although both prompts appear in the banner, only the user name is sent.
    QTRY_COMPARE(radio.Received(), QByteArray("\xff\xfc\x18\xff\xfe\x01"
                                              "Admin\r\n",
                                              13));
    // Half a prompt is not a prompt; the rest of it is.
    radio.Write("Admin\r\nPass");
    // After 100 ms the count is still 13: no password was sent for a partial prompt.
    QTest::qWait(100);
    QCOMPARE(radio.Received().size(), 13);
    // "Pass" and "WORD: " join into a prompt in mixed case, which is still recognised.
    radio.Write("WORD: ");
    QTRY_VERIFY(radio.Received().endsWith("Admin\r\n" + kPassword + "\r\n"));
    radio.Write("\r\n200 Login successful\r\n>");
    QTRY_COMPARE(recorder.loggedIn, 1);
    QCOMPARE(session.State(), CliState::Idle);
    // Baseline for counting what the session sends after login.
    const qsizetype sentAfterLogin = radio.Received().size();

    // Out of the login, prompts and option requests get no answer beyond the refusal, in any state.
    radio.Write("Login: Password: 200 Login successful\r\n");
    // The Idle write just before this got no answer. In RunningScript, the prompts again get none;
    // only the option request in the next write gets its 3-byte refusal.
    session.SetState(CliState::RunningScript);
    radio.Write("Login: Password: \xff\xfd\x01");
    QTRY_COMPARE(radio.Received().size(), sentAfterLogin + 3);
    QCOMPARE(radio.Received().mid(sentAfterLogin), QByteArray("\xff\xfc\x01"));
    // A further wait confirms nothing else follows the refusal.
    QTest::qWait(100);
    QCOMPARE(radio.Received().size(), sentAfterLogin + 3);
    QCOMPARE(recorder.loggedIn, 1);
    // With no end marker in RunningScript, the prompt text stays untaken, and the option bytes are
    // removed from it.
    QCOMPARE(session.Untaken(), QByteArray("Login: Password: "));
    QVERIFY(!recorder.shown.contains(QChar(0xFF)));
}

void TestCliSession::ipconfig_fourLayouts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rfIp");
    QTest::addColumn<QString>("rfMac");

    // rfIp and rfMac are the values ParseAddressReport should give. Rows started with "--no-rf"
    // expect "N/A".
    QTest::newRow("short labels") << QStringList{"--no-rf"} << "N/A"
                                  << "N/A";
    QTest::newRow("long MAC label") << QStringList{"--no-rf", "--mixed-labels"} << "N/A"
                                    << "N/A";
    QTest::newRow("long labels, RF") << QStringList{"--long-labels"} << "172.16.0.9"
                                     << "AC100009";
    QTest::newRow("short labels, RF, capitals, pieces") << QStringList{"--caps", "--chunks"} << "172.16.0.9"
                                                        << "AC100009";
}

void TestCliSession::ipconfig_fourLayouts()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rfIp);
    QFETCH(QString, rfMac);
    SimulatedRadios radio;
    // Every row gives the same Ethernet and RF settings; only the label layout and letter case
    // vary.
    QVERIFY(radio.StartOne(options + QStringList{"--eth-ip", "10.20.30.40", "--eth-mac", "00:0F:A5:12:34:56",
                                                 "--rf-ip", "172.16.0.9"}));
    CliSession session;
    Recorder recorder(session);
    // The state changes before ipconfig is sent, inside the same handler, so the reply is taken as
    // ReadingIpConfig. Using the session as context ties the connection's lifetime to it.
    connect(&session, &CliSession::LoggedIn, &session, [&session] {
        session.SetState(CliState::ReadingIpConfig);
        session.SendLine("ipconfig");
    });
    Login(session, {"127.0.0.1", radio.Port()});
    // Exactly one reply is expected; a second would mean the report was split.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 1, 15000);
    QCOMPARE(recorder.replies[0].first, CliState::ReadingIpConfig);
    const QByteArray reply = recorder.replies[0].second;
    // Taken whole: the report, up to the prompt after it.
    QVERIFY2(reply.toLower().contains("200-ethernet interface 1") && reply.endsWith('>'), reply.constData());
    // The taken reply is also shown, and it is the last thing shown.
    QVERIFY(recorder.shown.endsWith(QString::fromLatin1(reply)));

    // Returns an empty optional when the text cannot be parsed, which QVERIFY catches.
    const std::optional<AddressReport> report = ParseAddressReport(reply);
    QVERIFY(report);
    QCOMPARE(report->ethIp, QString("10.20.30.40"));
    QCOMPARE(report->ethMac, QString("00:0F:A5:12:34:56"));
    QCOMPARE(report->rfIp, rfIp);
    QCOMPARE(report->rfMac, rfMac);
}

void TestCliSession::script_takenAtItsEndMarker()
{
    SimulatedRadios radio;
    QVERIFY(radio.StartOne({"--chunks", "--name", "Tower7"}));
    CliSession session;
    Recorder recorder(session);
    connect(&session, &CliSession::LoggedIn, &session, [&session] {
        // Send adds no line ending, so both commands carry their own "\r\n"; SendLine adds one to
        // the end marker.
        session.Send("get id.stationName\r\nled.test green\r\n");
        session.SendLine("Execute All: Radio Done");
        // The state changes in the same handler before the event loop runs again, so no reply can
        // be read first.
        session.SetState(CliState::RunningScript);
    });
    Login(session, {"127.0.0.1", radio.Port()});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.replies.size(), 1, 15000);
    QCOMPARE(recorder.replies[0].first, CliState::RunningScript);
    const QByteArray text = recorder.replies[0].second;
    QVERIFY2(text.contains("Tower7") && text.contains("200 LED test set") &&
                 text.contains("Execute All: Radio Done"),
             text.constData());
    // Taking a reply leaves the state alone.
    QCOMPARE(session.State(), CliState::RunningScript); // the owner moves it on
    // Nothing of the script was shown before its end marker was there.
    QVERIFY(recorder.shown.endsWith(QString::fromLatin1(text)));
    // Everything shown before the reply must lack the station name, proving none of the script
    // leaked early.
    QVERIFY(!recorder.shown.chopped(text.size()).contains("Tower7"));
}

void TestCliSession::cap_replyThatNeverCompletes()
{
    ScriptedRadio radio;
    QVERIFY(radio.Start());
    CliSession session;
    Recorder recorder(session);
    session.Open(radio.Address());
    QVERIFY(radio.WaitAccepted());
    session.SetState(CliState::ReadingIpConfig);

    // Megabytes of a reply that never completes (its section line comes, its prompt never), with NULs in
    // it, in blocks.
    radio.Socket()->write("ipconfig\r\n200-Ethernet Interface 1\r\n");
    // A 64 KiB block with a NUL every 100 bytes: indices 0, 100 … 65500 give 656 NULs per block.
    QByteArray block(64 * 1024, 'x');
    for (qsizetype i = 0; i < block.size(); i += 100)
        block[i] = '\0';
    // Two more blocks than fit under the cap, so the total passes it by more than a block. If the
    // cap were 1,048,576 bytes, that would be 16 + 2 = 18 blocks.
    const qint64 blocks = CliSession::MaxUntakenBytes / block.size() + 2;
    for (qint64 i = 0; i < blocks; ++i)
        radio.Socket()->write(block);
    // The session reports in shown text that the reply did not come. The next check counts 656
    // NULs per block across what was shown, as marks, and what is still untaken.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.shown.contains("did not come"), 20000);
    // Everything came through, every NUL shown as its stand-in; untaken text stays under the cap.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(recorder.shown.count(QLatin1String(CliReceiver::NulStandIn))) +
                                  qint64(session.Untaken().count('\0')),
                              blocks * block.count('\0'), 20000);
    // However much arrives, untaken text never exceeds MaxUntakenBytes.
    QVERIFY(session.Untaken().size() <= CliSession::MaxUntakenBytes);
    QVERIFY(!recorder.shown.contains(QChar(u'\0')));
    QVERIFY(recorder.shown.contains("200-Ethernet Interface 1"));
    // Hitting the cap does not change the state, take a reply or close the session.
    QCOMPARE(session.State(), CliState::ReadingIpConfig);
    QVERIFY(recorder.replies.isEmpty());
    QCOMPARE(recorder.closed, 0);
}

void TestCliSession::masking_echoSplitAcrossArrivals()
{
    ScriptedRadio radio;
    QVERIFY(radio.Start());
    CliSession session;
    Recorder recorder(session);
    session.SetCredentials(kUser, kPassword);
    // An extra secret besides the login password. It is matched regardless of case, as "mAsTeRk"
    // shows.
    session.AddSecret("MasterKey99");
    session.Open(radio.Address());
    QVERIFY(radio.WaitAccepted());
    // No login here; the state is set directly so the text is handled as Idle.
    session.SetState(CliState::Idle);

    // Each Write is a separate arrival: the password comes in three pieces and the key in two.
    radio.Write("set pw TZSB");
    radio.Write("DFTBH");
    radio.Write("IPQK\r\n>set key mAsTeRk");
    radio.Write("ey99\r\n>");
    // A start of a secret that never goes on is shown as it is once no more text comes.
    radio.Write("TZS");
    // A held partial match is shown once no more text follows it.
    QTRY_VERIFY(recorder.shown.endsWith("TZS"));
    // Each secret becomes eight asterisks whatever its length: thirteen characters for the
    // password, eleven for the key.
    QCOMPARE(recorder.shown, QString("set pw ********\r\n>set key ********\r\n>TZS"));

    // ClearSecrets keeps the login password.
    session.ClearSecrets();
    // The lowercased password is still masked, while the cleared key now shows as it is.
    radio.Write("\r\nMasterKey99 " + kPassword.toLower() + "\r\n");
    QTRY_VERIFY(recorder.shown.endsWith("MasterKey99 ********\r\n"));
}

void TestCliSession::connectFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("refused") << "refused"
                             << "refused";
    QTest::newRow("no answer") << "stalled"
                               << "timed out";
    QTest::newRow("unknown host") << "unknown"
                                  << "not found";
}

void TestCliSession::connectFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reasonPart);
    StalledListener stalled;
    // By default the address is a port nothing listens on, which gives "refused".
    RadioAddress address{"127.0.0.1", UnusedTcpPort()};
    CliSession session;
    if (kind == "stalled") {
        // The stalled case needs a listener that never completes the handshake; where the system
        // cannot provide one, the row is skipped.
        if (!stalled.Start())
            QSKIP("This system accepts every connection at once; no stalled port here.");
        address.port = stalled.Port();
        // Shortens the wait so the timeout reason comes within the test's limit.
        session.SetConnectTimeoutMs(500);
    } else if (kind == "unknown") {
        // The reserved ".invalid" top-level domain never resolves.
        address.host = "no-such-radio.invalid";
    }
    Recorder recorder(session);
    session.Open(address);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.failures.size(), 1, 20000);
    QVERIFY2(recorder.failures[0].contains(reasonPart), qPrintable(recorder.failures[0]));
    // Each reason is a full sentence ending in a period.
    QVERIFY(recorder.failures[0].endsWith(u'.'));
    QVERIFY(!session.IsOpen());
    QCOMPARE(recorder.connected, 0);
    // A session that never opened emits neither Connected nor Closed.
    QCOMPARE(recorder.closed, 0);
    // Sending on a session that never opened does nothing and breaks nothing.
    session.SendLine("ipconfig");
    // The short wait gives any deferred failure time to appear; the count must stay at one.
    QTest::qWait(50);
    QCOMPARE(recorder.failures.size(), 1);
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestCliSession)
#include "tst_clisession.moc"
