// The terminal window on real loopback sockets (TCP and UDP terminals) and on the scriptable serial device
// (serial terminals): loading, sending, receiving, automation, the DMP and S-Record tests and the local link.
#include "comm/DmpCodec.h"
#include "comm/SRecordCodec.h"
#include "comm/SocketSetupWork.h"
#include "comm/classComm.h"
#include "core/HexConversions.h"
#include "platform/LocalLinkHub.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "support/FakeSerialDevice.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"
#include "terminal/formHexText.h"
#include "widgets/NumericField.h"
#include "widgets/TerminalTextBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

namespace {

// Upper bound for each wait on sockets and the window. The QTRY macros and qWaitFor return as soon
// as their condition holds, so this only costs time when a test fails.
constexpr int WaitMs = 20000;
const QString Loopback = QStringLiteral("127.0.0.1");
// The section name passed to Restore; it must match the "[Terminal]" header that OpenTerminal
// writes.
const QString Section = QStringLiteral("Terminal");

// Two port objects with real sockets and a scriptable serial device each; the sockets are declared first so
// that they outlive the port objects.
struct Rig
{
    // The prompter is passed to both port objects at construction, so it is declared above them.
    RecordingPrompter prompter;
    QtStreamSocket tcp;
    QtDatagramSocket udp;
    QtStreamSocket tcp2;
    QtDatagramSocket udp2;
    // Each port object gets its own device and sockets, so what the secondary does never shows up
    // in device.written or tcp.
    FakeSerialDevice device;
    FakeSerialDevice device2;
    classComm primary{prompter};
    classComm secondary{prompter};

    Rig()
    {
        primary.InitCommCtrl(&device, 1, 1, nullptr);
        primary.InitTcpCtrl(&tcp);
        primary.InitUdpCtrl(&udp);
        secondary.InitCommCtrl(&device2, 2, 2, nullptr);
        secondary.InitTcpCtrl(&tcp2);
        secondary.InitUdpCtrl(&udp2);
    }
};

// Only DebugTestMode is chosen. The tests use debug mode for the F12 fill and for the local-link
// box.
ModeFlags Flags(bool debugTest = false)
{
    ModeFlags flags;
    flags.DebugTestMode = debugTest;
    return flags;
}

// A window of the given number whose address fields come from a settings section, shown (loaded).
std::unique_ptr<formHexText> OpenTerminal(Rig& rig, int windowNumber, const ModeFlags& flags,
                                          qint32 localPort = 0, qint32 remotePort = 0,
                                          LocalLinkHub* hub = nullptr)
{
    auto form = std::make_unique<formHexText>(windowNumber, rig.primary, rig.secondary, flags, hub);
    // Settings are written only when a port is given; without them the window keeps its own
    // defaults, as the serial terminals here do.
    if (localPort || remotePort) {
        // The directory and its file are removed when this block ends, so Restore has to read them
        // inside it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // CRLF line ends and Latin-1, as the window's own Save writes them (see
            // settings_networkKeysOnlyForNetworkTerminals). If the file cannot be opened, Restore
            // still runs on a missing file.
            file.write(QStringLiteral(
                           "[Terminal]\r\nLocal Port=%1\r\nRemote Address=127.0.0.1\r\nRemote Port=%2\r\n")
                           .arg(localPort)
                           .arg(remotePort)
                           .toLatin1());
            file.close();
        }
        form->Restore(path, Section);
    }
    // Showing is what loads the window: it opens the port and registers with it, which
    // closedWhileAHandlerWaits relies on.
    form->show();
    return form;
}

template <typename T> T* Child(QWidget& form, const char* name)
{
    // Null when no child has that object name; callers use the result directly, so a renamed
    // control fails the test at once.
    return form.findChild<T*>(QString::fromLatin1(name));
}

QString RxText(formHexText& form)
{
    // Arrivals may wait in the window before they are appended, so they are flushed first or the
    // text would lag.
    form.FlushReceived();
    return Child<TerminalTextBox>(form, "textRxedData")->Text();
}

QString TxLog(formHexText& form)
{
    return Child<TerminalTextBox>(form, "textTxedData")->Text();
}

void TypeLine(formHexText& form, const QString& text)
{
    // Sets the whole text without key events, so nothing is sent until PressEnter or SendTxData.
    auto* line = Child<QLineEdit>(form, "textTxData");
    line->clear();
    line->setText(text);
}

void PressEnter(formHexText& form)
{
    // Goes through the line's own Enter handling rather than calling SendTxData.
    QTest::keyClick(Child<QLineEdit>(form, "textTxData"), Qt::Key_Return);
}

// Whether the port object would still deliver anything to the window.
bool RegisteredAnywhere(const classComm& port, const CommObserver* window)
{
    // Walks every CommEvent value from 0 to CommEventCount - 1, casting each int to the enum.
    for (int kind = 0; kind < CommEventCount; ++kind) {
        if (port.Observers().Contains(static_cast<CommEvent>(kind), window))
            return true;
    }
    return false;
}

// Appends datagrams in arrival order until count have been read or WaitMs passes. On a timeout it
// returns what did arrive, so the caller's compare shows the shortfall. senderPort ends up with
// the port of the last datagram read.
QByteArray ReceiveDatagrams(QUdpSocket& peer, int count, quint16* senderPort = nullptr)
{
    QByteArray all;
    int got = 0;
    (void)QTest::qWaitFor(
        [&] {
            // Drains every pending datagram on each poll, so more than count can be returned.
            while (peer.hasPendingDatagrams()) {
                // Sized to the pending datagram so that each one is read whole.
                QByteArray datagram(static_cast<int>(peer.pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 port = 0;
                peer.readDatagram(datagram.data(), datagram.size(), &from, &port);
                if (senderPort)
                    *senderPort = port;
                all += datagram;
                ++got;
            }
            return got >= count;
        },
        WaitMs);
    return all;
}

// TCP keeps no message bounds, so bytes are gathered across reads until at least count have come;
// extra bytes are kept.
QByteArray ReceiveAtLeast(QTcpSocket& peer, qsizetype count)
{
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            received += peer.readAll();
            return received.size() >= count;
        },
        WaitMs);
    return received;
}

} // namespace

