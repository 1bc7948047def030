/*
 * Starts simulated radios through SimulatedRadios on unused loopback ports and drives them over
 * TCP with a small telnet client, checking the exact texts they send. The tests cover login
 * prompts, echoes and refusals, command replies, variants chosen by options such as --caps or
 * --chunks, per-radio state from a config file, and package checksum reports. A final test checks
 * that the standalone executable refuses bad command lines. Each test starts its own radio,
 * connects a Client and usually logs in first. Client keeps every received byte in one growing
 * buffer, so a command's reply is found from the buffer's size taken just before the command was
 * sent.
 */
#include "support/SimulatedRadios.h"
#include "support/UnusedPorts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Password that Client::Login sends when none is given, and that tests use for a radio still on
// its starting password; the login test also checks that it never appears in the received text.
const QByteArray kFactory = "TZSBDFTBHIPQK";

// A telnet client as plain as the loader's: it collects everything and waits for a text.
class Client
{
public:
    // Blocks for up to 5 seconds and returns false if no connection was made, which each test
    // turns into a failure.
    bool Connect(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    // Waits until the collected text holds marker (letter case ignored); returns what was collected.
    QByteArray WaitFor(const QByteArray& marker, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        // The whole collected text is searched, so the call returns at once if an earlier reply
        // already holds the marker. On a timeout the caller gets the text so far and must check
        // it.
        while (!m_text.toLower().contains(marker.toLower()) && timer.elapsed() < timeoutMs) {
            // The loop only gives up early when no data is buffered, none came within 50 ms and
            // the socket is no longer connected. A peer that is connected but quiet keeps the loop
            // going until the timeout.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(50) &&
                m_socket.state() != QAbstractSocket::ConnectedState) {
                break;
            }
            const QByteArray piece = m_socket.readAll();
            // Each non-empty read is also kept as its own piece, which lets the --chunks test
            // count how many reads one reply took.
            if (!piece.isEmpty()) {
                m_pieces.append(piece);
                m_text += piece;
            }
        }
        return m_text;
    }
    // Appends CRLF and flushes at once so the radio sees each line without waiting for the event
    // loop; the comma joins the two calls.
    void Send(const QByteArray& line) { m_socket.write(line + "\r\n"), m_socket.flush(); }
    // Logs in and waits for the prompt after "200 Login successful".
    bool Login(const QByteArray& password = kFactory)
    {
        WaitFor("Login:");
        Send("Admin");
        WaitFor("Password:");
        Send(password);
        // Success needs "200 Login successful" directly followed by the prompt, compared in lower
        // case so a --caps radio passes too. After a refusal, the wait for this marker runs its
        // full five seconds and then returns false.
        return WaitFor("successful\r\n>").toLower().contains("200 login successful\r\n>");
    }
    // Sends a command and returns the text from its echo to the prompt after it.
    QByteArray Command(const QByteArray& line)
    {
        // Marks where this command's reply starts, which excludes the prompt already received; the
        // reply therefore begins with the radio's echo of the line.
        const qsizetype from = m_text.size();
        Send(line);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            const QByteArray reply = m_text.mid(from);
            // A reply counts as complete once it ends with the prompt and is longer than the line
            // plus CRLF. The length test stops a command that itself ends in '>' from counting as
            // answered when only its echo has come. For example, "save" needs more than 6 bytes,
            // and its full reply is 29.
            if (reply.size() > line.size() + 2 && reply.endsWith('>')) {
                return reply;
            }
            // Returns what arrived if the socket has closed, as after quit or stationreset. While
            // the socket stays connected, it keeps waiting until the 5 seconds are up.
            if (!m_socket.waitForReadyRead(50) && m_socket.state() != QAbstractSocket::ConnectedState) {
                return m_text.mid(from);
            }
            const QByteArray piece = m_socket.readAll();
            m_pieces.append(piece);
            m_text += piece;
        }
        return m_text.mid(from);
    }
    // Reads while waiting for the peer to close, so a farewell line sent just before closing still
    // lands in Text(); these reads are not recorded as pieces.
    bool WaitClosed(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
            m_socket.waitForReadyRead(50);
            m_text += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }
    QTcpSocket& Socket() { return m_socket; }
    QByteArray Text() const { return m_text; }
    QList<QByteArray> Pieces() const { return m_pieces; }

