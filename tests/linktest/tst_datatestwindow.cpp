/*
 * Tests the throughput-test window (formThroughputTest) by working its widgets by object name, as
 * a user would, and reading back the labels, fields and runner settings. Window builds one form
 * with a RecordingPrompter and a callback that records each test index handed over. Pair opens a
 * server window and points a client window at that server's bound port over TCP or UDP on
 * 127.0.0.1. Some tests use plain Qt sockets as the other end, so that connects, refusals, closes
 * and datagram sizes can be watched from outside. Statistics and socket state are read only after
 * an explicit refresh.
 */
#include "core/IniAccess.h"
#include "linktest/formThroughputTest.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"
#include "widgets/NumericField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <cmath>
#include <memory>

namespace {

// Mode indices passed to SelectIpMode; SettingsRoundTrip shows TcpClient is stored in the settings
// file as "2".
constexpr int UdpClient = 0;
constexpr int UdpServer = 1;
constexpr int TcpClient = 2;
constexpr int TcpServer = 3;

// A data test window driven through its controls, as a user would.
struct Window
{
    // Collects any message boxes the form asks for, so tests can check that none were raised.
    RecordingPrompter prompter;
    // Each test index the form hands over to when a run ends with Jump to Next Form checked, in
    // order.
    QList<int> jumps;
    std::unique_ptr<formThroughputTest> form;

    Window()
    {
        // The callback captures this, so the form must not outlive the Window; the unique_ptr
        // member is destroyed with it.
        form = std::make_unique<formThroughputTest>(ModeFlags{}, prompter,
                                                    [this](int index) { jumps.append(index); });
    }
    // Finds a child widget by object name; the assertion stops a debug build at once on a misspelt
    // name.
    template <typename T> T* Get(const char* name) const
    {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    NumericField* Field(const char* name) const { return Get<NumericField>(name); }
    // Refreshes the statistics first so the field shows the counters at the moment of the call,
    // then casts the field's double value to the unsigned count the tests compare.
    quint64 Count(const char* name) const
    {
        form->RefreshStatistics();
        return static_cast<quint64>(Field(name)->Value());
    }
    void Set(const char* name, double value) const { Field(name)->SetValue(value); }
    void Check(const char* name, bool on) const { Get<QCheckBox>(name)->setChecked(on); }
    // Updates the status label before reading it, so polling loops such as QTRY_COMPARE see each
    // new socket state.
    QString State() const
    {
        form->UpdateSocketStatus();
        return Get<QLabel>("lblSocketState")->text();
    }
    // The port the runner's socket actually bound; with local port 0 it is the one picked on
    // opening.
    quint16 BoundPort() const { return form->Runner().Socket().BoundLocalPort(); }
    // Fills host and ports, then clicks Connect/Listen; the mode is chosen first because it sets
    // which controls are enabled and what the button does.
    void Open(int mode, quint16 remotePort = 0, quint16 localPort = 0)
    {
        form->SelectIpMode(mode);
        Get<QLineEdit>("textRemoteHost")->setText(QStringLiteral("127.0.0.1"));
        Set("textRemotePort", remotePort);
        Set("textLocalPort", localPort);
        form->buttonTcpUdp_Click();
    }
};

// A server window (Echo Rx'd Data) and a client window connected to it.
struct Pair
{
    // Declared before client, so the server is built first and destroyed last.
    Window server;
    Window client;