// Each test builds its own Rig and window, so no state carries from one test to the next.
class TestFormHexText : public QObject
{
    Q_OBJECT
private slots:
    void kinds_titlesControlsAndTxLimits_data();
    void kinds_titlesControlsAndTxLimits();
    void tcpHexTerminal_listensReceivesAndSends();
    void tcpAsciiTerminal_connectDropsTheGreetingAndPeerCloseListensAgain();
    void tcpTerminal_disconnectListensOnTheConfiguredPort();
    void primaryOnTcp_settingsAppliedWhileConnected_connectsAgain();
    void primaryOnSerial_switchedToTcpWhileOpen_connects();
    void tcpTerminal_peerThatNeverReadsIsShownNotPrompted();
    void udpAsciiTerminal_answersTheLastSenderWithHeaders();
    void udpHexTerminal_numbersPacketsAndSkipsLinesWithoutDigits();
    void hexEntry_reformatsBackspaceAndTestPattern();
    void receive_pauseBinaryAndHugeChunksStayBounded();
    void automation_expectedAnswerMarkedAndCounted();
    void automation_resendIntervalAndCarrierRepoll();
    void dmpTest_sendsShowsAndExcludesSRecordTest();
    void sRecordTest_sendsAndShowsRecords();
    void localLink_relaysLinesToAnotherInstance();
    void settings_networkKeysOnlyForNetworkTerminals();
    void closedWhileAHandlerWaits_stopsAndLetsGoOfThePort_data();
    void closedWhileAHandlerWaits_stopsAndLetsGoOfThePort();
    void reopened_actsAsItsTickedBoxesShow_data();
    void reopened_actsAsItsTickedBoxesShow();
    void keys_altAndControlReachAcceleratorsAndRxBoxIsReadOnly();
    void serialTerminal_portThatCannotOpenIsReportedOnce();
    void tcpTerminal_failedConnectListensAgain();
};

void TestFormHexText::kinds_titlesControlsAndTxLimits_data()
{
    QTest::addColumn<int>("windowNumber");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("addresses");
    QTest::addColumn<int>("txLimit");
    // Hex limits are 24576 characters, which is 8192 values at three characters each ("XX "); the
    // ASCII terminals allow 16384.
    QTest::newRow("0") << 0 << "Primary ASCII Terminal" << false << 16384;
    QTest::newRow("1") << 1 << "Secondary ASCII Terminal" << false << 16384;
    // Windows 2 and 6, the TCP terminals, are covered by the TCP tests below.
    QTest::newRow("3") << 3 << "UDP Hex Terminal" << true << 24576;
    QTest::newRow("4") << 4 << "Primary Hex Terminal" << false << 24576;
    QTest::newRow("5") << 5 << "Secondary Hex Terminal" << false << 24576;
    QTest::newRow("7") << 7 << "UDP ASCII Terminal" << true << 16384;
}

void TestFormHexText::kinds_titlesControlsAndTxLimits()
{
    QFETCH(int, windowNumber);
    QFETCH(QString, title);
    QFETCH(bool, addresses);
    QFETCH(int, txLimit);
    Rig rig;
    // Every row is given UDP ports; only the UDP rows show the address fields that use them.
    auto form = OpenTerminal(rig, windowNumber, Flags(), UnusedUdpPort(), UnusedUdpPort());
    QVERIFY(form->windowTitle().startsWith(title));
    QCOMPARE(Child<QLineEdit>(*form, "textTxData")->maxLength(), txLimit);
    QCOMPARE(Child<QWidget>(*form, "textRemoteHost")->isVisible(), addresses);
    QCOMPARE(Child<QPushButton>(*form, "buttonSend")->text(), QStringLiteral("&Send"));
    QCOMPARE(Child<QPushButton>(*form, "buttonSend")->toolTip(),
             QStringLiteral("Send the Data from the Above Line"));
    // Whether a window is a text terminal is taken from its title.
    const bool ascii = title.contains(QStringLiteral("ASCII"));
    // Test tools are on by default: the DMP and S-Record tests only in text terminals, no local link
    // without the debug mode.
    QCOMPARE(Child<QCheckBox>(*form, "checkDmpTest")->isVisible(), ascii);
    QCOMPARE(Child<QCheckBox>(*form, "checkSRecordTest")->isVisible(), ascii);
    QVERIFY(Child<QCheckBox>(*form, "checkPacketNumbers")->isVisible());
    QVERIFY(!Child<QCheckBox>(*form, "checkDdeEnable")->isVisible());
    // UDP terminals label the button for setting ports, where the TCP ones show Connect.
    if (windowNumber == 3 || windowNumber == 7)
        QCOMPARE(Child<QPushButton>(*form, "buttonTcpUdp")->text(), QStringLiteral("Set P&orts"));
    // A serial row may report a port that cannot open, but a UDP terminal given free ports must
    // not.
    QVERIFY(rig.prompter.MessageTexts().filter(QStringLiteral("Could Not Open")).isEmpty() || !addresses);
}