private:
    QTcpSocket m_socket;
    QByteArray m_text;
    QList<QByteArray> m_pieces;
};

QStringList Listen(quint16 port)
{
    // Every test radio listens on the loopback address at the given port.
    return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)};
}

} // namespace

class TestSimRadio : public QObject
{
    Q_OBJECT
private slots:
    void login_promptsEchoAndFailures();
    void commands_answerWithTheTextsTheLoaderMatches_data();
    void commands_answerWithTheTextsTheLoaderMatches();
    void caps_chunks_answerTheSameTextDifferently();
    void silent_and_closeInLogin_neverLogIn();
    void telnetOptions_comeFirstAndTheClientsAreIgnored();
    void twoRadios_fromOneConfigFile_keepTheirOwnState();
    void packageCheck_namesMissingAndDamagedFiles();
    void badArguments_areRefused();
};

void TestSimRadio::login_promptsEchoAndFailures()
{
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radio;
    QVERIFY(radio.Start(Listen(port)));

    Client good;
    QVERIFY(good.Connect(port));
    QVERIFY(good.Login());
    // The password is never echoed; the user name is.
    QVERIFY(good.Text().contains("Admin\r\n"));
    QVERIFY(!good.Text().contains(kFactory));
    // Each command is echoed after the prompt, then answered, then the prompt again.
    const QByteArray reply = good.Command("save");
    QCOMPARE(reply, QByteArray("save\r\n200 parameters saved\r\n>"));
    QVERIFY(good.Text().endsWith(">save\r\n200 parameters saved\r\n>"));
    // A line over 4096 bytes is answered "500-" and dropped whole, even where it starts as a command; the
    // next line is taken as usual.
    const qsizetype before = good.Text().size();
    // Putting 5000 blanks between "save" and "x" takes the line well past 4096 bytes. The expected
    // text after it holds neither an echo nor a save answer.
    good.Send("save" + QByteArray(5000, ' ') + "x");
    good.WaitFor("500-Command line too long\r\n>");
    QCOMPARE(good.Text().mid(before), QByteArray("500-Command line too long\r\n>"));
    QCOMPARE(good.Command("led.test red"), QByteArray("led.test red\r\n200 LED test set\r\n>"));
    // An empty line gets the prompt again; quit says goodbye and closes.
    QCOMPARE(good.Command(""), QByteArray("\r\n>"));
    good.Send("quit");
    QVERIFY(good.WaitClosed());
    QVERIFY(good.Text().endsWith("quit\r\n200 Goodbye\r\n"));

    // A wrong password is refused with the login prompt again; the third refusal closes.
    Client bad;
    QVERIFY(bad.Connect(port));
    // Because WaitFor searches all the text collected so far, only the first round really waits
    // for prompts; later rounds send their lines at once. The count of three refusals afterwards
    // shows each attempt was answered.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bad.WaitFor("Login:");
        bad.Send("Admin");
        bad.WaitFor("Password:");
        bad.Send("wrong");
        bad.WaitFor("500-Login incorrect");
    }
    QVERIFY(bad.WaitClosed());
    QCOMPARE(bad.Text().count("500-Login incorrect"), 3);
    QVERIFY(!bad.Text().contains("successful"));

    // stationreset answers, then the radio goes away as it restarts.
    Client reset;
    QVERIFY(reset.Connect(port));
    QVERIFY(reset.Login());
    reset.Send("stationreset");
    QVERIFY(reset.WaitClosed());
    // Only the start of the answer to stationreset is checked, up to "200 ".
    QVERIFY(reset.Text().contains(">stationreset\r\n200 "));
}

