/*
 * Drives LoaderController end to end against SimulatedRadios and bare local QTcpServer listeners,
 * judging it only by what it emits, its Flags() and the prompts it records. Each test builds a
 * Loader, which connects to the controller's four signals and fills in login inputs before any
 * action. It also shortens the sequencer and reset waits so whole runs finish inside the QTRY
 * timeouts. The tests cover a single connect that reads addresses back, Execute All over good,
 * silent, refusing and unparseable addresses, refusals that stop a run before it starts, proxy
 * relaying, and an LED sequence cut off with its session. Waiting is done by polling the collected
 * text or a socket's state, since sockets and timers only advance in the event loop.
 */
#include "loader/LoaderController.h"
#include "support/RecordingPrompter.h"
#include "support/SimulatedRadios.h"
#include "support/UnusedPorts.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Given as the login password; tests check it never shows up in the collected text, only its mask.
const QString FactoryPassword = QStringLiteral("TZSBDFTBHIPQK");

QString At(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// The loader's controller with everything it shows collected, and its fixed waits shortened.
struct Loader
{
    // Declared before controller on purpose: members are built in declaration order and the
    // controller is given this prompter by reference.
    RecordingPrompter prompter;
    LoaderController controller{prompter};
    // Every appended piece of text for the whole test, so ordering checks can use indexOf
    // positions in one string.
    QString received;
    QString caption;
    QString server;
    // Stays empty until AddressesRead fires; tests poll has_value() on it.
    std::optional<AddressReport> addresses;

    // The signal connections are made here, before any Connect or ExecuteAll, so nothing emitted
    // early is lost.
    Loader()
    {
        QObject::connect(&controller, &LoaderController::TextAppended,
                         [this](const QString& t) { received += t; });
        QObject::connect(&controller, &LoaderController::CaptionChanged,
                         [this](const QString& c) { caption = c; });
        QObject::connect(&controller, &LoaderController::ServerChanged,
                         [this](const QString& s) { server = s; });
        QObject::connect(&controller, &LoaderController::AddressesRead,
                         [this](const AddressReport& report) { addresses = report; });
        controller.MutableInputs().user = QStringLiteral("Admin");
        controller.MutableInputs().password = FactoryPassword;
        controller.MutableInputs().telnetOnly = true;
        controller.Sequencer().SetSpacingMs(20);
        controller.Sequencer().SetTickMs(50);
        // This bounds the silent radio's wait, far inside the 30 s the run tests allow.
        controller.Sequencer().SetTimeoutSeconds(40); // 2 s of 50 ms ticks
        // Shortened so a reset does not hold up the run tests.
        controller.SetStationResetDelayMs(50);
    }
};
} // namespace

class TestLoaderController : public QObject
{
    Q_OBJECT
private slots:
    void ConnectLogsInAndReadsTheAddresses();
    void ExecuteAllRunsEveryRadioAndTimesOutTheSilentOne();
    void RefusedConnectIsNotShownAsConnected();
    void ExecuteAllMovesPastUnusableAddresses();
    void ExecuteAllRefusals_data();
    void ExecuteAllRefusals();
    void ResetAfterCompletionResetsEachRadio();
    void ProxyCarriesTheRadioSession();
    void LedSequenceEndsWithItsSession();
};

// One radio that reports known Ethernet and RF addresses; after login the controller must read
// them back and return the session to Idle.
void TestLoaderController::ConnectLogsInAndReadsTheAddresses()
{
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radios;
    QVERIFY(radios.StartFromConfig(At(port) +
                                   " --eth-ip 192.168.205.7 --eth-mac 00:0F:A5:01:02:03 --rf-ip 10.0.1.2\n"));

    Loader loader;
    loader.controller.MutableInputs().server = At(port);
    loader.controller.Connect();
    // The caption and telnetOpen are set as Connect returns, before the radio has answered
    // anything.
    QCOMPARE(loader.caption, "Orbex Loader - " + At(port));
    QVERIFY(loader.controller.Flags().telnetOpen);
    // The report arrives only after login and the exchange that follows, hence the long poll.
    QTRY_VERIFY_WITH_TIMEOUT(loader.addresses.has_value(), 10000);
    QCOMPARE(loader.addresses->ethIp, "192.168.205.7");
    QCOMPARE(loader.addresses->ethMac, "00:0F:A5:01:02:03");
    QCOMPARE(loader.addresses->rfIp, "10.0.1.2");
    QCOMPARE(loader.controller.Session().State(), CliState::Idle);
    QVERIFY(loader.received.contains("200 Login successful"));
    QVERIFY(!loader.received.contains(FactoryPassword)); // shown masked, whatever the radio echoes

    // Disconnect clears the caption and the flag synchronously, with no wait needed.
    loader.controller.Disconnect();
    QCOMPARE(loader.caption, "Orbex Loader - Not Connected");
    QVERIFY(!loader.controller.Flags().telnetOpen);
}