void TestFormHexText::tcpHexTerminal_listensReceivesAndSends()
{
    Rig rig;
    const quint16 localPort = UnusedTcpPort();
    // The window listens on localPort; the remote port is only where Connect would go.
    auto form = OpenTerminal(rig, 6, Flags(), localPort, 23);
    QVERIFY(form->windowTitle().startsWith(QStringLiteral("TCP Hex Terminal : ")));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, localPort);
    QVERIFY(peer.waitForConnected(WaitMs));
    auto* button = Child<QPushButton>(*form, "buttonTcpUdp");
    // The accept happens in the event loop, so the label is polled for rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Disc&onnect"), WaitMs);
    // The local port field is locked for as long as a peer is connected.
    QVERIFY(Child<NumericField>(*form, "textLocalPort")->IsLocked());

    peer.write(QByteArray("AB\0\r", 4));
    // One header per sender, then each byte as two hex digits and a space: A=41, B=42, NUL=00,
    // CR=0D. The control bytes are shown as values.
    QTRY_COMPARE_WITH_TIMEOUT(RxText(*form), QStringLiteral("\r\n[127.0.0.1] - \r\n41 42 00 0D "), WaitMs);
    peer.write("\xff");
    // A second arrival from the same sender is appended with no new header.
    QTRY_COMPARE_WITH_TIMEOUT(RxText(*form), QStringLiteral("\r\n[127.0.0.1] - \r\n41 42 00 0D FF "), WaitMs);

    // Typed as a user types: lower case taken up, pairs spaced; Enter sends the values.
    auto* line = Child<QLineEdit>(*form, "textTxData");
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("4142ff"));
    // Lower case is taken up and a space follows each completed pair: "4142ff" becomes "41 42 FF
    // ".
    QCOMPARE(line->text(), QStringLiteral("41 42 FF "));
    QTest::keyClick(line, Qt::Key_Return);
    // Exactly three bytes go out, with no line end, unlike the ASCII send below.
    QCOMPARE(ReceiveAtLeast(peer, 3), QByteArray("AB\xff"));
    // The Tx log starts a new line before each send.
    QCOMPARE(TxLog(*form), QStringLiteral("\r\n41 42 FF "));

    // The peer leaves: the terminal listens again and its fields unlock.
    peer.disconnectFromHost();
    // A peer that closes puts the terminal back to listening on the same port.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("C&onnect"), WaitMs);
    QVERIFY(!Child<NumericField>(*form, "textLocalPort")->IsLocked());
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, localPort);
    QVERIFY(again.waitForConnected(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Disc&onnect"), WaitMs);
}

void TestFormHexText::tcpAsciiTerminal_connectDropsTheGreetingAndPeerCloseListensAgain()
{
    Rig rig;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    auto form = OpenTerminal(rig, 2, Flags(), UnusedTcpPort(), server.serverPort());
    auto* button = Child<QPushButton>(*form, "buttonTcpUdp");
    // The connect completes before click returns: GetTcpConnected is checked with no wait.
    button->click();
    QVERIFY(rig.primary.GetTcpConnected());
    QCOMPARE(button->text(), QStringLiteral("Disc&onnect"));
    // While connected, the title shows " -> host:port" of the remote end.
    QVERIFY(form->windowTitle().contains(QStringLiteral(" -> 127.0.0.1:%1").arg(server.serverPort())));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
    QTcpSocket* peer = server.nextPendingConnection();

    // Within the first second after connecting to a port other than 23, nine characters are dropped.
    peer->write("12345");
    QVERIFY(peer->waitForBytesWritten(WaitMs));
    QTest::qWait(100);
    peer->write("6789hello");
    QTRY_VERIFY_WITH_TIMEOUT(RxText(*form).endsWith(QStringLiteral("hello")), WaitMs);
    // No '9' shows that the drop reached the ninth character and stopped there.
    QVERIFY(!RxText(*form).contains(u'9'));

    TypeLine(*form, QStringLiteral("hi there"));
    PressEnter(*form);
    // A text send appends CRLF: 8 characters plus 2 makes 10 bytes.
    QCOMPARE(ReceiveAtLeast(*peer, 10), QByteArray("hi there\r\n"));
    // The log holds the line without the CRLF that went out.
    QCOMPARE(TxLog(*form), QStringLiteral("\r\nhi there"));

    peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("C&onnect"), WaitMs);
}

// A client's connection has a temporary local port of its own, which the window shows while connected;
// Disconnect goes back to listening on the port the window was set to.
void TestFormHexText::primaryOnTcp_settingsAppliedWhileConnected_connectsAgain()
{
    Rig rig;
    SocketSetupWork socketDialog; // waits for the connection in a nested event loop, as the program does
    rig.primary.SetSocketDialog(&socketDialog);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    // TCP and UDP are both pointed at the peer, with a free local port.
    PortSettings settings = rig.primary.ConfiguredSettings();
    settings.useTcpIpPort = true;
    settings.tcp = settings.udp = {QStringLiteral("127.0.0.1"), peer.serverPort(), UnusedTcpPort()};
    rig.primary.ApplyConfiguredSettings(settings);
    // Opening the Primary ASCII terminal opens the primary port, which connects to peer.
    auto form = OpenTerminal(rig, 0, Flags());
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), WaitMs);
    // Kept open so that the first connection is still up while the port is closed and opened
    // again.
    std::unique_ptr<QTcpSocket> first(peer.nextPendingConnection());
    QVERIFY(rig.primary.GetCommPortOpen());

    // The settings window's OK with the port in use: close, new settings, open again. The window hears of
    // the new settings while the connection is awaited, and must not call it off.
    rig.primary.CloseCommPort();
    rig.primary.ApplyConfiguredSettings(settings);
    // The true argument is passed as the program's own open would pass it; the test requires only
    // that the port reopens and reconnects.
    rig.primary.OpenCommPort(true);
    QVERIFY(rig.primary.GetCommPortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), WaitMs);
    std::unique_ptr<QTcpSocket> second(peer.nextPendingConnection());
    form->findChild<QLineEdit*>(QStringLiteral("textTxData"))->setText(QStringLiteral("again"));
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("textTxData")), Qt::Key_Return);
    QByteArray received;
    // "again\r\n" has to come on the second connection, so the window sends through the reopened
    // port.
    QTRY_VERIFY_WITH_TIMEOUT((received += second->readAll()) == "again\r\n", WaitMs);
    // Neither the reconnect nor the send raised any message box.
    QVERIFY(rig.prompter.prompts.isEmpty());
}

void TestFormHexText::primaryOnSerial_switchedToTcpWhileOpen_connects()
{
    Rig rig;
    SocketSetupWork socketDialog;
    rig.primary.SetSocketDialog(&socketDialog);
    auto form = OpenTerminal(rig, 0, Flags());
    // The window opens the primary on its FakeSerialDevice first.
    QVERIFY(rig.primary.GetCommPortOpen());
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));

    PortSettings settings = rig.primary.ConfiguredSettings();
    settings.useTcpIpPort = true;
    // Only the remote ports change; address and local port keep their defaults.
    settings.tcp.remotePort = settings.udp.remotePort = peer.serverPort();
    rig.primary.CloseCommPort();
    rig.primary.ApplyConfiguredSettings(settings);
    rig.primary.OpenCommPort(true);
    // On failure the message shows the box texts the user would have seen.
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(rig.prompter.MessageTexts().join(u'|')));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), WaitMs);
}