void TestSimRadio::commands_answerWithTheTextsTheLoaderMatches_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArrayList>("expected"); // in the text of the last command, in this order

    const QString rfIp = QStringLiteral("--rf-ip"), ethIp = QStringLiteral("--eth-ip");
    // Fixed Ethernet and RF addresses and an Ethernet MAC, shared by the rows that check address
    // output.
    const QStringList addresses = {ethIp,
                                   QStringLiteral("192.168.205.7"),
                                   rfIp,
                                   QStringLiteral("10.1.2.3"),
                                   QStringLiteral("--eth-mac"),
                                   QStringLiteral("00:0F:A5:12:34:56")};
    QTest::newRow("ipconfig short, with RF") << addresses << QByteArrayList{"ipconfig"}
                                             << QByteArrayList{"200-Ethernet Interface 1\r\n",
                                                               "IP Address.......: 192.168.205.7\r\n",
                                                               "MAC Address......: 00:0F:A5:12:34:56\r\n",
                                                               "200-RF Interface\r\n",
                                                               "IP Address.......: 10.1.2.3\r\n",
                                                               "MAC Address......: 0A010203\r\n",
                                                               ">"};
    // The labels are 17 characters wide by default (for example "IP Address" plus 7 dots) and 20
    // wide with --long-labels (plus 10 dots).
    QTest::newRow("ipconfig long, with RF")
        << addresses + QStringList{QStringLiteral("--long-labels")} << QByteArrayList{"ipconfig"}
        << QByteArrayList{"IP Address..........: 192.168.205.7\r\n",
                          "MAC Address.........: 00:0F:A5:12:34:56", "200-RF Interface",
                          "IP Address..........: 10.1.2.3\r\n", "MAC Address.........: 0A010203"};
    // --mixed-labels gives the IP line the short label and the MAC line the long one. The row only
    // checks that a "200 " follows them.
    QTest::newRow("ipconfig mixed, no RF")
        << addresses + QStringList{QStringLiteral("--mixed-labels"), QStringLiteral("--no-rf")}
        << QByteArrayList{"ipconfig"}
        << QByteArrayList{"IP Address.......: 192.168.205.7\r\n", "MAC Address.........: 00:0F:A5:12:34:56",
                          "200 "};
    // Only the reply to the last get is checked, so the earlier gets only must not disturb it. The
    // decimal value 167838211 is 10×16777216 + 1×65536 + 2×256 + 3, which is 0x0A010203 from
    // 10.1.2.3.
    QTest::newRow("gets the fleet list reads")
        << addresses + QStringList{QStringLiteral("--name"), QStringLiteral("Pump 4"),
                                   QStringLiteral("--catalog"), QStringLiteral("ORX-1")}
        << QByteArrayList{"get ip.eth.1.mac", "get id.stationname", "get id.catalogNumber",
                          "get ip.eth.1.addr", "get ip.rf.mac"}
        << QByteArrayList{"get ip.rf.mac\r\n", "200-ip.rf.mac= 167838211 (0x0A010203)\r\n", "200 "};
    // The key is asked for in lower case, but the reply spells it id.stationName and quotes the
    // value after one blank.
    QTest::newRow("station name, quoted after a blank")
        << QStringList{QStringLiteral("--name"), QStringLiteral("Pump 4")}
        << QByteArrayList{"get id.stationname"} << QByteArrayList{"200-id.stationName= \"Pump 4\"\r\n"};
    QTest::newRow("Ethernet address up to the bracket")
        << addresses << QByteArrayList{"get ip.eth.1.addr"}
        << QByteArrayList{"200-ip.eth.1.addr= 192.168.205.7 ["};
    QTest::newRow("unknown get") << QStringList{} << QByteArrayList{"get no.such.key"}
                                 << QByteArrayList{"500-"};
    // A value set in quotes comes back in quotes from the next get.
    QTest::newRow("set then get") << QStringList{}
                                  << QByteArrayList{"set id.stationName=\"Tank 2\"", "get id.stationName"}
                                  << QByteArrayList{"200-id.stationName= \"Tank 2\""};
    // Neighbor_Print_Complete is sent as a command of its own; being unknown, it is echoed and
    // refused with 500-.
    QTest::newRow("neighbour list, bridge")
        << QStringList{QStringLiteral("--neighbor"), QStringLiteral("10.0.0.3/127.0.0.3"),
                       QStringLiteral("--neighbor"), QStringLiteral("10.0.0.4/127.0.0.4")}
        << QByteArrayList{"\\neighbor print", "Neighbor_Print_Complete"}
        << QByteArrayList{"Neighbor_Print_Complete\r\n500-"};
    // Each --neighbor value is an RF address and an Ethernet address split at '/'. The bridge
    // entries must come in the order given, with the blanks shown.
    QTest::newRow("neighbour entries, bridge")
        << QStringList{QStringLiteral("--neighbor"), QStringLiteral("10.0.0.3/127.0.0.3"),
                       QStringLiteral("--neighbor"), QStringLiteral("10.0.0.4/127.0.0.4")}
        << QByteArrayList{"\\neighbor print"}
        << QByteArrayList{"RF/Ethernet Addr: 10.0.0.3 /   127.0.0.3 /\r\n",
                          "RF/Ethernet Addr: 10.0.0.4 /   127.0.0.4 /\r\n", "200 "};
    // In router mode the loader reads the head radio's next hop, three characters after "next_hop:", up to
    // the prompt: the last entry's next hop is the last text before it.
    QTest::newRow("neighbour entries, router")
        << QStringList{QStringLiteral("--router"), QStringLiteral("--neighbor"),
                       QStringLiteral("10.0.0.3/127.0.0.3/0A000005"), QStringLiteral("--neighbor"),
                       QStringLiteral("10.0.0.2/127.0.0.2")}
        << QByteArrayList{"neighbor print"}
        << QByteArrayList{"neighbor print\r\n", "200-[001] RF/Ethernet Addr: 10.0.0.3",
                          "next_hop: 0x0A000005", "127.0.0.2", "next_hop: 0x0A000002\r\n>"};
    // After neighbor clear, print shows only the heading line before the final "200 ".
    QTest::newRow("neighbour clear") << QStringList{QStringLiteral("--neighbor"),
                                                    QStringLiteral("1.1.1.1/2.2.2.2")}
                                     << QByteArrayList{"neighbor clear", "neighbor print"}
                                     << QByteArrayList{"200-Neighbor table\r\n200 "};
    // green here and red in the login test are answered with 200; blue is refused.
    QTest::newRow("led.test") << QStringList{} << QByteArrayList{"led.test green"} << QByteArrayList{"200 "};
    QTest::newRow("led.test, no colour")
        << QStringList{} << QByteArrayList{"led.test blue"} << QByteArrayList{"500-"};
    QTest::newRow("anything else") << QStringList{} << QByteArrayList{"Execute All: Radio Done"}
                                   << QByteArrayList{"Execute All: Radio Done\r\n500-"};
    // After a logout, a login with a wrong password must answer "login failed".
    QTest::newRow("security login refused")
        << QStringList{} << QByteArrayList{"hvpsec.logout", "hvpsec.login nope"}
        << QByteArrayList{"login failed"};
    // The key is given once as a quoted 16-character text and once as 0x followed by 32 hex digits
    // in mixed case, with strength 128, then saved before the note.
    QTest::newRow("security setup accepted")
        << QStringList{}
        << QByteArrayList{"hvpsec.login " + kFactory,
                          "hvpsec.login.set Abcdef12",
                          "hvpsec.strength.set 128",
                          "hvpsec.key.set \"0123456789 bcdef\"",
                          "hvpsec.key.set 0x0123456789abcdef0123456789ABCDEF",
                          "save",
                          "flr.note HVP Security Setup Complete"}
        << QByteArrayList{"HVP Security Setup Complete"};
    // Sends a short new password, strength 100 and an 8-character key. The reply to the key must
    // name the master key length.
    QTest::newRow("security setup refused")
        << QStringList{}
        << QByteArrayList{"hvpsec.login " + kFactory, "hvpsec.login.set short", "hvpsec.strength.set 100",
                          "hvpsec.key.set tooshort"}
        << QByteArrayList{"500-Master key length"};
    // Without hvpsec.login first, setting a key is refused with 500-.
    QTest::newRow("security without login")
        << QStringList{} << QByteArrayList{"hvpsec.key.set 0123456789abcdef"} << QByteArrayList{"500-"};
    QTest::newRow("checkpoint export") << QStringList{}
                                       << QByteArrayList{"set userconfig.description=\"00:0F:A5:00:00:01\"",
                                                         "reg.export -o 0x80000000 * \"UserCfg_1.drp\""}
                                       << QByteArrayList{"200 exported", "parameters", "\r\n>"};
    // The export saves the name Exported and a set then changes it. Importing the same file must
    // bring the exported name back for the final get; the file name holds a blank inside its
    // quotes.
    QTest::newRow("checkpoint import of what was exported")
        << QStringList{}
        << QByteArrayList{"set id.stationName=Exported", "reg.export -o 0x80000000 * \"a b.drp\"",
                          "set id.stationName=Changed", "reg.import * \"a b.drp\"", "get id.stationName"}
        << QByteArrayList{"\"Exported\""};
    QTest::newRow("import of an unknown file")
        << QStringList{} << QByteArrayList{"reg.import * \"none.drp\""} << QByteArrayList{"500-"};
    // A checkpoint name with a ../ path part is refused with 500-.
    QTest::newRow("checkpoint name with a path")
        << QStringList{} << QByteArrayList{"reg.export -o 0x80000000 * \"../x.drp\""}
        << QByteArrayList{"500-"};
}

