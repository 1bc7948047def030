/*
 * Checks that formSocketDialog, while a TCP connect to a listener that never answers is pending,
 * shows the request message and is closed quickly by Escape or the Cancel button, leaving the port
 * unconnected. The data function runs the same test body once per way of closing. A single-shot
 * timer, fired from inside the dialog's blocking Run, records what is on screen and then sends the
 * key or click.
 */
#include "comm/classComm.h"
#include "dialogs/formSocketDialog.h"
#include "platform/QtStreamSocket.h"
#include "support/RecordingPrompter.h"
#include "support/StalledListener.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestFormSocketDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsTheTargetWhileWaiting_andEscapeOrCancelEndsIt_data();
    void showsTheTargetWhileWaiting_andEscapeOrCancelEndsIt();
};

void TestFormSocketDialog::showsTheTargetWhileWaiting_andEscapeOrCancelEndsIt_data()
{
    QTest::addColumn<bool>("useEscape");
    // Each row picks the closing action: true sends Escape to the dialog, false clicks the Cancel
    // button.
    QTest::newRow("Esc") << true;
    QTest::newRow("Cancel") << false;
}

void TestFormSocketDialog::showsTheTargetWhileWaiting_andEscapeOrCancelEndsIt()
{
    QFETCH(bool, useEscape);
    RecordingPrompter prompter;
    QtStreamSocket socket;
    classComm port(prompter);
    port.InitTcpCtrl(&socket);
    formSocketDialog dialog;
    port.SetSocketDialog(&dialog);
    // A connection that neither comes nor fails: only the user ends the wait.
    StalledListener stalled;
    QVERIFY(stalled.Start());
    port.SetTcpHostName(QStringLiteral("127.0.0.1"));
    port.SetTcpRemotePort(stalled.Port());

    SocketDialogRequest request;
    request.makingConnection = true;
    // The text is compared verbatim with the label, so the dialog must show request.message
    // unchanged.
    request.message = QStringLiteral("Connecting to Host (Remote)\r\nAddress: 127.0.0.1\r\nPort: 1");
    QString shownText;
    bool shown = false;
    // Armed before Run because Run does not return until the dialog ends; after 300 ms the lambda
    // runs inside that wait.
    QTimer::singleShot(300, [&] {
        shown = dialog.isVisible();
        shownText = dialog.labelDialog->text();
        if (useEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.buttonCancel, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    dialog.Run(port, request);
    QVERIFY(shown);
    QCOMPARE(shownText, request.message);
    // Finishing in under half of ConnectWaitMs shows the user action ended the wait, not the
    // connect time limit.
    QVERIFY(clock.elapsed() < classComm::ConnectWaitMs / 2);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!port.GetTcpConnected());
    // After the run, the button keeps its "&Cancel" label and the window title stays empty.
    QCOMPARE(dialog.buttonCancel->text(), QStringLiteral("&Cancel"));
    QVERIFY(dialog.windowTitle().isEmpty());
}

QTEST_MAIN(TestFormSocketDialog)
#include "tst_formsocketdialog.moc"