void TestFormHexText::tcpTerminal_disconnectListensOnTheConfiguredPort()
{
    Rig rig;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 localPort = UnusedTcpPort();
    auto form = OpenTerminal(rig, 2, Flags(), localPort, server.serverPort());
    auto* button = Child<QPushButton>(*form, "buttonTcpUdp");
    auto* localField = Child<NumericField>(*form, "textLocalPort");
    button->click();
    QVERIFY(rig.primary.GetTcpConnected());
    // A connected client socket has a local port of its own, different from the configured one.
    QVERIFY(rig.primary.GetTcpLocalPort() != localPort);
    // The field shows the live local port while connected; NumericField values are doubles.
    QCOMPARE(localField->Value(), double(rig.primary.GetTcpLocalPort()));

    // The second click disconnects: no box, and the port object and the field both return to
    // localPort.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("C&onnect"));
    QVERIFY2(rig.prompter.prompts.isEmpty(), qPrintable(rig.prompter.MessageTexts().join(u'|')));
    QCOMPARE(rig.primary.GetTcpLocalPort(), qint32(localPort));
    QCOMPARE(localField->Value(), double(localPort));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, localPort);
    // A peer can connect to localPort again, so the terminal is listening there.
    QVERIFY(peer.waitForConnected(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Disc&onnect"), WaitMs);
}

// Sending on to a peer that reads nothing is refused once the queue is full; the window says so in a label
// (resending goes on many times a second, a box each time would bury the user) and clears it when the peer
// reads again.
void TestFormHexText::tcpTerminal_peerThatNeverReadsIsShownNotPrompted()
{
    Rig rig;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    auto form = OpenTerminal(rig, 2, Flags(), UnusedTcpPort(), server.serverPort());
    Child<QPushButton>(*form, "buttonTcpUdp")->click();
    QVERIFY(rig.primary.GetTcpConnected());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), WaitMs);
    QTcpSocket* peer = server.nextPendingConnection();
    peer->setReadBufferSize(1); // takes one byte from the system and then nothing

    auto* refused = Child<QLabel>(*form, "labelTxRefused");
    QVERIFY(!refused->isVisible());
    // Each send is the longest line an ASCII terminal takes.
    TypeLine(*form, QString(form->AsciiTxMaxLength, u'x'));
    // Far more sends than the system's buffers and the socket's limit hold together.
    for (int i = 0; i < 8000 && !refused->isVisible(); ++i) {
        form->SendTxData();
        QCoreApplication::processEvents();
    }
    QVERIFY(refused->isVisible());
    QVERIFY(!refused->text().isEmpty());
    // Refused sends while the label is up still raise no box.
    for (int i = 0; i < 20; ++i)
        form->SendTxData();
    QVERIFY2(rig.prompter.prompts.isEmpty(), qPrintable(rig.prompter.MessageTexts().join(u'|')));

    // 0 lifts the limit, so the peer takes everything that is waiting.
    peer->setReadBufferSize(0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Draining the peer empties the window's queue, and the label goes away.
            peer->readAll();
            return !refused->isVisible();
        },
        WaitMs));
    // A refusal never dropped the connection.
    QVERIFY(rig.primary.GetTcpConnected());
}

void TestFormHexText::udpAsciiTerminal_answersTheLastSenderWithHeaders()
{
    Rig rig;
    const quint16 localPort = UnusedUdpPort();
    auto form = OpenTerminal(rig, 7, Flags(), localPort, UnusedUdpPort());
    QUdpSocket first;
    QVERIFY(first.bind(QHostAddress::LocalHost, 0));
    first.writeDatagram("hi", QHostAddress::LocalHost, localPort);
    // The first arrival from a sender starts a header.
    QTRY_COMPARE_WITH_TIMEOUT(RxText(*form), QStringLiteral("\r\n[127.0.0.1] - \r\nhi"), WaitMs);
    first.writeDatagram(" again", QHostAddress::LocalHost, localPort);
    QTRY_COMPARE_WITH_TIMEOUT(RxText(*form), QStringLiteral("\r\n[127.0.0.1] - \r\nhi again"), WaitMs);
    // The title ends with the port of whoever sent last.
    QVERIFY(form->windowTitle().endsWith(QStringLiteral(":%1").arg(first.localPort())));

    // Headers count up in front of each line; the answer goes to whoever sent last.
    Child<QCheckBox>(*form, "chkAddHeader")->setChecked(true);
    for (int i = 0; i < 3; ++i) {
        TypeLine(*form, QStringLiteral("x"));
        PressEnter(*form);
    }
    // The header counter starts at 0 and goes up once per line: "0x", "1x", "2x", each followed by
    // CRLF.
    QCOMPARE(ReceiveDatagrams(first, 3), QByteArray("0x\r\n1x\r\n2x\r\n"));

    QUdpSocket second;
    QVERIFY(second.bind(QHostAddress::LocalHost, 0));
    // A second sender, so the next answer should go to it.
    second.writeDatagram("!", QHostAddress::LocalHost, localPort);
    QTRY_VERIFY_WITH_TIMEOUT(RxText(*form).endsWith(u'!'), WaitMs);
    TypeLine(*form, QStringLiteral("y"));
    PressEnter(*form);
    // The counter is not reset for a new sender: the fourth line is "3y".
    QCOMPARE(ReceiveDatagrams(second, 1), QByteArray("3y\r\n"));
    QVERIFY(!first.hasPendingDatagrams());
}

void TestFormHexText::udpHexTerminal_numbersPacketsAndSkipsLinesWithoutDigits()
{
    Rig rig;
    rig.primary.SetTxModeValue(1); // not a Sync/Esc mode: values go out as they are
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    auto form = OpenTerminal(rig, 3, Flags(), UnusedUdpPort(), peer.localPort());
    // With packet numbers on, 40 values go out as one datagram of 40 bytes. Every sixteenth
    // position, 0, 16 and 32, is overwritten by the running number 0, 1, 2.
    Child<QCheckBox>(*form, "checkPacketNumbers")->setChecked(true);
    QString forty;
    for (int i = 0; i < 40; ++i)
        forty += QStringLiteral("AA ");
    TypeLine(*form, forty);
    PressEnter(*form);
    QByteArray expected(40, '\xaa');
    expected[0] = 0;
    expected[16] = 1;
    expected[32] = 2;
    QCOMPARE(ReceiveDatagrams(peer, 1), expected);

    // No digits, nothing sent and nothing logged.
    const QString log = TxLog(*form);
    // Three spaces hold no hex digits.
    TypeLine(*form, QStringLiteral("   "));
    PressEnter(*form);
    // Gives any stray datagram time to arrive before checking that none did.
    QTest::qWait(50);
    QVERIFY(!peer.hasPendingDatagrams());
    QCOMPARE(TxLog(*form), log);
}