void TestSimRadio::commands_answerWithTheTextsTheLoaderMatches()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, expected);
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radio;
    QVERIFY(radio.Start(Listen(port) + options));
    Client client;
    QVERIFY(client.Connect(port));
    QVERIFY(client.Login());
    QByteArray reply;
    // Only the last command's reply is kept; the earlier commands only set up the radio's state.
    for (const QByteArray& command : commands) {
        reply = client.Command(command);
    }
    // Each expected text must be found after the end of the previous match, so the list also fixes
    // their order. A miss logs the whole reply, then fails with the missing text as the message.
    qsizetype at = 0;
    for (const QByteArray& text : expected) {
        const qsizetype found = reply.indexOf(text, at);
        if (found < 0) {
            qWarning() << "reply:" << reply;
        }
        QVERIFY2(found >= 0, text.constData());
        at = found + text.size();
    }
}

void TestSimRadio::caps_chunks_answerTheSameTextDifferently()
{
    const quint16 plainPort = UnusedTcpPort();
    SimulatedRadios plainRadio;
    QVERIFY(plainRadio.Start(Listen(plainPort)));
    Client plain;
    QVERIFY(plain.Connect(plainPort));
    QVERIFY(plain.Login());
    // The plain radio's ipconfig reply is the reference that both variants are compared with.
    const QByteArray expected = plain.Command("ipconfig");
    QVERIFY(expected.contains("200-Ethernet Interface 1"));

    // Capitals: the same words, every letter upper case.
    const quint16 capsPort = UnusedTcpPort();
    SimulatedRadios capsRadio;
    QVERIFY(capsRadio.Start(Listen(capsPort) + QStringList{QStringLiteral("--caps")}));
    Client caps;
    QVERIFY(caps.Connect(capsPort));
    // With --caps even the login prompt is in capitals and followed by a blank. Login still works
    // because its markers ignore letter case.
    QVERIFY(caps.WaitFor("LOGIN:").contains("LOGIN: "));
    QVERIFY(caps.Login());
    QVERIFY(caps.Text().contains("200 LOGIN SUCCESSFUL\r\n>"));
    // The whole reply equals the plain one upper-cased, so even the echo of the lower-case command
    // comes back in capitals.
    QCOMPARE(caps.Command("ipconfig"), expected.toUpper());

    // Pieces: the reply arrives cut up, and whole once put together.
    const quint16 chunkPort = UnusedTcpPort();
    SimulatedRadios chunkRadio;
    QVERIFY(chunkRadio.Start(Listen(chunkPort) + QStringList{QStringLiteral("--chunks")}));
    Client chunks;
    QVERIFY(chunks.Connect(chunkPort));
    QVERIFY(chunks.Login());
    // Pieces counts separate reads. More than five new ones for a single reply shows it was cut
    // up, while the joined text must still equal the plain reply.
    const qsizetype before = chunks.Pieces().size();
    QCOMPARE(chunks.Command("ipconfig"), expected);
    QVERIFY2(chunks.Pieces().size() - before > 5, "the reply came in too few pieces");
}

