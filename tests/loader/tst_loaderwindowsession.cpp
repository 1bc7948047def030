// The loader window's buttons and displays wired to its session work, against simulated radios.
#include "loader/LoaderController.h"
#include "loader/fmORBXLoader.h"
#include "support/RecordingPrompter.h"
#include "support/SimulatedRadios.h"
#include "support/UnusedPorts.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Builds the "host:port" address that both the simulated radios and the server field take, always
// on the loopback address.
QString At(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}
} // namespace

// Each test builds its own fmORBXLoader window with a RecordingPrompter and drives it only through
// the widgets that Controls() exposes.
class TestLoaderWindowSession : public QObject
{
    Q_OBJECT
private slots:
    void controlsReachTheController();
    void connectSendAndDisconnect();
    void executeAllFromItsButtons();
    void closingTheWindowEndsTheSession();
};

// Needs no network: it only checks that editing the widgets updates the controller's inputs.
void TestLoaderWindowSession::controlsReachTheController()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const LoaderControls& c = form.Controls();
    c.txtServer->setText(QStringLiteral("10.0.0.9:2323"));
    c.TxtUser->setText(QStringLiteral("tech"));
    c.txtPassword->setText(QStringLiteral("pw-1"));
    c.chkTelnetProxy->setChecked(true);
    c.txtProxyServer->setText(QStringLiteral("10.0.0.254"));
    c.txtPort->setText(QStringLiteral("2300"));
    c.TextCLICommandList->setPlainText(QStringLiteral("save"));
    c.TextIPAddressList->setPlainText(QStringLiteral("10.0.0.1\n10.0.0.2"));
    c.chkTelnetOnly->setChecked(true);
    c.chkPassive->setChecked(true);
    c.chkResetAfterCompletion->setChecked(true);

    // The inputs are read right after the edits, with no event loop turn, so the widget changes
    // are expected to reach the controller straight away.
    const LoaderController::Inputs& inputs = form.Controller().CurrentInputs();
    QCOMPARE(inputs.server, QStringLiteral("10.0.0.9:2323"));
    QCOMPARE(inputs.user, QStringLiteral("tech"));
    QCOMPARE(inputs.password, QStringLiteral("pw-1"));
    QCOMPARE(inputs.proxyServer, QStringLiteral("10.0.0.254"));
    QCOMPARE(inputs.proxyPort, QStringLiteral("2300"));
    QCOMPARE(inputs.cliScript, QStringLiteral("save"));
    QCOMPARE(inputs.addressList, QStringLiteral("10.0.0.1\n10.0.0.2"));
    QVERIFY(inputs.telnetOnly && inputs.passive && inputs.resetAfterCompletion);
    // Unchecking afterward shows the inputs follow later changes too, not only the first state.
    c.chkPassive->setChecked(false);
    QVERIFY(!form.Controller().CurrentInputs().passive);
}

void TestLoaderWindowSession::connectSendAndDisconnect()
{
    // A free port is taken for each test, so tests and other programs do not collide.
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radios;
    // The text after the address sets the Ethernet IP and MAC and the RF IP this simulated radio
    // reports, which the labels below must show.
    QVERIFY(radios.StartFromConfig(At(port) +
                                   " --eth-ip 192.168.205.7 --eth-mac 00:0F:A5:01:02:03 --rf-ip 10.0.1.2\n"));
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const LoaderControls& c = form.Controls();

    c.txtServer->setText(At(port));
    c.cmdConnect->click();
    // The title and the enabled states change as soon as Connect is clicked, before the radio has
    // answered.
    QCOMPARE(form.windowTitle(), "Orbex Loader - " + At(port));
    QVERIFY(!c.txtServer->isEnabled() && !c.cmdConnect->isEnabled());
    QVERIFY(c.cmdDisconnect->isEnabled() && c.CommandSubmit->isEnabled());
    // The address labels fill only after the radio answers, so this waits up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(c.LabelEthIP->text(), QStringLiteral("192.168.205.7"), 10000);
    QCOMPARE(c.LabelEthMAC->text(), QStringLiteral("00:0F:A5:01:02:03"));
    QCOMPARE(c.LabelRFIP->text(), QStringLiteral("10.0.1.2"));

    c.TextCommand->setEditText(QStringLiteral("get id.stationname"));
    c.CommandSubmit->click();
    // The received text is expected to echo the sent command after a ">".
    QTRY_VERIFY(c.TextReceived->Text().contains(QStringLiteral(">get id.stationname")));
    // The submitted command is expected to become the one entry in the command box's list.
    QCOMPARE(c.TextCommand->count(), 1);

    c.cmdDisconnect->click();
    QCOMPARE(form.windowTitle(), QStringLiteral("Orbex Loader - Not Connected"));
    QVERIFY(c.txtServer->isEnabled() && c.cmdConnect->isEnabled() && !c.CommandSubmit->isEnabled());
    // A normal connect, send and disconnect must not have asked the user anything.
    QVERIFY(prompter.prompts.isEmpty());
}