void TestFormHexText::hexEntry_reformatsBackspaceAndTestPattern()
{
    Rig rig;
    auto form = OpenTerminal(rig, 4, Flags(true));
    auto* line = Child<QLineEdit>(*form, "textTxData");
    line->setFocus();
    // Characters that are not hex digits are dropped, and a space follows the completed pair:
    // "1x2;3" becomes "12 3".
    QTest::keyClicks(line, QStringLiteral("1x2;3"));
    QCOMPARE(line->text(), QStringLiteral("12 3"));
    QTest::keyClicks(line, QStringLiteral("4"));
    // The pair is completed, so "34 " is laid out with its trailing space.
    QCOMPARE(line->text(), QStringLiteral("12 34 "));
    QTest::keyClick(line, Qt::Key_Backspace);
    // Backspace takes off the trailing space and the digit before it.
    QCOMPARE(line->text(), QStringLiteral("12 3"));

    // F12 in debug mode fills the hex line exactly.
    line->clear();
    QTest::keyClick(line, Qt::Key_F12);
    // 24576 characters are 8192 values, with 00, 11 through FF repeating every 16 values.
    QCOMPARE(line->text().size(), 24576);
    QVERIFY(line->text().startsWith(QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11")));
    // The window takes F12 whichever of its controls has the keyboard.
    line->clear();
    // F12 pressed in the Rx box still fills the Tx line.
    QTest::keyClick(Child<TerminalTextBox>(*form, "textRxedData"), Qt::Key_F12);
    QCOMPARE(line->text().size(), 24576);
}

void TestFormHexText::receive_pauseBinaryAndHugeChunksStayBounded()
{
    Rig rig;
    auto form = OpenTerminal(rig, 0, Flags());
    // Many small arrivals reach the box whole and in order.
    QByteArray all;
    for (int i = 0; i < 500; ++i) {
        // Every seventh chunk (i = 0, 7, 14, ...) ends in "\n" and the others in "\r", e.g. "0\n",
        // "1\r". The box shows both line ends as they came.
        const QByteArray chunk = QByteArray::number(i) + (i % 7 ? "\r" : "\n");
        all += chunk;
        // Delivered through the serial device, as if it came off the line.
        rig.device.Receive(chunk);
    }
    QCOMPARE(RxText(*form), QString::fromLatin1(all));

    Child<QPushButton>(*form, "buttonClearRx")->click();
    QCOMPARE(RxText(*form), QString());
    Child<QCheckBox>(*form, "checkPause")->setChecked(true);
    rig.device.Receive("lost");
    // While paused, nothing reaches the box, even after RxText's flush.
    QCOMPARE(RxText(*form), QString());
    Child<QCheckBox>(*form, "checkPause")->setChecked(false);

    // Binary bytes are kept as they are. 16 MB chunks: the box is trimmed before each append once it holds
    // 16 M characters, so it never holds more than that plus one arrival, and it shows the newest data.
    rig.device.Receive(QByteArray("\0\x01\xfe\xff", 4));
    // NUL and 0xFE/0xFF are compared as Latin-1 characters.
    QCOMPARE(RxText(*form), QString::fromLatin1(QByteArray("\0\x01\xfe\xff", 4)));
    // 16 MiB is 16,777,216. Each huge chunk is Limit + 3, so the bound checked below is 2 x Limit
    // + 3.
    constexpr qsizetype Limit = 16 * 1024 * 1024;
    QByteArray huge(Limit, 'a');
    huge.append("END");
    for (int i = 0; i < 3; ++i) {
        // Passed straight to the window, bypassing the device.
        form->RxRawData(huge);
        const QString shown = RxText(*form);
        QVERIFY(shown.size() <= Limit + huge.size());
        QVERIFY(shown.endsWith(QStringLiteral("aaaEND")));
    }
    form->RxRawData("tail");
    // "tail" is 4 characters, so after trimming at most Limit + 4 can remain.
    QVERIFY(RxText(*form).size() <= Limit + 4);
    // Receiving, even huge amounts, never writes back.
    QVERIFY(rig.device.written.isEmpty()); // nothing was sent
}

void TestFormHexText::automation_expectedAnswerMarkedAndCounted()
{
    Rig rig;
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const quint16 localPort = UnusedUdpPort();
    // A UDP ASCII window whose remote end is peer, so polls arrive at peer.
    auto form = OpenTerminal(rig, 7, Flags(), localPort, peer.localPort());
    Child<QCheckBox>(*form, "chkRequireExactResponse")->setChecked(true);
    QVERIFY(Child<QLineEdit>(*form, "txtExpectedRxData")->isVisible());
    Child<QLineEdit>(*form, "txtExpectedRxData")->setText(QStringLiteral("OK"));

    // Before any poll nothing is counted.
    form->RxSpecial("ok");
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 0.0);

    TypeLine(*form, QStringLiteral("poll"));
    PressEnter(*form);
    QCOMPARE(ReceiveDatagrams(peer, 1), QByteArray("poll\r\n"));
    Child<QPushButton>(*form, "buttonClearRx")->click();
    // The match ignores case ("ok" and "OK") and spans arrivals ("O" then "K"), each match is
    // replaced by a numbered marker, and the header comes once.
    peer.writeDatagram("xokyO", QHostAddress::LocalHost, localPort);
    // The pause keeps the two datagrams apart as two arrivals.
    QTest::qWait(20);
    peer.writeDatagram("Kz", QHostAddress::LocalHost, localPort);
    const QString marked =
        QStringLiteral("\r\n[127.0.0.1] - \r\nx **Received Wanted Message #1** y **Received Wanted "
                       "Message #2** z");
    QTRY_COMPARE_WITH_TIMEOUT(RxText(*form), marked, WaitMs);
    // Two answers to one poll: answers and polls are counted apart.
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 2.0);
    QCOMPARE(Child<NumericField>(*form, "textNumPolls")->Value(), 1.0);
    QVERIFY(Child<NumericField>(*form, "textMax")->Value() >= Child<NumericField>(*form, "textMin")->Value());

    // An expected text that the marker itself holds is still counted once per arrival.
    Child<QLineEdit>(*form, "txtExpectedRxData")->setText(QStringLiteral("message"));
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 2.0);
    // The count goes to 5, the earlier 2 plus 3 from this one arrival: its own match and the two
    // markers already in the box.
    form->RxSpecial("a message");
    form->FlushReceived();
    // The two markers already in the box hold "Message": a new expected text is looked for everywhere.
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 5.0);
    // FlushReceived comes before each count check, since arrivals may wait before they reach the
    // box.
    form->RxSpecial("no");
    form->FlushReceived();
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 5.0);

    // Without the check every arrival is an answer; repoll on reply sends at once.
    Child<QCheckBox>(*form, "chkRequireExactResponse")->setChecked(false);
    Child<QCheckBox>(*form, "chkAutoRepollOnReply")->setChecked(true);
    // Every arrival counts now (6), and repoll sends the last line again (polls 2), which peer
    // gets as "poll\r\n".
    form->RxSpecial("z");
    form->FlushReceived();
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 6.0);
    QCOMPARE(Child<NumericField>(*form, "textNumPolls")->Value(), 2.0);
    QCOMPARE(ReceiveDatagrams(peer, 1), QByteArray("poll\r\n"));

    Child<QPushButton>(*form, "buttonResetCounter")->click();
    QCOMPARE(Child<NumericField>(*form, "textNumPolls")->Value(), 0.0);
    QCOMPARE(Child<NumericField>(*form, "textNumPollsRxd")->Value(), 0.0);
    // After a reset the average is shown as "0.00".
    QCOMPARE(Child<NumericField>(*form, "TextAvg")->text(), QStringLiteral("0.00"));
}