    // The server opens first so its bound port can be given to the client; TCP waits until both
    // sides report Connected, while UDP has no connection to wait for.
    explicit Pair(bool tcp)
    {
        server.Open(tcp ? TcpServer : UdpServer);
        client.Open(tcp ? TcpClient : UdpClient, server.BoundPort());
        if (tcp) {
            QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Connected"), 5000);
        }
        // Sets the client's data type once the link is up; index 0 is Random, as
        // ControlsReachTheRunnerWhileItRuns shows.
        client.Get<QComboBox>("cmbDataType")->setCurrentIndex(1);
    }
};

// A run counts as going while Stop is enabled.
bool IsRunning(const Window& window)
{
    return window.Get<QPushButton>("buttonStop")->isEnabled();
}

} // namespace

// The runner's own behaviour (states, timers, echo modes, floods, peers leaving) is tested on the runner;
// these tests check that the window's controls reach it and that what it reports reaches the controls.
class TestDataTestWindow : public QObject
{
    Q_OBJECT
private slots:
    void RunShowsFiguresAndHandsOver();
    void ResumeKeepsCountersStartClears();
    void VariableSizesCycleAndAreSaved();
    void SettingsRoundTrip();
    void ServerShowsItsPeer();
    void PeerClosingFreesConnectButton();
    void RefusedConnectionShowsError();
    void ModeChoiceSetsControls();
    void ControlsReachTheRunnerWhileItRuns();
    // Qt Test runs each private slot as a test; the _data slot supplies the rows for the slot of
    // the same name.
    void BytesPerPacketHeldToTheTransport_data();
    void BytesPerPacketHeldToTheTransport();
    void SendRefusedSaysWhy();
};

// Ten 100-byte packets each way: client Tx and Rx and server Rx and Tx all come to 10 × 100 = 1000
// bytes because the server echoes what it receives.
void TestDataTestWindow::RunShowsFiguresAndHandsOver()
{
    Pair pair(true);
    Window& client = pair.client;
    client.Set("textNumOfBytes", 100);
    client.Set("textPacketsToSend", 10);
    client.Check("chkAutoRepollOnReply", true);
    client.Check("chkJumpToNextForm", true);
    client.Set("textJumpToIndex", 7);
    client.form->buttonStart_Click();
    // Start disables itself while running and comes back when the run ends.
    QVERIFY(IsRunning(client));
    QVERIFY(!client.Get<QPushButton>("buttonStart")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    // The hand-over fires once, with the index typed in, when the last reply arrives.
    QCOMPARE(client.jumps, QList<int>{7});
    QCOMPARE(client.Count("textTxdPackets"), 10u);
    QCOMPARE(client.Count("textTxdBytes"), 1000u);
    QCOMPARE(client.Count("textRxdBytes"), 1000u);
    QCOMPARE(pair.server.Count("textRxdBytes"), 1000u);
    QCOMPARE(pair.server.Count("textTxdBytes"), 1000u);
    QVERIFY(client.Get<QPushButton>("buttonStart")->isEnabled());
    const double minimum = client.Field("textMin")->Value();
    const double maximum = client.Field("textMax")->Value();
    const double average = client.Field("TextAvg")->Value();
    QVERIFY(maximum > 0);
    // The reply times must be ordered minimum ≤ average ≤ maximum, and at least one must be above
    // zero.
    QVERIFY(minimum <= average && average <= maximum);
}

// Over UDP, Resume adds to the counters and Start clears them: 3 + 3 = 6 packets and 6 × 20 = 120
// bytes back, then a fresh Start gives 3 packets and 3 × 20 = 60 bytes.
void TestDataTestWindow::ResumeKeepsCountersStartClears()
{
    Pair pair(false);
    Window& client = pair.client;
    client.Set("textNumOfBytes", 20);
    client.Set("textPacketsToSend", 3);
    client.Check("chkAutoRepollOnReply", true);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(client.Count("textTxdPackets"), 3u);
    client.form->buttonResume_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(client.Count("textTxdPackets"), 6u);
    QCOMPARE(client.Count("textRxdBytes"), 120u);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(client.Count("textTxdPackets"), 3u);
    QCOMPARE(client.Count("textRxdBytes"), 60u);
}

void TestDataTestWindow::VariableSizesCycleAndAreSaved()
{
    Pair pair(false);
    Window& client = pair.client;
    client.Check("chkSendVariableSizeData", true);
    // Applies the checked box to the controls; with variable sizes on, the fixed byte count is
    // disabled.
    client.form->EnableDataSizeControls(true);
    QVERIFY(!client.Field("textNumOfBytes")->isEnabled());
    client.Get<QPlainTextEdit>("textVariableData")->setPlainText(QStringLiteral("100\r\n200\r\n300"));
    // Sizes are typed one per line (CRLF) and must be saved before Start uses them.
    client.form->buttonSaveVariablePacketSize_Click();
    client.Set("textPacketsToSend", 4);
    client.Check("chkAutoRepollOnReply", true);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(pair.server.Count("textRxdPackets"), 4u);
    // Four packets over three sizes wrap back to the first: 100 + 200 + 300 + 100 = 700.
    QCOMPARE(pair.server.Count("textRxdBytes"), 700u); // 100 + 200 + 300 + 100
    QCOMPARE(client.Count("textTxdBytes"), 700u);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    client.form->SaveFormParameters(file, QStringLiteral("Throughput Test Window 3"));
    // The saved list is written comma-separated, not in the lines it was typed in.
    QCOMPARE(ReadIniValueText(file, QStringLiteral("Throughput Test Window 3"),
                              QStringLiteral("Variable Data Sizes"), QString(), false),
             QStringLiteral("100, 200, 300"));
}

void TestDataTestWindow::SettingsRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    const QString section = QStringLiteral("Throughput Test Window 2");
    {
        Window window;
        window.form->SelectIpMode(TcpClient);
        window.Get<QLineEdit>("textRemoteHost")->setText(QStringLiteral("10.1.2.3"));
        window.Set("textLocalPort", 1234);
        window.Set("textRemotePort", 4321);
        window.Set("textNumOfBytes", 1500);
        window.Set("textResendDelay", 75);
        window.Set("textPacketsToSend", 0);
        window.Check("chkAutoRepollOnReply", true);
        window.Check("chkJumpToNextForm", true);
        window.Set("textJumpToIndex", 4);
        window.Get<QComboBox>("cmbDataType")->setCurrentIndex(1);
        window.form->SaveFormParameters(file, section);
    }
    Window restored;
    restored.form->RestoreFormParameters(file, section);
    QCOMPARE(restored.Get<QLineEdit>("textRemoteHost")->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(restored.Count("textLocalPort"), 1234u);
    QCOMPARE(restored.Count("textRemotePort"), 4321u);
    QCOMPARE(restored.Count("textNumOfBytes"), 1500u);
    QCOMPARE(restored.Count("textResendDelay"), 75u);
    QCOMPARE(restored.Count("textPacketsToSend"), 0u);
    QVERIFY(restored.Get<QCheckBox>("chkAutoRepollOnReply")->isChecked());
    // Auto Resend was never checked and must not come back checked.
    QVERIFY(!restored.Get<QCheckBox>("chkAutoResend")->isChecked());
    QVERIFY(restored.Get<QCheckBox>("chkJumpToNextForm")->isChecked());
    QCOMPARE(restored.Count("textJumpToIndex"), 4u);
    QCOMPARE(restored.Get<QComboBox>("cmbDataType")->currentIndex(), 1);
    // Restoring sets the mode's button text but opens no socket.
    QCOMPARE(restored.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Connect"));
    // The mode is written as its index and booleans as "True", which other readers of the file may
    // depend on.
    QCOMPARE(ReadIniValueText(file, section, QStringLiteral("IP Mode"), QString(), false),
             QStringLiteral("2"));
    QCOMPARE(ReadIniValueText(file, section, QStringLiteral("Auto Repoll"), QString(), false),
             QStringLiteral("True"));
}

void TestDataTestWindow::ServerShowsItsPeer()
{
    Window server;
    // A free port is chosen up front so the plain QTcpSocket knows where to connect.
    const quint16 port = UnusedTcpPort();
    server.Open(TcpServer, 0, port);
    QCOMPARE(server.State(), QStringLiteral("Listening"));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Connected"), 5000);
    QCOMPARE(server.Get<QLineEdit>("textRemoteHost")->text(), QStringLiteral("127.0.0.1"));
    // Once connected, the server fills its remote host and port fields from the peer it accepted.
    QCOMPARE(server.Count("textRemotePort"), peer.localPort());
    peer.write("hello");
    // The server echoes the 5 bytes back; waiting for them also makes sure it has counted them.
    QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), 5, 5000);
    QCOMPARE(server.Count("textRxdBytes"), 5u);
    peer.disconnectFromHost();
    // After the peer leaves, the server goes back to Listening rather than closing.
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Listening"), 5000);
}

void TestDataTestWindow::PeerClosingFreesConnectButton()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    Window client;
    // A bare QTcpServer stands in as the peer, so the test can close the connection from the far
    // side.
    client.Open(TcpClient, listener.serverPort());
    // The button reads Disconnect as soon as the connect is clicked, before the connection is
    // accepted.
    QCOMPARE(client.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Disconnect"));
    QVERIFY(listener.waitForNewConnection(5000));
    // The accepted socket is owned here so it can be closed on demand.
    std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
    // Closing from the peer's side must reset the button to Connect and the state to "Socket
    // Closed".
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(client.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Connect"),
                              5000);
    QCOMPARE(client.State(), QStringLiteral("Socket Closed"));
    // A second click must connect again to the same listener.
    client.form->buttonTcpUdp_Click();
    QVERIFY(listener.waitForNewConnection(5000));
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
}

void TestDataTestWindow::RefusedConnectionShowsError()
{
    Window client;
    // UnusedTcpPort gives a port with nothing listening, so the connect is refused and the state
    // becomes "Error".
    client.Open(TcpClient, UnusedTcpPort());
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Error"), 5000);
    client.form->buttonStart_Click();
    QCOMPARE(client.Count("textTxdPackets"), 0u);
    // Start with no connection sends nothing and raises no message box.
    QVERIFY(client.prompter.prompts.isEmpty()); // no message boxes from this window
}

void TestDataTestWindow::ModeChoiceSetsControls()
{
    Window window;
    window.form->SelectIpMode(TcpServer);
    QCOMPARE(window.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Listen"));
    QVERIFY(!window.Get<QLineEdit>("textRemoteHost")->isEnabled());
    QVERIFY(!window.Get<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(window.Get<QWidget>("frameEchoData")->isEnabled());
    // In Echo Rx'd Data mode a server sends only what it received, so variable sizes are disabled
    // until SelectEchoData(1).
    QVERIFY(!window.Get<QCheckBox>("chkSendVariableSizeData")->isEnabled()); // Echo Rx'd Data
    window.form->SelectEchoData(1);
    QVERIFY(window.Get<QCheckBox>("chkSendVariableSizeData")->isEnabled());
    QVERIFY(window.Field("textNumOfBytes")->isEnabled());
    window.form->SelectIpMode(UdpClient);
    QCOMPARE(window.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Connect"));
    QVERIFY(window.Get<QLineEdit>("textRemoteHost")->isEnabled());
    QVERIFY(window.Get<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(!window.Get<QPushButton>("buttonStop")->isEnabled());
    QVERIFY(!window.Get<QWidget>("frameEchoData")->isEnabled());
    // The title carries the index with two spaces after the colon.
    window.form->SetTestIndex(3);
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Data Test:  Index = 3"));
}

// Packets to Send of 0 with Auto Repoll keeps the UDP run going until a control ends it.
void TestDataTestWindow::ControlsReachTheRunnerWhileItRuns()
{
    Pair pair(false);
    Window& client = pair.client;
    client.Set("textNumOfBytes", 20);
    client.Set("textPacketsToSend", 0);
    client.Check("chkAutoRepollOnReply", true);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(client.Count("textRxdPackets") >= 3, 5000);

    // Every control reaches the runner as it changes, not at the next Connect, Start or Restart.
    const DataTestRunner::Settings& settings = client.form->Runner().Config();
    client.Get<QComboBox>("cmbDataType")->setCurrentIndex(0);
    QCOMPARE(settings.dataType, DataTestPayload::DataType::Random);
    const DataTestCounters& counters = client.form->Runner().Counters();
    const quint64 packetsBefore = counters.TxPackets();
    const quint64 bytesBefore = counters.TxBytes();
    client.Set("textNumOfBytes", 33);
    QCOMPARE(settings.bytesPerPacket, qint64(33));
    client.Check("chkSendVariableSizeData", true);
    QVERIFY(settings.variableSizes);
    client.Check("chkSendVariableSizeData", false);
    QVERIFY(!settings.variableSizes);
    client.Get<QRadioButton>("optEchoData_1")->setChecked(true);
    QCOMPARE(settings.echoMode, DataTestRunner::EchoMode::EchoNew);
    client.Get<QRadioButton>("optEchoData_0")->setChecked(true);
    QCOMPARE(settings.echoMode, DataTestRunner::EchoMode::EchoReceived);
    // Surrounding spaces in the host are trimmed before it reaches the runner.
    client.Get<QLineEdit>("textRemoteHost")->setText(QStringLiteral(" 127.0.0.2 "));
    QCOMPARE(settings.remoteHost, QStringLiteral("127.0.0.2"));
    client.Set("textRemotePort", 4321);
    QCOMPARE(settings.remotePort, quint16(4321));
    client.Set("textLocalPort", 1234);
    QCOMPARE(settings.localPort, quint16(1234));
    client.Check("chkAutoResend", true);
    QVERIFY(settings.autoResend);
    client.Check("chkAutoResend", false);
    QVERIFY(!settings.autoResend);

    // And the running test follows: the next packets are 33 bytes; a lower Packets to Send ends the run
    // with the next reply and hands over to the test number now shown.
    QTRY_VERIFY_WITH_TIMEOUT(counters.TxPackets() >= packetsBefore + 2, 5000);
    // Every packet after the change is 33 bytes: for example 3 more packets add 3 × 33 = 99 bytes.
    QCOMPARE(counters.TxBytes() - bytesBefore, 33 * (counters.TxPackets() - packetsBefore));
    client.Check("chkJumpToNextForm", true);
    client.Set("textJumpToIndex", 5);
    // Lowering the count below what has already been sent ends the run at the next reply and hands
    // over to 5.
    client.Set("textPacketsToSend", 1);
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(client.jumps, QList<int>{5});

    // Auto Repoll on Reply cleared: the reply to the packet out is the last.
    client.Set("textPacketsToSend", 0);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(client.Count("textRxdPackets") >= 3, 5000);
    // Without repoll no new packet follows a reply, so Rx catches up with Tx and, 150 ms later, Tx
    // has not moved while Stop is still enabled.
    client.Check("chkAutoRepollOnReply", false);
    QTRY_VERIFY_WITH_TIMEOUT(client.Count("textRxdPackets") == client.Count("textTxdPackets"), 5000);
    const quint64 sent = client.Count("textTxdPackets");
    QTest::qWait(150);
    QCOMPARE(client.Count("textTxdPackets"), sent);
    QVERIFY(IsRunning(client));
}

// Largest bytes-per-packet each mode accepts: 65507 for UDP and 1048576 for TCP.
void TestDataTestWindow::BytesPerPacketHeldToTheTransport_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("most");
    QTest::newRow("udp client") << UdpClient << 65507.0;
    QTest::newRow("udp server") << UdpServer << 65507.0;
    QTest::newRow("tcp client") << TcpClient << 1048576.0;
    QTest::newRow("tcp server") << TcpServer << 1048576.0;
}

void TestDataTestWindow::BytesPerPacketHeldToTheTransport()
{
    QFETCH(int, mode);
    QFETCH(double, most);
    Window window;
    NumericField* bytes = window.Field("textNumOfBytes");
    window.form->SelectIpMode(mode);
    // Echo choice 1 makes the byte-count field apply to servers too.
    window.form->SelectEchoData(1); // a server's new data has this length
    bytes->setFocus();

    // Typing stops at the bound; the bound itself is taken.
    const QString mostText = QString::number(qint64(most));
    bytes->clear();
    // Typing the bound followed by one more digit rejects the extra digit, leaving exactly the
    // bound (for UDP, "655079" stays 65507).
    QTest::keyClicks(bytes, mostText + QStringLiteral("9"));
    QCOMPARE(bytes->Value(), most);
    bytes->clear();
    QTest::keyClicks(bytes, QString::number(qint64(most) + 1));
    // One above the bound loses its last keystroke: 65508 gives "6550" because 65508 is refused,
    // which is floor(65508 / 10).
    QCOMPARE(bytes->Value(), std::floor((most + 1) / 10));
    bytes->SetValue(most);
    QCOMPARE(window.form->Runner().Config().bytesPerPacket, qint64(most));

    // A settings file from before holds far more: it is read as the bound, and kept so.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    const QString section = QStringLiteral("Throughput Test Window 1");
    WriteIniValue(file, section, QStringLiteral("IP Mode"), mode);
    // A stored length far past any bound is clamped to the mode's bound on restore and written
    // back as the bound on save.
    WriteIniValue(file, section, QStringLiteral("Bytes Per Packet"), QStringLiteral("4294967295"));
    Window restored;
    restored.form->RestoreFormParameters(file, section);
    QCOMPARE(restored.Field("textNumOfBytes")->Value(), most);
    QCOMPARE(restored.form->Runner().Config().bytesPerPacket, qint64(most));
    restored.form->SaveFormParameters(file, section);
    QCOMPARE(ReadIniValueText(file, section, QStringLiteral("Bytes Per Packet"), QString(), false), mostText);

    // Choosing a UDP mode lowers a TCP length to what a datagram carries.
    window.form->SelectIpMode(mode == TcpClient ? UdpClient : UdpServer);
    QCOMPARE(bytes->Value(), 65507.0);
    QCOMPARE(window.form->Runner().Config().bytesPerPacket, qint64(65507));
}

void TestDataTestWindow::SendRefusedSaysWhy()
{
    // The socket opened for UDP stays UDP when TCP Client is chosen after: a TCP length does not fit it.
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    Window client;
    client.Open(UdpClient, peer.localPort());
    // Changing the mode without reconnecting keeps the open UDP socket, so the 65507 limit still
    // applies.
    client.form->SelectIpMode(TcpClient);
    client.Set("textNumOfBytes", 70000);
    client.form->buttonStart_Click();
    // The refused Start leaves the run stopped, Start enabled and nothing sent.
    QVERIFY(!IsRunning(client));
    QVERIFY(client.Get<QPushButton>("buttonStart")->isEnabled());
    QCOMPARE(client.Count("textTxdPackets"), 0u);
    const QString reason = client.Get<QLabel>("lblSendRefused")->text();
    // The reason must name the asked length, the UDP limit and the transport; the text is printed
    // if the check fails.
    QVERIFY2(reason.contains(QStringLiteral("70000")) && reason.contains(QStringLiteral("65507")) &&
                 reason.contains(QStringLiteral("UDP")),
             qPrintable(reason));
    QVERIFY(client.prompter.prompts.isEmpty()); // said in the window, not in a message box

    // A packet that fits goes, and the reason is gone.
    client.Set("textNumOfBytes", 100);
    client.form->buttonStart_Click();
    // A Start that is accepted clears the previous reason at once.
    QVERIFY(client.Get<QLabel>("lblSendRefused")->text().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 5000);
    // The datagram that arrives carries exactly the 100 bytes asked for.
    QCOMPARE(peer.receiveDatagram().data().size(), 100);
}

// Creates the application and runs each test slot; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestDataTestWindow)
#include "tst_datatestwindow.moc"