void TestSimRadio::silent_and_closeInLogin_neverLogIn()
{
    const quint16 silentPort = UnusedTcpPort();
    SimulatedRadios silentRadio;
    QVERIFY(silentRadio.Start(Listen(silentPort) + QStringList{QStringLiteral("--silent")}));
    Client silent;
    QVERIFY(silent.Connect(silentPort));
    // The login lines and a command are sent without waiting for any prompt. A silent radio must
    // send nothing within half a second, yet keep the connection open.
    silent.Send("Admin");
    silent.Send(kFactory);
    silent.Send("ipconfig");
    silent.WaitFor("Login:", 500);
    QCOMPARE(silent.Text(), QByteArray());
    QCOMPARE(silent.Socket().state(), QAbstractSocket::ConnectedState);

    const quint16 closingPort = UnusedTcpPort();
    SimulatedRadios closingRadio;
    QVERIFY(closingRadio.Start(Listen(closingPort) + QStringList{QStringLiteral("--close-in-login")}));
    Client closing;
    QVERIFY(closing.Connect(closingPort));
    closing.WaitFor("Login:");
    closing.Send("Admin");
    QVERIFY(closing.WaitClosed());
    QVERIFY(closing.Text().contains("Login: "));
    QVERIFY(!closing.Text().contains("Password:"));
    // After the user name, this radio sends only the start of the password prompt and then closes.
    QVERIFY(closing.Text().endsWith("Passw"));
}