void TestFormHexText::automation_resendIntervalAndCarrierRepoll()
{
    Rig rig;
    auto form = OpenTerminal(rig, 0, Flags());
    auto* timer = Child<QTimer>(*form, "timerAutoResend");
    QVERIFY(timer);
    // Default resend interval, before any delay is typed.
    QCOMPARE(timer->interval(), 500);
    // Delays below 50 ms are raised to 50: "20" and "50" give 50, "51" gives 51.
    for (const auto& [typed, interval] : {std::pair{"20", 50}, std::pair{"50", 50}, std::pair{"51", 51}}) {
        auto* delay = Child<NumericField>(*form, "textResendDelay");
        delay->setText(QString::fromLatin1(typed));
        QCOMPARE(timer->interval(), interval);
    }
    TypeLine(*form, QStringLiteral("P"));
    Child<QCheckBox>(*form, "chkAutoResend")->setChecked(true);
    // Auto resend polls on the timer through the serial device.
    QTRY_VERIFY_WITH_TIMEOUT(Child<NumericField>(*form, "textNumPolls")->Value() >= 3, WaitMs);
    Child<QCheckBox>(*form, "chkAutoResend")->setChecked(false);
    // Unticking stops the timer.
    QVERIFY(!timer->isActive());
    Child<QPushButton>(*form, "buttonResetCounter")->click();

    Child<QCheckBox>(*form, "chkAutoRepollOnDCD")->setChecked(true);
    form->RxDcdChange(true);
    form->RxDcdChange(false);
    form->RxDcdChange(false);
    // Of these three reports, exactly one leads to a poll.
    QCOMPARE(Child<NumericField>(*form, "textNumPolls")->Value(), 1.0);
}

void TestFormHexText::dmpTest_sendsShowsAndExcludesSRecordTest()
{
    Rig rig;
    auto form = OpenTerminal(rig, 0, Flags());
    auto* dmp = Child<QCheckBox>(*form, "checkDmpTest");
    auto* sRecord = Child<QCheckBox>(*form, "checkSRecordTest");
    // Kept so that unticking can be checked to restore the width exactly.
    const int width = form->width();
    dmp->click();
    QVERIFY(dmp->isChecked());
    QVERIFY(Child<QWidget>(*form, "textDmpID")->isVisible());
    QVERIFY(form->width() > width);
    // While the DMP test is ticked, a click on the S-Record test is undone.
    sRecord->click();
    QVERIFY(!sRecord->isChecked());

    // Received messages, packet numbers on.
    Child<QCheckBox>(*form, "checkPacketNumbers")->setChecked(true);
    rig.device.Receive(MessDmp("HELLO", 1, 'w', 0, false));
    rig.device.Receive(QByteArray(1, '\x06')); // ACK
    // Packet numbers are three digits. The ACK byte gets its own numbered line with station A and
    // no data.
    QCOMPARE(RxText(*form), QStringLiteral("000 ->        A 0 w HELLO\r\n001 ->            A \r\n"));

    // Sending: the line as a DMP message to the station, device and function of the fields.
    Child<NumericField>(*form, "textDmpID")->setText(QStringLiteral("B"));
    Child<NumericField>(*form, "textDmpPort")->setText(QStringLiteral("3"));
    Child<NumericField>(*form, "textDmpFunc")->setText(QStringLiteral("w"));
    // Cleared so that only this send is compared.
    rig.device.written.clear();
    TypeLine(*form, QStringLiteral("data"));
    PressEnter(*form);
    // Station B, device 3, function w; the frame is built with 2 where the received station A was
    // 1.
    QCOMPARE(rig.device.written, MessDmp("data", 2, 'w', 3, false));
    QVERIFY(TxLog(*form).endsWith(QStringLiteral("\r\n       B 3 w data")));

    dmp->click();
    // Unticking hides the DMP fields, and later arrivals are shown raw again.
    QVERIFY(!Child<QWidget>(*form, "textDmpID")->isVisible());
    QCOMPARE(form->width(), width);
    rig.device.Receive("raw");
    QVERIFY(RxText(*form).endsWith(QStringLiteral("raw")));
}

void TestFormHexText::sRecordTest_sendsAndShowsRecords()
{
    Rig rig;
    rig.primary.SetTxModeValue(9); // a text terminal maps it to the S-Record send
    auto form = OpenTerminal(rig, 0, Flags());
    Child<QCheckBox>(*form, "checkSRecordTest")->click();
    const qint16 data[] = {0xA1, 0xB2};
    // The record is built by the same codec the window uses, with its "S1" type in front.
    const QByteArray record = "S1" + MessSRecord(0x1000, data, 2);
    rig.device.Receive(record + "\r\n");
    // Shown as type, count, address, two spaces, then the data bytes.
    QCOMPARE(RxText(*form), QStringLiteral("\r\nS1 02 1000  A1 B2"));

    rig.device.written.clear();
    // The first four hex digits are the address and the rest the data, giving the same record plus
    // CRLF.
    TypeLine(*form, QStringLiteral("1000A1B2"));
    PressEnter(*form);
    QCOMPARE(rig.device.written, record + "\r\n");
    // An address with no data still makes a record.
    TypeLine(*form, QStringLiteral("0010"));
    PressEnter(*form);
    QVERIFY(TxLog(*form).endsWith(QString::fromLatin1("\r\nS1" + MessSRecord(0x10, nullptr, 0))));
}