void TestLoaderWindowSession::executeAllFromItsButtons()
{
    const quint16 working = UnusedTcpPort();
    const quint16 silent = UnusedTcpPort();
    SimulatedRadios radios;
    // The second radio is started with --silent, so running the script against it only ends by
    // timeout or by the skip button.
    QVERIFY(radios.StartFromConfig(At(working) + "\n" + At(silent) + " --silent\n"));
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const LoaderControls& c = form.Controls();
    // Spacing and tick are cut to 20 ms so the run finishes quickly.
    form.Controller().Sequencer().SetSpacingMs(20);
    form.Controller().Sequencer().SetTickMs(20);

    c.TextIPAddressList->setPlainText(At(working) + "\n" + At(silent));
    c.TextCLICommandList->setPlainText(QStringLiteral("save"));
    c.cmdExecuteAll->click();
    // Execute All is expected to end the script text with a line end.
    QCOMPARE(c.TextCLICommandList->toPlainText(), QStringLiteral("save\n"));
    QVERIFY(!c.cmdExecuteAll->isEnabled());
    QVERIFY(c.cmdAbort->isEnabled() && c.cmdSkipToNextRadio->isEnabled());

    // The silent radio's countdown shows on both labels.
    QTRY_VERIFY_WITH_TIMEOUT(!c.lblExecuteAllTimeOut1->isHidden() && c.txtServer->text() == At(silent),
                             10000);
    QVERIFY(!c.lblExecuteAllTimeOut2->isHidden());
    QVERIFY(c.lblExecuteAllTimeOut1->text().startsWith(QStringLiteral("Timeout: ")));
    // Skipping the silent radio lets the run finish without waiting for its timeout.
    c.cmdSkipToNextRadio->click();

    QTRY_VERIFY(c.TextReceived->Text().contains(QStringLiteral("Script Completed for All Radios.")));
    const QString text = c.TextReceived->Text();
    QVERIFY(text.contains(QStringLiteral(">save")));
    QVERIFY(text.contains(QStringLiteral("Radio Skipped by User")));
    QVERIFY(c.lblExecuteAllTimeOut1->isHidden() && c.lblExecuteAllTimeOut2->isHidden());
    QVERIFY(c.cmdExecuteAll->isEnabled() && !c.cmdAbort->isEnabled());
    // After the last radio the window is expected to be back in the not-connected state.
    QCOMPARE(form.windowTitle(), QStringLiteral("Orbex Loader - Not Connected"));
}

void TestLoaderWindowSession::closingTheWindowEndsTheSession()
{
    const quint16 port = UnusedTcpPort();
    SimulatedRadios radios;
    QVERIFY(radios.StartFromConfig(At(port) + "\n"));
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    form.show();
    const LoaderControls& c = form.Controls();
    c.txtServer->setText(At(port));
    c.cmdConnect->click();
    // The login line shows the session is really open before the window is closed.
    QTRY_VERIFY(c.TextReceived->Text().contains(QStringLiteral("200 Login successful")));

    form.close();
    // Closing must close the telnet session, not only hide the window.
    QVERIFY(!form.Controller().Flags().telnetOpen);
    QVERIFY(!form.Controller().Session().IsOpen());
    // Shown again, the window must be ready for a new connection.
    form.show();
    QVERIFY(c.cmdConnect->isEnabled());
}

QTEST_MAIN(TestLoaderWindowSession)
#include "tst_loaderwindowsession.moc"