void TestSimRadio::telnetOptions_comeFirstAndTheClientsAreIgnored()
{
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radio;
    QVERIFY(radio.Start(Listen(port) + QStringList{QStringLiteral("--telnet-options")}));
    Client client;
    QVERIFY(client.Connect(port));
    const QByteArray greeting = client.WaitFor("Login:");
    QVERIFY(greeting.size() >= 3);
    // Telnet negotiation must come first: IAC (255) followed by one of WILL, WONT, DO or DONT (251
    // to 254).
    QCOMPARE(quint8(greeting[0]), quint8(255));
    QVERIFY(quint8(greeting[1]) >= 251 && quint8(greeting[1]) <= 254);
    QVERIFY(!greeting.mid(greeting.lastIndexOf('\xff')).contains("Login:") ||
            greeting.indexOf("Login:") > greeting.lastIndexOf('\xff'));

    // A client's refusals and a subnegotiation, split in the middle of the sequences, are not part of the
    // user name.
    client.Socket().write(QByteArray("\xff\xfc", 2));
    client.Socket().flush();
    QTest::qWait(30);
    // The rest of the split IAC WONT arrives after 30 ms, together with IAC DONT, a subnegotiation
    // and the first letters of the user name. The length 17 is needed because the bytes hold a
    // zero, and the literal is split before "Ad" because A is a hex digit that would join the \xf0
    // escape.
    client.Socket().write(QByteArray("\x01\xff\xfe\x18\xff\xfa\x18\x00xterm\xff\xf0"
                                     "Ad",
                                     17));
    client.Socket().write("min\r\n");
    // The echo must be the plain user name, with none of the option bytes and no break where the
    // name was split.
    QVERIFY(client.WaitFor("Password:").contains("Login: Admin\r\nPassword: "));
    client.Send(kFactory);
    QVERIFY(client.WaitFor("successful").contains("200 Login successful"));
}