void TestFormHexText::localLink_relaysLinesToAnotherInstance()
{
    QTemporaryDir links;
    QVERIFY(links.isValid());
    // Two hubs with the same name and directory act as two instances of the program.
    LocalLinkHub hubA(QStringLiteral("Vantrel"), links.path());
    LocalLinkHub hubB(QStringLiteral("Vantrel"), links.path());
    QVERIFY(hubA.Start());
    QVERIFY(hubB.Start());
    Rig rigA;
    Rig rigB;
    QUdpSocket peerA;
    QUdpSocket peerB;
    QVERIFY(peerA.bind(QHostAddress::LocalHost, 0));
    QVERIFY(peerB.bind(QHostAddress::LocalHost, 0));
    // Debug flags, since the link box is hidden without them (see
    // kinds_titlesControlsAndTxLimits).
    auto formA = OpenTerminal(rigA, 7, Flags(true), UnusedUdpPort(), peerA.localPort(), &hubA);
    auto formB = OpenTerminal(rigB, 7, Flags(true), UnusedUdpPort(), peerB.localPort(), &hubB);
    auto* enable = Child<QCheckBox>(*formA, "checkDdeEnable");
    QVERIFY(enable->isVisible());
    enable->click();
    QVERIFY(enable->isChecked());

    // B linked back on A's execute request; its destination caption was that request, not a line to send.
    QTRY_VERIFY_WITH_TIMEOUT(Child<QLabel>(*formB, "labelDdeDst")
                                 ->text()
                                 .startsWith(QStringLiteral("App=Vantrel Topic=EngTerminalUdp")),
                             WaitMs);
    // Gives a stray datagram time to arrive, so that the request is shown not to have been sent as
    // data.
    QTest::qWait(50);
    QVERIFY(!peerB.hasPendingDatagrams());

    // Lines typed in A go out on B's port, the same line twice as well; A's own port sends nothing.
    for (int i = 0; i < 2; ++i) {
        TypeLine(*formA, QStringLiteral("hello"));
        PressEnter(*formA);
        QCOMPARE(ReceiveDatagrams(peerB, 1), QByteArray("hello\r\n"));
    }
    QVERIFY(!peerA.hasPendingDatagrams());

    // Closed and opened again, A links again as its ticked box shows.
    formA->close();
    // Closing A ends the link: B's destination caption is cleared.
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(*formB, "labelDdeDst")->text(), QString(), WaitMs);
    formA->show();
    QVERIFY(enable->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(*formB, "labelDdeDst")->text().isEmpty(), WaitMs);
    TypeLine(*formA, QStringLiteral("again"));
    PressEnter(*formA);
    QCOMPARE(ReceiveDatagrams(peerB, 1), QByteArray("again\r\n"));
    QVERIFY(!peerA.hasPendingDatagrams());

    // Unlinking in A ends B's side too.
    enable->click();
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(*formB, "labelDdeDst")->text(), QString(), WaitMs);
    QTest::qWait(50);
    QVERIFY(!peerB.hasPendingDatagrams());
}

void TestFormHexText::settings_networkKeysOnlyForNetworkTerminals()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    Rig rig;
    const quint16 udpPort = UnusedUdpPort();
    auto udp = OpenTerminal(rig, 3, Flags(), udpPort, 4000);
    // Both windows save into one file, each under its own section.
    udp->Save(path, QStringLiteral("Udp"));
    auto serial = OpenTerminal(rig, 4, Flags());
    serial->Save(path, QStringLiteral("Serial"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // A window's section starts with its geometry.
    QVERIFY(written.contains("[Udp]\r\nLeft="));
    QVERIFY(written.contains(QStringLiteral("Local Port=%1\r\nRemote Address=127.0.0.1\r\nRemote Port=4000")
                                 .arg(udpPort)
                                 .toLatin1()));
    const QByteArray serialSection = written.mid(written.indexOf("[Serial]"));
    QVERIFY(serialSection.contains("Height="));
    // A serial terminal writes no port keys at all.
    QVERIFY(!serialSection.contains("Port="));

    // A window never opened this run writes nothing.
    formHexText unopened(2, rig.primary, rig.secondary, Flags());
    unopened.Save(path, QStringLiteral("Never"));
    QVERIFY(file.seek(0));
    QVERIFY(!file.readAll().contains("[Never]"));
}

void TestFormHexText::closedWhileAHandlerWaits_stopsAndLetsGoOfThePort_data()
{
    QTest::addColumn<bool>("viaDmpTest");
    // In "opening", the window is shown for the first time against the failing port. In "DMP test
    // clicked", it is first loaded with a working port.
    QTest::newRow("opening") << false;
    QTest::newRow("DMP test clicked") << true;
}

void TestFormHexText::closedWhileAHandlerWaits_stopsAndLetsGoOfThePort()
{
    // The port cannot be opened: registering shows "Could Not Open Com Port", and while that box is up the
    // window is closed (File > Exit or SIGTERM close every window).
    QFETCH(bool, viaDmpTest);
    Rig rig;
    // Not shown yet: in the "opening" row, show() below is what tries to open the port.
    auto form = std::make_unique<formHexText>(0, rig.primary, rig.secondary, Flags());
    if (viaDmpTest) {
        form->show();
        QVERIFY(rig.primary.GetCommPortOpen());
    }
    rig.device.failing << QStringLiteral("Open");
    // Closed so that the next registration has to open it, and fail.
    rig.primary.CloseCommPort();
    int boxes = 0;
    rig.prompter.whileShown = [&](const RecordingPrompter::Prompt& prompt) {
        // Only the first such box closes the window; later ones are still counted.
        if (prompt.text.startsWith(QStringLiteral("Could Not Open Com Port")) && ++boxes == 1)
            form->close();
    };
    if (viaDmpTest)
        Child<QCheckBox>(*form, "checkDmpTest")->click();
    else
        form->show();

    // After the close the handler went no further, so no second box came.
    QCOMPARE(boxes, 1); // the handler stopped at the box
    QVERIFY(!form->IsLoaded());
    QVERIFY(!RegisteredAnywhere(rig.primary, form.get()));
    QVERIFY(!rig.primary.GetCommPortOpen());
    // Cleared before the port works again, so the reopening is not disturbed.
    rig.prompter.whileShown = nullptr;

    // Opened again with a working port, it works.
    rig.device.failing.clear();
    form->show();
    QVERIFY(form->IsLoaded());
    QVERIFY(rig.primary.GetCommPortOpen());
}

void TestFormHexText::reopened_actsAsItsTickedBoxesShow_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shown");
    QTest::newRow("DMP Test") << "checkDmpTest" << MessDmp("HELLO", 1, 'w', 0, false) << "HELLO\r\n";
    const qint16 data[] = {0xA1, 0xB2};
    QTest::newRow("S-Record Test") << "checkSRecordTest"
                                   << QByteArray("S1" + MessSRecord(0x1000, data, 2) + "\r\n")
                                   << "\r\nS1 02 1000  A1 B2";
}