// Three radios, the middle one never answers; the run must visit them in list order and let the
// countdown end only the silent one.
void TestLoaderController::ExecuteAllRunsEveryRadioAndTimesOutTheSilentOne()
{
    const quint16 first = UnusedTcpPort();
    const quint16 silent = UnusedTcpPort();
    const quint16 last = UnusedTcpPort();
    SimulatedRadios radios;
    QVERIFY(radios.StartFromConfig(At(first) + "\n" + At(silent) + " --silent\n" + At(last) +
                                   " --caps --chunks\n"));

    Loader loader;
    // The list mixes CR LF, a blank line and LF; the blank line is skipped, so exactly three
    // radios are tried.
    loader.controller.MutableInputs().addressList = At(first) + "\r\n\r\n" + At(silent) + "\n" + At(last);
    // No line break after "save", which ExecuteAll adds and reports through CliScriptChanged.
    loader.controller.MutableInputs().cliScript = QStringLiteral("get id.stationname\nsave");
    QSignalSpy scriptChanged(&loader.controller, &LoaderController::CliScriptChanged);
    loader.controller.ExecuteAll();
    QCOMPARE(scriptChanged.count(), 1); // the script got its last line break
    // The run keeps going in the event loop after ExecuteAll returns.
    QVERIFY(loader.controller.Flags().executeAllRunning);

    QTRY_VERIFY_WITH_TIMEOUT(loader.received.contains("Script Completed for All Radios."), 30000);
    QVERIFY(!loader.controller.Flags().executeAllRunning);
    // No prompt: the list is not empty and the script holds no station reset.
    QVERIFY(loader.prompter.prompts.isEmpty());
    const QString& text = loader.received;
    // Each radio in order, each ended, the silent one by its countdown.
    const qsizetype c1 = text.indexOf("Connecting to " + At(first) + " ...");
    const qsizetype c2 = text.indexOf("Connecting to " + At(silent) + " ...");
    const qsizetype c3 = text.indexOf("Connecting to " + At(last) + " ...");
    // c1 >= 0 proves the first line was found; the chain proves the order, since a missing line
    // would give -1.
    QVERIFY(c1 >= 0 && c1 < c2 && c2 < c3);
    QCOMPARE(text.count("Radio Timeout"), 1);
    // The single timeout lies between the silent radio's connecting line and the next one's.
    QVERIFY(text.indexOf("Radio Timeout") > c2 && text.indexOf("Radio Timeout") < c3);
    // Only the two answering radios echo the end marker; the match ignores case so a radio's echo
    // counts whatever its case.
    QCOMPARE(text.count(">Execute All: Radio Done", Qt::CaseInsensitive), 2); // the echoed end marker
    // The timed-out radio still gets its completion line, as the next check shows by name.
    QCOMPARE(text.count("Script Complete for "), 3);
    QVERIFY(text.contains("Script Complete for " + At(silent)));
    // The server field is left on the last address tried.
    QCOMPARE(loader.server, At(last));
}

void TestLoaderController::RefusedConnectIsNotShownAsConnected()
{
    // No radio at all; the port was taken as unused and nobody listens there.
    Loader loader;
    loader.controller.MutableInputs().server = At(UnusedTcpPort()); // nothing listens there
    loader.controller.Connect();
    // Still shown open right after Connect, because the refusal only comes back through the event
    // loop.
    QVERIFY(loader.controller.Flags().telnetOpen);
    QTRY_VERIFY(loader.received.contains("refused the connection"));
    // Once the refusal arrives the flag and caption fall back to not connected.
    QVERIFY(!loader.controller.Flags().telnetOpen);
    QCOMPARE(loader.caption, "Orbex Loader - Not Connected");
    // A failed manual connect is reported as text, not through a prompt.
    QVERIFY(loader.prompter.prompts.isEmpty());
}

