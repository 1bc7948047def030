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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

namespace {

constexpr int UdpClient = 0;
constexpr int UdpServer = 1;
constexpr int TcpClient = 2;
constexpr int TcpServer = 3;

// A data test window driven through its controls, as a user would.
struct Window
{
    RecordingPrompter prompter;
    QList<int> jumps;
    std::unique_ptr<formThroughputTest> form;

    Window()
    {
        form = std::make_unique<formThroughputTest>(ModeFlags{}, prompter,
                                                    [this](int index) { jumps.append(index); });
    }
    template <typename T> T* Get(const char* name) const
    {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    NumericField* Field(const char* name) const { return Get<NumericField>(name); }
    quint64 Count(const char* name) const
    {
        form->RefreshStatistics();
        return static_cast<quint64>(Field(name)->Value());
    }
    void Set(const char* name, double value) const { Field(name)->SetValue(value); }
    void Check(const char* name, bool on) const { Get<QCheckBox>(name)->setChecked(on); }
    QString State() const
    {
        form->UpdateSocketStatus();
        return Get<QLabel>("lblSocketState")->text();
    }
    quint16 BoundPort() const { return form->Runner().Socket().BoundLocalPort(); }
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
    Window server;
    Window client;

    explicit Pair(bool tcp)
    {
        server.Open(tcp ? TcpServer : UdpServer);
        client.Open(tcp ? TcpClient : UdpClient, server.BoundPort());
        if (tcp) {
            QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Connected"), 5000);
        }
        client.Get<QComboBox>("cmbDataType")->setCurrentIndex(1);
    }
};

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
};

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
    QVERIFY(IsRunning(client));
    QVERIFY(!client.Get<QPushButton>("buttonStart")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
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
    QVERIFY(minimum <= average && average <= maximum);
}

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
    client.form->EnableDataSizeControls(true);
    QVERIFY(!client.Field("textNumOfBytes")->isEnabled());
    client.Get<QPlainTextEdit>("textVariableData")->setPlainText(QStringLiteral("100\r\n200\r\n300"));
    client.form->buttonSaveVariablePacketSize_Click();
    client.Set("textPacketsToSend", 4);
    client.Check("chkAutoRepollOnReply", true);
    client.form->buttonStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!IsRunning(client), 5000);
    QCOMPARE(pair.server.Count("textRxdPackets"), 4u);
    QCOMPARE(pair.server.Count("textRxdBytes"), 700u); // 100 + 200 + 300 + 100
    QCOMPARE(client.Count("textTxdBytes"), 700u);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    client.form->SaveFormParameters(file, QStringLiteral("Throughput Test Window 3"));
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
    QVERIFY(!restored.Get<QCheckBox>("chkAutoResend")->isChecked());
    QVERIFY(restored.Get<QCheckBox>("chkJumpToNextForm")->isChecked());
    QCOMPARE(restored.Count("textJumpToIndex"), 4u);
    QCOMPARE(restored.Get<QComboBox>("cmbDataType")->currentIndex(), 1);
    QCOMPARE(restored.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Connect"));
    QCOMPARE(ReadIniValueText(file, section, QStringLiteral("IP Mode"), QString(), false),
             QStringLiteral("2"));
    QCOMPARE(ReadIniValueText(file, section, QStringLiteral("Auto Repoll"), QString(), false),
             QStringLiteral("True"));
}

void TestDataTestWindow::ServerShowsItsPeer()
{
    Window server;
    const quint16 port = UnusedTcpPort();
    server.Open(TcpServer, 0, port);
    QCOMPARE(server.State(), QStringLiteral("Listening"));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Connected"), 5000);
    QCOMPARE(server.Get<QLineEdit>("textRemoteHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(server.Count("textRemotePort"), peer.localPort());
    peer.write("hello");
    QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), 5, 5000);
    QCOMPARE(server.Count("textRxdBytes"), 5u);
    peer.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.State(), QStringLiteral("Listening"), 5000);
}

void TestDataTestWindow::PeerClosingFreesConnectButton()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    Window client;
    client.Open(TcpClient, listener.serverPort());
    QCOMPARE(client.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Disconnect"));
    QVERIFY(listener.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(client.Get<QPushButton>("buttonTcpUdp")->text(), QStringLiteral("Connect"),
                              5000);
    QCOMPARE(client.State(), QStringLiteral("Socket Closed"));
    client.form->buttonTcpUdp_Click();
    QVERIFY(listener.waitForNewConnection(5000));
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Connected"), 5000);
}

void TestDataTestWindow::RefusedConnectionShowsError()
{
    Window client;
    client.Open(TcpClient, UnusedTcpPort());
    QTRY_COMPARE_WITH_TIMEOUT(client.State(), QStringLiteral("Error"), 5000);
    client.form->buttonStart_Click();
    QCOMPARE(client.Count("textTxdPackets"), 0u);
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
    window.form->SetTestIndex(3);
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Data Test:  Index = 3"));
}

QTEST_MAIN(TestDataTestWindow)
#include "tst_datatestwindow.moc"