void TestFormHexText::reopened_actsAsItsTickedBoxesShow()
{
    QFETCH(QString, test);
    QFETCH(QByteArray, received);
    QFETCH(QString, shown);
    Rig rig;
    auto form = OpenTerminal(rig, 0, Flags());
    auto* check = form->findChild<QCheckBox*>(test);
    // A click ticks the box the way a user would, so the window switches the test on.
    check->click();
    QVERIFY(check->isChecked());
    TypeLine(*form, QStringLiteral("P"));
    Child<QCheckBox>(*form, "chkAutoResend")->setChecked(true);
    auto* timer = Child<QTimer>(*form, "timerAutoResend");
    QVERIFY(timer->isActive());

    form->close();
    // Closing stops auto resend.
    QVERIFY(!timer->isActive());
    form->show();
    QVERIFY(check->isChecked());
    // Showing again restarts the timer and the test because their boxes are still ticked.
    QVERIFY(timer->isActive());
    Child<QPushButton>(*form, "buttonClearRx")->click();
    rig.device.Receive(received);
    // With packet numbers off, the DMP row shows only the message text and CRLF.
    QCOMPARE(RxText(*form), shown);
}

void TestFormHexText::keys_altAndControlReachAcceleratorsAndRxBoxIsReadOnly()
{
    Rig rig;
    auto form = OpenTerminal(rig, 0, Flags());
    // Accelerators need an active window, so the test waits for it.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* txLine = Child<QLineEdit>(*form, "textTxData");
    auto* txLog = Child<TerminalTextBox>(*form, "textTxedData");
    auto* rxBox = Child<TerminalTextBox>(*form, "textRxedData");
    auto text = [&](QWidget* box) {
        return box == txLine ? txLine->text() : static_cast<TerminalTextBox*>(box)->Text();
    };

    // In every box: Alt with a letter that no accelerator takes types nothing, Alt+R is "Clear &Rx".
    for (QWidget* box :
         {static_cast<QWidget*>(txLine), static_cast<QWidget*>(txLog), static_cast<QWidget*>(rxBox)}) {
        rig.device.Receive("received");
        QCOMPARE(RxText(*form), QStringLiteral("received"));
        box->setFocus();
        const QString before = text(box);
        // Alt+Q belongs to no accelerator and must type nothing.
        QTest::keyClick(box, Qt::Key_Q, Qt::AltModifier);
        QCOMPARE(text(box), before);
        QTest::keyClick(box, Qt::Key_R, Qt::AltModifier);
        // A button's accelerator clicks it the way a mouse would, a moment later.
        QTRY_COMPARE(RxText(*form), QString());
        // Only the Rx box is emptied; the other boxes keep their text.
        QCOMPARE(text(box), box == rxBox ? QString() : before);
    }

    // The Rx box takes no typing, deleting or pasting; selecting and copying work.
    rig.device.Receive("abc");
    QCOMPARE(RxText(*form), QStringLiteral("abc"));
    rxBox->setFocus();
    // Filled so that a paste would show up in the box.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(rxBox, QStringLiteral("xy"));
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete),
                                     QKeySequence(Qt::Key_Return), QKeySequence(QKeySequence::Paste)})
        QTest::keySequence(rxBox, keys);
    QCOMPARE(rxBox->Text(), QStringLiteral("abc"));
    QTest::keySequence(rxBox, QKeySequence::SelectAll);
    // In the read-only box, Cut acts as Copy: the text stays and the clipboard gets it.
    QTest::keySequence(rxBox, QKeySequence::Cut);
    QCOMPARE(rxBox->Text(), QStringLiteral("abc"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
    // Emptied so that the Copy below is shown to fill it.
    QApplication::clipboard()->clear();
    QTest::keySequence(rxBox, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));

    // The Tx line keeps its own keys: typing, and Enter sends.
    txLine->setFocus();
    txLine->clear();
    QTest::keyClicks(txLine, QStringLiteral("hi"));
    QCOMPARE(txLine->text(), QStringLiteral("hi"));
    rig.device.written.clear();
    QTest::keyClick(txLine, Qt::Key_Return);
    // A text terminal sends the line with CRLF on the serial device.
    QCOMPARE(rig.device.written, QByteArray("hi\r\n"));
}

// A fresh install: the Primary port is number 0 and cannot be opened. Opening the terminal is one attempt
// to open it, and one failure is one message.
void TestFormHexText::serialTerminal_portThatCannotOpenIsReportedOnce()
{
    Rig rig;
    rig.primary.SetCommPortNumber(0);
    rig.device.failing << QStringLiteral("Open");
    auto form = OpenTerminal(rig, 0, Flags());
    QVERIFY(!rig.primary.GetCommPortOpen());
    // One failed open, one message naming port 0.
    QCOMPARE(rig.prompter.MessageTexts().filter(QStringLiteral("Could Not Open Com Port 0")).size(), 1);
}

// A connect that fails leaves the terminal as it was before it: listening on its configured port.
void TestFormHexText::tcpTerminal_failedConnectListensAgain()
{
    Rig rig;
    const quint16 localPort = UnusedTcpPort();
    // Nothing listens on the remote port, so the connect is refused.
    auto form = OpenTerminal(rig, 2, Flags(), localPort, UnusedTcpPort());
    auto* button = Child<QPushButton>(*form, "buttonTcpUdp");
    button->click();
    QVERIFY(!rig.primary.GetTcpConnected());
    QCOMPARE(button->text(), QStringLiteral("C&onnect"));
    // The refusal was reported in a box.
    QVERIFY(!rig.prompter.prompts.isEmpty()); // the refusal was reported
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, localPort);
    // The terminal listens on localPort again, so a peer can connect there.
    QVERIFY(peer.waitForConnected(WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Disc&onnect"), WaitMs);
}

// Runs each private slot as a test, with each _data slot feeding its rows to the test of the same
// name.
QTEST_MAIN(TestFormHexText)
#include "tst_formhextext.moc"