// A run must not stall on an address that cannot be parsed or a radio that refuses.
void TestLoaderController::ExecuteAllMovesPastUnusableAddresses()
{
    const quint16 good = UnusedTcpPort();
    const quint16 refusing = UnusedTcpPort(); // nothing listens there
    SimulatedRadios radios;
    QVERIFY(radios.StartFromConfig(At(good) + "\n"));

    Loader loader;
    // Port 99999 is outside 1 to 65535, so the first entry fails to parse; the second refuses;
    // only the third has a radio.
    loader.controller.MutableInputs().addressList = "nonsense:99999\n" + At(refusing) + "\n" + At(good);
    loader.controller.MutableInputs().cliScript = QStringLiteral("save\n");
    loader.controller.ExecuteAll();
    QTRY_VERIFY_WITH_TIMEOUT(loader.received.contains("Script Completed for All Radios."), 30000);
    QVERIFY(loader.prompter.prompts.isEmpty()); // a run asks nobody
    const QString& text = loader.received;
    // An address that cannot be one, and a radio that refuses, are said so and passed at once.
    const qsizetype bad = text.indexOf("Connecting to nonsense:99999 ...");
    const qsizetype refused = text.indexOf("Connecting to " + At(refusing) + " ...");
    QVERIFY(bad >= 0 && refused > bad);
    // The span between the two connecting lines holds only the bad address's output.
    QVERIFY(text.mid(bad, refused - bad).contains("Error: "));
    QVERIFY(!text.mid(bad, refused - bad).contains("Radio Timeout"));
    QVERIFY(text.contains("refused the connection"));
    // Neither failure waits out the 2 s countdown; both are passed at once.
    QCOMPARE(text.count("Radio Timeout"), 0);
    // Only the good radio received and echoed the script.
    QCOMPARE(text.count(">save"), 1);
    // Every address, failed or not, gets its completion line.
    QCOMPARE(text.count("Script Complete for "), 3);
}

void TestLoaderController::ExecuteAllRefusals_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expectedTitle");

    // Only line breaks, so the parsed list is empty.
    QTest::newRow("no address") << "\r\n\n\r\n"
                                << "save"
                                << "Execute All Command Error";
    // Port 9 is never contacted: the refusal comes before any connection, as the empty text at the
    // end shows.
    QTest::newRow("station reset in the script, answered No") << "127.0.0.1:9"
                                                              << "save\nStationReset\n"
                                                              << "CLI Script Error";
}

void TestLoaderController::ExecuteAllRefusals()
{
    QFETCH(QString, addresses);
    QFETCH(QString, script);
    QFETCH(QString, expectedTitle);

    Loader loader;
    loader.controller.MutableInputs().addressList = addresses;
    loader.controller.MutableInputs().cliScript = script;
    // One No queued for the one prompt each row expects.
    loader.prompter.answers.enqueue(Prompter::Answer::No);
    loader.controller.ExecuteAll();
    QCOMPARE(loader.prompter.prompts.size(), 1);
    QCOMPARE(loader.prompter.prompts[0].title, expectedTitle);
    QVERIFY(!loader.controller.Flags().executeAllRunning);
    QVERIFY(!loader.controller.Flags().telnetOpen);
    // Nothing was shown, so no connection was even attempted.
    QVERIFY(loader.received.isEmpty());
}

// With resetAfterCompletion set, each radio gets a station reset after its script.
void TestLoaderController::ResetAfterCompletionResetsEachRadio()
{
    const quint16 first = UnusedTcpPort();
    const quint16 second = UnusedTcpPort();
    SimulatedRadios radios;
    QVERIFY(radios.StartFromConfig(At(first) + "\n" + At(second) + "\n"));

    Loader loader;
    // The second entry carries blanks on both sides; the parser trims them, but the connecting
    // line keeps them.
    loader.controller.MutableInputs().addressList = At(first) + "\n  " + At(second) + "  \n";
    loader.controller.MutableInputs().cliScript = QStringLiteral("save\n");
    loader.controller.MutableInputs().resetAfterCompletion = true;
    loader.controller.ExecuteAll();
    QTRY_VERIFY_WITH_TIMEOUT(loader.received.contains("Script Completed for All Radios."), 30000);
    // The command is echoed in lower case, once for each of the two radios.
    QCOMPARE(loader.received.count(">stationreset"), 2);
    // The line with blanks is shown as typed and still reaches its radio.
    QVERIFY(loader.received.contains("Connecting to   " + At(second) + "   ..."));
    // Neither reset leaves the run waiting out a countdown.
    QCOMPARE(loader.received.count("Radio Timeout"), 0);
}