void TestSimRadio::twoRadios_fromOneConfigFile_keepTheirOwnState()
{
    QTemporaryDir dir;
    const quint16 first = UnusedTcpPort();
    const quint16 second = UnusedTcpPort();
    QVERIFY(first != second);
    QFile config(dir.filePath(QStringLiteral("radios.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // One line per radio, an address followed by its options. A comment line and a blank line sit
    // between them, and a quoted name holds a blank.
    config.write(QStringLiteral("# two radios\n127.0.0.1:%1 --name \"North Hill\"\n\n127.0.0.1:%2 --caps\n")
                     .arg(first)
                     .arg(second)
                     .toLatin1());
    config.close();
    SimulatedRadios radios;
    QVERIFY(radios.Start({QStringLiteral("--config"), config.fileName()}));

    Client north;
    QVERIFY(north.Connect(first));
    QVERIFY(north.Login());
    QVERIFY(north.Command("get id.stationName").contains("= \"North Hill\""));
    // _password takes the current password and then the new one; the change must reach only the
    // first radio.
    QVERIFY(north.Command("_password " + kFactory + " Changed123").contains("200 "));

    Client other;
    QVERIFY(other.Connect(second));
    QVERIFY(other.Login()); // still the factory password
    const QByteArray name = other.Command("get id.stationName");
    QVERIFY2(name.contains("= \"RADIO-2\""), name.constData()); // its own name, in its own capitals

    // The first radio keeps its new password for the next connection.
    Client again;
    QVERIFY(again.Connect(first));
    // The first attempt fails after its five-second wait. Because one refusal does not close the
    // connection (three do, as the login test shows), the same client can then log in with the new
    // password.
    QVERIFY(!again.Login(kFactory));
    QVERIFY(again.Login("Changed123"));
}

void TestSimRadio::packageCheck_namesMissingAndDamagedFiles()
{
    QTemporaryDir files;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    auto md5 = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    };
    // distrib.pkg lists three files, and distrib.md5 holds one MD5 sum per file. bad.bin's content
    // differs from its sum and gone.bin is never written, so the check sees one damaged file, one
    // missing file and one good file.
    write(QStringLiteral("distrib.pkg"), "good.bin\nbad.bin\ngone.bin\n");
    write(QStringLiteral("good.bin"), "good");
    write(QStringLiteral("bad.bin"), "damaged");
    write(QStringLiteral("distrib.md5"),
          md5("good") + "  good.bin\n" + md5("bad") + "  bad.bin\n" + md5("gone") + "  gone.bin\n");
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radio;
    QVERIFY(radio.Start(Listen(port) + QStringList{QStringLiteral("--files"), files.path()}));
    Client client;
    QVERIFY(client.Connect(port));
    QVERIFY(client.Login());
    const QByteArray failed = client.Command("vpkg -e distrib.pkg");
    QVERIFY2(failed.contains("500-Fail bad.bin\r\n") && failed.contains("500-MISSING gone.bin\r\n"),
             failed.constData());
    QVERIFY(failed.contains("Checksum error") && failed.contains("Missing file"));
    // Files that pass are not named in the report.
    QVERIFY(!failed.contains("good.bin"));

    // Giving bad.bin the content its sum was made from and creating gone.bin makes the same
    // package valid on the next check, with no restart.
    write(QStringLiteral("bad.bin"), "bad");
    write(QStringLiteral("gone.bin"), "gone");
    QVERIFY(client.Command("vpkg -e distrib.pkg").contains("Package distrib.pkg is valid\r\n>"));
}

void TestSimRadio::badArguments_areRefused()
{
    // The cases are: no arguments, an address without a port, a non-numeric --delay, an unknown
    // option, and a config file that does not exist.
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:2323"), QStringLiteral("--delay"),
         QStringLiteral("soon")},
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:2323"), QStringLiteral("--bogus")},
        {QStringLiteral("--config"), QStringLiteral("/nonexistent/radios.conf")},
    };
    for (const QStringList& arguments : cases) {
        QProcess process;
        // Runs the executable itself so its exit code and standard error can be checked. Each case
        // must end within 10 seconds, exit non-zero and begin its message with the program's
        // prefix.
        process.start(QStringLiteral(OTF_SIMRADIO_FILE), arguments);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(process.exitCode() != 0, qPrintable(arguments.join(QLatin1Char(' '))));
        QVERIFY(process.readAllStandardError().startsWith("orbex-simradio: "));
    }
}

// Runs the tests under a QCoreApplication; no widgets are needed.
QTEST_GUILESS_MAIN(TestSimRadio)
#include "tst_simradio.moc"