// A plain listener plays the proxy, so the test sees the exact bytes the controller sends it.
void TestLoaderController::ProxyCarriesTheRadioSession()
{
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    Loader loader;
    loader.controller.MutableInputs().proxyServer = QStringLiteral("127.0.0.1");
    loader.controller.MutableInputs().proxyPort = QString::number(proxy.serverPort());
    // One connection carries the proxy or a radio: not the proxy while a radio's session is open.
    loader.controller.MutableInputs().server = At(proxy.serverPort());
    loader.controller.Connect();
    loader.controller.ProxyConnect();
    QVERIFY(!loader.controller.Flags().proxyConnected);
    QVERIFY(loader.controller.Flags().telnetOpen);
    // That radio connection is taken from the listener and dropped so it does not pass for the
    // proxy's later.
    QTRY_VERIFY(proxy.hasPendingConnections());
    delete proxy.nextPendingConnection();
    loader.controller.Disconnect();

    // With no radio session open, the proxy connects and the flag is set at once.
    loader.controller.ProxyConnect();
    QVERIFY(loader.controller.Flags().proxyConnected);
    QTRY_VERIFY(proxy.hasPendingConnections());
    // Owned here so the socket is closed when the test ends.
    std::unique_ptr<QTcpSocket> peer(proxy.nextPendingConnection());

    // No port given, so the default 23 is left out of the command sent through the proxy.
    loader.controller.MutableInputs().server = QStringLiteral("192.168.205.9");
    loader.controller.Connect();
    QByteArray seen;
    // Reads pile up each poll until the line break arrives, since the bytes may come in pieces.
    QTRY_VERIFY((seen += peer->readAll()).contains("\r\n"));
    QCOMPARE(seen, QByteArray("telnet 192.168.205.9\r\n"));
    // The session now waits for the radio's login prompt, which the peer sends next.
    QCOMPARE(loader.controller.Session().State(), CliState::LoggingIn);

    // Plays the radio's login prompt; the controller answers with the user name set in Loader.
    peer->write("Login: ");
    QTRY_VERIFY((seen += peer->readAll()).endsWith("Admin\r\n"));
    seen.clear();
    loader.controller.Disconnect();
    // Eight bytes are expected, the last a zero byte, so the length is given explicitly or the
    // literal would stop there.
    QTRY_COMPARE((seen += peer->readAll()), QByteArray("quit\r\n\x03\x00", 8));
    // Ending the radio session leaves the proxy link itself up.
    QVERIFY(loader.controller.Flags().proxyConnected);
    QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
    // The proxy's own words are shown again, although the radio's login never finished.
    peer->write("proxy> ");
    QTRY_VERIFY(loader.received.endsWith("proxy> "));

    // Disconnect From Proxy during a radio's session through it ends that session too.
    loader.controller.Connect();
    // A radio session through the proxy is open again.
    QVERIFY(loader.controller.Flags().telnetOpen);
    // Ending the proxy takes the radio session with it, synchronously for both flags.
    loader.controller.ProxyDisconnect();
    QVERIFY(!loader.controller.Flags().proxyConnected);
    QVERIFY(!loader.controller.Flags().telnetOpen);
    QCOMPARE(loader.caption, "Orbex Loader - Not Connected");
    // The close reaches the peer only through the event loop.
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
}

void TestLoaderController::LedSequenceEndsWithItsSession()
{
    // A radio as plain as a socket: what reaches it is all that matters here.
    QTcpServer radio;
    QVERIFY(radio.listen(QHostAddress::LocalHost));
    Loader loader;
    // 20 ms per LED step, so the rest of the sequence runs well inside the later 300 ms wait.
    loader.controller.SetLedTickMs(20);
    loader.controller.MutableInputs().server = At(radio.serverPort());
    loader.controller.Connect();
    QTRY_VERIFY(radio.hasPendingConnections());
    std::unique_ptr<QTcpSocket> first(radio.nextPendingConnection());
    loader.controller.FlashLeds();
    QByteArray seen;
    // At least the green step has reached the radio before the session is ended mid-sequence.
    QTRY_VERIFY((seen += first->readAll()).contains("led.test green\r\n"));
    loader.controller.Disconnect();

    // The next radio's session gets none of the rest of the sequence (its login would take it for a name).
    loader.controller.Connect();
    QTRY_VERIFY(radio.hasPendingConnections());
    std::unique_ptr<QTcpSocket> second(radio.nextPendingConnection());
    // Ten ticks of 20 ms are 200 ms, so 300 ms leaves room for any step that might still be sent.
    QTest::qWait(300); // well past the ten ticks the sequence had left
    // Not one byte reached the second session.
    QCOMPARE(second->readAll(), QByteArray());
}

// A full test application with an event loop, which the sockets and timers above need.
QTEST_MAIN(TestLoaderController)
#include "tst_loadercontroller.moc"
