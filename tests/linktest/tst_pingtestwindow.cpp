// The ping test window's wiring: its controls reach the runner, and what the runner reports reaches the
// labels, buttons and caption. The window runs against the real ICMP socket on loopback; the sequencer
// itself is tested in tst_pingtestrunner.
#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "linktest/PingResultsFile.h"
#include "linktest/formPingTest.h"
#include "platform/IcmpSocket.h"
#include "support/RecordingPrompter.h"
#include "support/RequireIcmp.h"
#include "widgets/NumericField.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Upper bound, in milliseconds, for every wait on real loopback replies or on the runner returning
// to idle; the waits end as soon as their condition holds, so a long limit only matters on a slow
// or failing run.
constexpr int WaitMs = 20000;
const QString Loopback = QStringLiteral("127.0.0.1");

// Records and answers as RecordingPrompter does, but can first do what a user may do while a dialog of
// the given kind ("message", "save") waits: close the window, say.
struct HookedPrompter : RecordingPrompter
{
    // Which dialog triggers the hook: "message" or "save", matched exactly against the kind that
    // each override passes in.
    QString hookKind;
    // One-shot action run just before the matching dialog is answered; tests check that it is
    // empty afterwards to prove it ran.
    std::function<void()> hook;

    // Runs the hook first, so the form sees the window closed or destroyed while its message box
    // is still open, and then answers as the recording base does.
    Answer MessageBox(const QString& title, const QString& text, Icon icon, Buttons buttons) override
    {
        RunHook(QStringLiteral("message"));
        return RecordingPrompter::MessageBox(title, text, icon, buttons);
    }
    // Same as the message box override, but for the save-file dialog, so a test can choose which
    // of the two prompts the hook interrupts.
    std::optional<QString> SaveFileName(const QString& title, const QString& startPath,
                                        const QString& filter) override
    {
        RunHook(QStringLiteral("save"));
        return RecordingPrompter::SaveFileName(title, startPath, filter);
    }
    // std::exchange empties the hook before calling it, so the hook runs at most once even if it
    // raises another prompt of the same kind, and an empty hook afterwards shows it fired.
    void RunHook(const QString& kind)
    {
        if (kind == hookKind && hook)
            std::exchange(hook, nullptr)();
    }
};

// The window on a port object with a real ICMP socket; the form goes first, before the port it uses.
struct PingWindow
{
    // Declared before the port, which holds a reference to it, so the prompter outlives the port.
    HookedPrompter prompter;
    IcmpSocket icmp;
    classComm port{prompter};
    ModeFlags flags;
    std::unique_ptr<formPingTest> form;

    PingWindow()
    {
        // Hands the socket to the port before the form is built, so showing the form can open
        // ICMP; the port in the unregistered-close test lacks this and reports that it cannot
        // connect.
        port.InitIcmpCtrl(&icmp);
        form = std::make_unique<formPingTest>(port, flags, prompter);
    }
    // Drops the form while the port, socket and prompter it was built on are all still alive.
    ~PingWindow() { form.reset(); }

    // Looks controls up by object name; a wrong name returns null and the calling test crashes
    // rather than failing with a message.
    template <typename T> T* Child(const char* name) const
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    QString Text(const char* label) const { return Child<QLabel>(label)->text(); }

    // Activation matters: the runner holds a start back while the window is not active, so tests
    // that send must wait for it.
    bool Open()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    // Delay and packet count are scroll-bar steps, not milliseconds or counts; the
    // step-to-millisecond mapping is checked in the setup test, where step 4 gives 500 ms.
    void Setup(const QString& remote, double blocks, int delaySteps = 0, int dataType = 0, int packets = 1)
    {
        Child<QLineEdit>("textRemoteAddr")->setText(remote);
        Child<NumericField>("textNumOfBlocks")->SetValue(blocks);
        Child<QScrollBar>("scrollBlockDelay")->setValue(delaySteps);
        Child<QComboBox>("comboArrayType")->setCurrentIndex(dataType);
        Child<QScrollBar>("scrollNumPackets")->setValue(packets);
    }
    PingTestRunner& Runner() const { return form->Runner(); }
    // Idle is the state after the test finishes, is stopped, or ends on a socket error; a stopped
    // test passes through a stopping state first.
    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return Runner().State() == PingTestRunner::PingIdle; }, WaitMs);
    }
    // True only when start and the address field are enabled and stop is disabled, which is what
    // the window shows with no test running.
    bool SetupEnabled() const
    {
        return Child<QPushButton>("buttonStart")->isEnabled() &&
               Child<QLineEdit>("textRemoteAddr")->isEnabled() &&
               !Child<QPushButton>("buttonStop")->isEnabled();
    }
};

// The window in a frame of a multiple-document area, as the main window holds it: adopted hidden, shown by
// the menu, told when it becomes the active child. Another child window stands for the rest.
struct MdiPingWindow
{
    RecordingPrompter prompter;
    IcmpSocket icmp;
    classComm port{prompter};
    ModeFlags flags;
    // Declared after the port, so it is destroyed first, taking the form with it while the port
    // still exists.
    QMdiArea area; // owns the frames and forms; goes before the port
    formPingTest* form = nullptr;
    QMdiSubWindow* frame = nullptr;
    QMdiSubWindow* otherFrame = nullptr;

    MdiPingWindow()
    {
        port.InitIcmpCtrl(&icmp);
        // Mirrors the main window: activating a frame calls Activate on its child form, which is
        // how the form learns it is the active child and picks up the port's response interval.
        QObject::connect(&area, &QMdiArea::subWindowActivated, &area, [](QMdiSubWindow* activated) {
            if (auto* child = qobject_cast<ChildForm*>(activated ? activated->widget() : nullptr))
                child->Activate();
        });
        // Owned by the area once adopted; the struct keeps plain pointers only.
        form = new formPingTest(port, flags, prompter);
        frame = Adopt(form);
        // A plain second child that can be brought to the front so the ping window loses
        // active-child status.
        otherFrame = Adopt(new QWidget);
        // Shown explicitly because Adopt hides every frame it adds.
        otherFrame->show();
        otherFrame->widget()->show();
        area.resize(800, 600);
        area.show();
        area.activateWindow();
    }
    // Frames are adopted hidden and are not deleted on close, so the close button only hides the
    // frame and the menu can show the same form again.
    QMdiSubWindow* Adopt(QWidget* child)
    {
        QMdiSubWindow* adopted = area.addSubWindow(child);
        adopted->setAttribute(Qt::WA_DeleteOnClose, false);
        adopted->hide();
        return adopted;
    }
    // What the menu does.
    void ShowPingTest()
    {
        // Closing hides the form as well as the frame, so both are shown again; otherwise the
        // frame would reappear empty.
        if (!frame->isVisible()) {
            frame->show();
            form->show();
        }
        // Activated even when already visible, which fires subWindowActivated and so Activate on
        // the form.
        area.setActiveSubWindow(frame);
    }
    template <typename T> T* Child(const char* name) const
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

class TestPingTestWindow : public QObject
{
    Q_OBJECT
private slots:
    void controls_reachTheRunner();
    void start_runsTheTestAndShowsItsResults();
    void stopAndSocketError_freeTheSetup();
    void close_endsTheTestAndLetsGoOfTheSocket();
    void inactive_startIsPutOffUntilTheWindowIsActive();
    void activate_givesTheResponseTimerThePortInterval();
    void activate_putOffSendGoesAtTheNextRetry();
    void closeButton_closesTheFrameAndTheMenuShowsTheWindowAgain();
    void save_windowClosedOrGoneWhileAskingWritesNothing_data();
    void save_windowClosedOrGoneWhileAskingWritesNothing();
    void open_closedWhileThePortReportsLeavesNoRegistration();
    void setup_dataTypeLimitsPacketsAndDelayShows();
    void keyboard_tabAndAltLettersReachTheScrollBars();
    void blocksField_keysStepTheCount_data();
    void blocksField_keysStepTheCount();
    void settings_restoredIntoControlsAndSavedBack();
    void save_createsAppendsReplacesAndReportsFailure();
};

// Needs no ICMP: it only checks that each control writes into the runner's settings as it changes.
void TestPingTestWindow::controls_reachTheRunner()
{
    PingWindow w;
    w.form->show();
    // A reference, so every later comparison reads the live settings right after each control
    // change, with no apply step in between.
    const PingTestRunner::Settings& settings = w.Runner().Config();
    QCOMPARE(settings.remoteAddr, QStringLiteral("192.168.1.1"));

    auto* remote = w.Child<QLineEdit>("textRemoteAddr");
    remote->clear();
    QTest::keyClicks(remote, QStringLiteral("10.0.0.7"));
    QCOMPARE(settings.remoteAddr, QStringLiteral("10.0.0.7"));
    auto* blocks = w.Child<NumericField>("textNumOfBlocks");
    blocks->clear();
    QTest::keyClicks(blocks, QStringLiteral("12"));
    QCOMPARE(settings.blocksToSend, 12.0);
    // Data type is stored as the combo index.
    w.Child<QComboBox>("comboArrayType")->setCurrentIndex(3);
    QCOMPARE(settings.dataType, 3);
    w.Child<QScrollBar>("scrollNumPackets")->setValue(7);
    QCOMPARE(settings.packetsPerBlock, 7);
    // Delay step 4 maps to 500 ms, which fits 125 ms per step; the setup test checks steps 10 and
    // 80 as well.
    w.Child<QScrollBar>("scrollBlockDelay")->setValue(4);
    QCOMPARE(settings.blockDelayMs, 500);
}

void TestPingTestWindow::start_runsTheTestAndShowsItsResults()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    // Three blocks, no delay, data type 1, ten packets per block; the block size label reads 160
    // before anything is sent, which fits 16 bytes per packet.
    w.Setup(Loopback, 3, 0, 1, 10);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("160"));
    QCOMPARE(w.Text("labelMinTime"), QStringLiteral("0"));

    // Clicking start locks the setup controls and enables stop; the checks below read them right
    // after the click.
    w.Child<QPushButton>("buttonStart")->click();
    QVERIFY(!w.Child<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(!w.Child<QLineEdit>("textRemoteAddr")->isEnabled());
    QVERIFY(!w.Child<QScrollBar>("scrollBlockDelay")->isEnabled());
    QVERIFY(w.Child<QPushButton>("buttonStop")->isEnabled());
    QVERIFY(w.WaitIdle());

    const PingStatistics& stats = w.Runner().Statistics();
    QCOMPARE(stats.BlocksAnswered(), 3.0);
    QCOMPARE(w.Text("labelBlocksTxed"), QStringLiteral("3"));
    QCOMPARE(w.Text("labelBlocksRxed"), QStringLiteral("3"));
    // Three blocks answered out of three sent shows as 100 percent with three decimals.
    QCOMPARE(w.Text("labelPingQuality"), QStringLiteral("100.000 %"));
    QCOMPARE(w.Text("labelMinTime"), stats.MinimumText());
    QCOMPARE(w.Text("labelMaxTime"), stats.MaximumText());
    QCOMPARE(w.Text("labelAvgTime"), stats.AverageText());
    // After a test the caption names the port's local ICMP address and the remote.
    QCOMPARE(w.form->windowTitle(),
             QStringLiteral("Ping : ") + w.port.GetIcmpLocalAddr() + QStringLiteral(" -> 127.0.0.1"));
    QVERIFY(w.SetupEnabled());
    // A clean loopback run raises no dialog at all.
    QVERIFY(w.prompter.prompts.isEmpty());
}

void TestPingTestWindow::stopAndSocketError_freeTheSetup()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    // With zero blocks the test keeps going until it is stopped, as the close test's wait for five
    // answers also relies on.
    w.Setup(Loopback, 0);
    w.Child<QPushButton>("buttonStart")->click();
    w.Child<QPushButton>("buttonStop")->click();
    // The test still waits for its reply, but the setup is free at once.
    QCOMPARE(w.Runner().State(), PingTestRunner::PingStopping);
    QVERIFY(w.SetupEnabled());
    QVERIFY(w.WaitIdle());

    // A socket error ends the test and leaves its counts shown: one block out, none back, no minimum yet.
    w.Child<QPushButton>("buttonStart")->click();
    QVERIFY(!w.SetupEnabled());
    // Fed straight to the runner as if the socket had reported it; the code and text are simply
    // passed through, and the setup is freed before any event loop runs.
    w.Runner().IcmpLastError(10065, QStringLiteral("No route to host"));
    QVERIFY(w.SetupEnabled());
    // Lets queued updates reach the labels before they are read.
    QTest::qWait(100);
    QCOMPARE(w.Text("labelBlocksTxed"), QStringLiteral("1"));
    QCOMPARE(w.Text("labelBlocksRxed"), QStringLiteral("0"));
    // With no reply the minimum label shows "0.00", while before any test it shows "0".
    QCOMPARE(w.Text("labelMinTime"), QStringLiteral("0.00"));
    QCOMPARE(w.Text("labelPingQuality"), QStringLiteral("0.000 %"));
    QVERIFY(w.prompter.prompts.isEmpty());
}

void TestPingTestWindow::close_endsTheTestAndLetsGoOfTheSocket()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    QVERIFY(w.port.GetIcmpOpened());
    w.Setup(Loopback, 0);
    w.Child<QPushButton>("buttonStart")->click();
    // Waits for five answers so the test is surely running when the window closes.
    QVERIFY(QTest::qWaitFor([&] { return w.Runner().Statistics().BlocksAnswered() >= 5; }, WaitMs));
    // Closing must stop the test and close the port's ICMP socket at once, not on a later event.
    w.form->close();
    QVERIFY(!w.port.GetIcmpOpened());
    QCOMPARE(w.Runner().State(), PingTestRunner::PingIdle);
    QVERIFY(w.SetupEnabled());
    // Sampled and compared after 200 ms: an unchanged count shows no timer keeps sending after
    // close.
    const double sent = w.Runner().Statistics().BlocksSent();
    QTest::qWait(200);
    QCOMPARE(w.Runner().Statistics().BlocksSent(), sent);

    // Opened again, the window takes the socket again and numbers its blocks from the start.
    w.form->show();
    QVERIFY(w.port.GetIcmpOpened());
    // The sequence restarts at 0 on reopening.
    QCOMPARE(w.Runner().SequenceNumber(), 0);
    QVERIFY(w.prompter.prompts.isEmpty());
}

void TestPingTestWindow::inactive_startIsPutOffUntilTheWindowIsActive()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 1);
    // A second top-level window takes activation away from the ping window.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    // While inactive, start is only noted as pending: nothing is sent, the state stays idle and
    // the setup stays enabled.
    w.Child<QPushButton>("buttonStart")->click();
    QVERIFY(w.Runner().PendingStart());
    QCOMPARE(w.Runner().State(), PingTestRunner::PingIdle);
    QCOMPARE(w.Runner().SequenceNumber(), 0);
    QVERIFY(w.SetupEnabled());

    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // Once active, the second click sends the first block, so the sequence number becomes 1.
    w.Child<QPushButton>("buttonStart")->click();
    QCOMPARE(w.Runner().SequenceNumber(), 1);
    QVERIFY(w.WaitIdle());
    QCOMPARE(w.Text("labelBlocksRxed"), QStringLiteral("1"));
}

void TestPingTestWindow::activate_givesTheResponseTimerThePortInterval()
{
    PingWindow w;
    w.form->show();
    // Set after show but before Activate; the test expects Activate to read the port's interval
    // anew rather than keep a value taken earlier.
    w.port.SetIpResponseInterval(4500);
    w.form->Activate();
    QCOMPARE(w.Runner().ResponseTimer().interval(), 4500);
}

void TestPingTestWindow::activate_putOffSendGoesAtTheNextRetry()
{
    REQUIRE_ICMP();
    MdiPingWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.area));
    w.ShowPingTest();
    QVERIFY(w.form->IsActiveChild());
    w.Child<QLineEdit>("textRemoteAddr")->setText(Loopback);
    w.Child<QPushButton>("buttonStart")->click();
    PingTestRunner& runner = w.form->Runner();
    // Two answers show the test is running steadily before focus moves.
    QVERIFY(QTest::qWaitFor([&] { return runner.Statistics().BlocksAnswered() >= 2; }, WaitMs));

    // Another child window in front: the next send is put off.
    w.area.setActiveSubWindow(w.otherFrame);
    // The runner stays in waiting and retries on its timer instead of sending while in the
    // background.
    QVERIFY(QTest::qWaitFor([&] { return runner.State() == PingTestRunner::PingWaiting; }, WaitMs));
    const double sent = runner.Statistics().BlocksSent();

    // Back in front, the 250 ms retry goes on counting down: activation neither restarts nor stops it.
    const int remaining = runner.ResponseTimer().remainingTime();
    w.area.setActiveSubWindow(w.frame);
    QVERIFY(w.form->IsActiveChild());
    QVERIFY(runner.ResponseTimer().isActive());
    // The timer keeps the retry interval, not the port's response interval, even though Activate
    // ran.
    QCOMPARE(runner.ResponseTimer().interval(), PingTestRunner::WaitingRetryMs);
    QVERIFY(runner.ResponseTimer().remainingTime() <= remaining);
    QVERIFY(QTest::qWaitFor([&] { return runner.Statistics().BlocksSent() > sent; }, WaitMs));
    // Stops the endless test before the fixture is destroyed.
    runner.StopPingTest(false);
}

void TestPingTestWindow::closeButton_closesTheFrameAndTheMenuShowsTheWindowAgain()
{
    MdiPingWindow w;
    w.ShowPingTest();
    QVERIFY(w.frame->isVisible());
    QVERIFY(w.form->IsLoaded());

    // Close hides the frame, unloads the form and detaches the runner from the port, while the
    // form object itself stays alive.
    w.Child<QPushButton>("buttonClose")->click();
    QVERIFY(!w.frame->isVisible());
    QVERIFY(!w.form->IsLoaded());
    QVERIFY(!w.form->Runner().IsAttached());

    // The menu opens it again with its controls, not an empty frame.
    w.ShowPingTest();
    QVERIFY(w.frame->isVisible());
    QVERIFY(w.form->isVisible());
    QVERIFY(w.Child<QPushButton>("buttonStart")->isVisible());
    QVERIFY(w.form->IsLoaded());
    QVERIFY(w.form->Runner().IsAttached());
}

void TestPingTestWindow::save_windowClosedOrGoneWhileAskingWritesNothing_data()
{
    // Names which dialog's hook closes or destroys the window: "save" for the file dialog,
    // "message" for the overwrite question.
    QTest::addColumn<QString>("askedBy"); // the dialog during which it happens
    // True destroys the form object; false only closes it.
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed during the file dialog") << QStringLiteral("save") << false;
    QTest::newRow("closed during the overwrite question") << QStringLiteral("message") << false;
    QTest::newRow("destroyed during the file dialog") << QStringLiteral("save") << true;
    QTest::newRow("destroyed during the overwrite question") << QStringLiteral("message") << true;
}

void TestPingTestWindow::save_windowClosedOrGoneWhileAskingWritesNothing()
{
    REQUIRE_ICMP();
    QFETCH(QString, askedBy);
    QFETCH(bool, destroy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    // Written first so the test can prove the file is left byte for byte unchanged.
    const QByteArray before = "earlier results\r\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 1);
    w.Child<QPushButton>("buttonStart")->click();
    // One answered block is needed, since saving asks nothing when nothing has been sent.
    QVERIFY(w.WaitIdle());

    // Queued answers: the file name for the save dialog and Yes for the overwrite question that
    // follows because the file exists.
    w.prompter.texts.enqueue(path);
    w.prompter.answers.enqueue(Prompter::Answer::Yes); // overwrite, were the window still there
    w.prompter.hookKind = askedBy;
    w.prompter.hook = [&] {
        if (destroy)
            w.form.reset();
        else
            w.form->close();
    };
    // Held as a raw pointer because the hook may reset w.form while SavePingResults is still
    // running on this object.
    formPingTest* form = w.form.get();
    form->SavePingResults();
    QVERIFY(!w.prompter.hook); // it did happen
    QCOMPARE(w.form == nullptr, destroy);
    // One prompt when the hook fires at the file dialog; two when it fires at the overwrite
    // question, which comes after the file dialog.
    QCOMPARE(w.prompter.prompts.size(), askedBy == QStringLiteral("save") ? 1 : 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Neither closing nor destroying the window while a dialog is open may write to the file.
    QCOMPARE(file.readAll(), before);
}

void TestPingTestWindow::open_closedWhileThePortReportsLeavesNoRegistration()
{
    // A port without an ICMP socket tells the user it could not connect; the window is closed meanwhile.
    HookedPrompter prompter;
    classComm port{prompter};
    ModeFlags flags;
    // The port never receives an ICMP socket, so showing the form makes it report a failed
    // connection through the prompter.
    formPingTest form(port, flags, prompter);
    prompter.hookKind = QStringLiteral("message");
    // Closes the form from inside that report, while show is still in progress.
    prompter.hook = [&] { form.close(); };
    form.show();
    QVERIFY(!prompter.hook);
    QCOMPARE(prompter.MessageTexts(), QStringList{QStringLiteral("Unable to Connect to the Remote Host!")});
    QVERIFY(!form.IsLoaded());
    QVERIFY(!form.Runner().IsAttached());
    // The runner must not stay registered for ICMP data on the port once the close wins over the
    // open.
    QVERIFY(!port.Observers().Contains(CommEvent::IcmpData, &form.Runner()));
}

void TestPingTestWindow::keyboard_tabAndAltLettersReachTheScrollBars()
{
    PingWindow w;
    w.form->show();
    // Sets the active window directly so keyboard focus can land in the form.
    QApplication::setActiveWindow(w.form.get());
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    auto* remote = w.Child<QLineEdit>("textRemoteAddr");
    remote->setFocus();
    // Two tabs from the address field reach the packet scroll bar, which pins down the tab order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.Child<QScrollBar>("scrollNumPackets"));
    // Right steps the bar by one, from its lowest value 1 to 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(w.Child<QScrollBar>("scrollNumPackets")->value(), 2);
    // Alt+D moves focus to the delay scroll bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), w.Child<QScrollBar>("scrollBlockDelay"));
}

void TestPingTestWindow::setup_dataTypeLimitsPacketsAndDelayShows()
{
    PingWindow w;
    w.form->show();
    auto* combo = w.Child<QComboBox>("comboArrayType");
    auto* packets = w.Child<QScrollBar>("scrollNumPackets");
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->itemText(3), QStringLiteral("ASCII Number Pattern"));
    // With data type 0 the full 1024 packets pass to the runner unchanged.
    packets->setValue(1024);
    QCOMPARE(w.Runner().Config().packetsPerBlock, 1024);
    combo->setCurrentIndex(2);
    // Type 2 uses 52-byte packets; 315 × 52 = 16380, and the other types fit the same 16384-byte
    // cap: 341 × 48 = 16368 and 1024 × 16 = 16384.
    QCOMPARE(w.Text("labelPacketSize"), QStringLiteral("52"));
    QCOMPARE(w.Runner().Config().packetsPerBlock, 315);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("16380"));
    combo->setCurrentIndex(3);
    QCOMPARE(w.Runner().Config().packetsPerBlock, 341);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("16368"));
    QCOMPARE(w.Text("labelNumPackets"), QStringLiteral("341"));
    // Only the runner's count and the labels are limited; the bar keeps 1024, so going back to
    // type 1 restores all 1024 packets.
    QCOMPARE(packets->value(), 1024); // the scroll bar keeps its position
    combo->setCurrentIndex(1);
    QCOMPARE(w.Runner().Config().packetsPerBlock, 1024);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("16384"));

    auto* delay = w.Child<QScrollBar>("scrollBlockDelay");
    delay->setValue(10);
    // Step 10 gives 1250 ms, shown in seconds with three decimals; step 80 gives 10 seconds.
    QCOMPARE(w.Text("labelBlockDelay"), QStringLiteral("1.250 S"));
    QCOMPARE(w.Runner().Config().blockDelayMs, 1250);
    delay->setValue(80);
    QCOMPARE(w.Text("labelBlockDelay"), QStringLiteral("10.000 S"));
}

void TestPingTestWindow::blocksField_keysStepTheCount_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<double>("expected");
    // Up and down step by 1, page keys by 10; Ctrl makes them 100 and 1000.
    QTest::newRow("up") << 5.0 << int(Qt::Key_Up) << false << 6.0;
    QTest::newRow("down") << 5.0 << int(Qt::Key_Down) << false << 4.0;
    QTest::newRow("page up") << 5.0 << int(Qt::Key_PageUp) << false << 15.0;
    QTest::newRow("ctrl up") << 5.0 << int(Qt::Key_Up) << true << 105.0;
    QTest::newRow("ctrl page up") << 5.0 << int(Qt::Key_PageUp) << true << 1005.0;
    // Page down from 5 would pass zero, so the count stops at 0.
    QTest::newRow("down stops at 0") << 5.0 << int(Qt::Key_PageDown) << false << 0.0;
    // Page up from 4294967290 would pass 4294967295, so the count stops there.
    QTest::newRow("up stops at the top") << 4294967290.0 << int(Qt::Key_PageUp) << false << 4294967295.0;
}

void TestPingTestWindow::blocksField_keysStepTheCount()
{
    QFETCH(double, start);
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(double, expected);
    PingWindow w;
    w.form->show();
    auto* field = w.Child<NumericField>("textNumOfBlocks");
    field->SetValue(start);
    // The key is sent to the field itself, which must also push the new value to the runner.
    QTest::keyClick(field, Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(field->Value(), expected);
    QCOMPARE(w.Runner().Config().blocksToSend, expected);
}

void TestPingTestWindow::settings_restoredIntoControlsAndSavedBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("test.ini"));
    const QString section = QStringLiteral("Ping Test Window");
    WriteIniValue(ini, section, QStringLiteral("Remote Address"), QStringLiteral("10.1.2.3"));
    WriteIniValue(ini, section, QStringLiteral("Blocks"), 25);
    // 500 steps is past the bar's maximum of 80, so the bar clamps it and the runner gets 80 × 125
    // = 10000 ms.
    WriteIniValue(ini, section, QStringLiteral("Block Delay"), 500); // beyond the scroll bar
    WriteIniValue(ini, section, QStringLiteral("Data Type"), 2);
    // 400 packets stay on the bar, but data type 2 caps the runner at 315.
    WriteIniValue(ini, section, QStringLiteral("Number of Packets"), 400);
    WriteIniValue(ini, section, QStringLiteral("Ping Test File"), dir.filePath(QStringLiteral("old.txt")));

    PingWindow w;
    // Restored before show, so the controls are filled from the file when the window opens.
    w.form->Restore(ini, section);
    w.form->show();
    QCOMPARE(w.Child<QLineEdit>("textRemoteAddr")->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(w.Child<NumericField>("textNumOfBlocks")->Value(), 25.0);
    QCOMPARE(w.Child<QScrollBar>("scrollBlockDelay")->value(), 80);
    QCOMPARE(w.Child<QComboBox>("comboArrayType")->currentIndex(), 2);
    QCOMPARE(w.Child<QScrollBar>("scrollNumPackets")->value(), 400);
    // What the controls show is what the runner will test with.
    const PingTestRunner::Settings& settings = w.Runner().Config();
    QCOMPARE(settings.remoteAddr, QStringLiteral("10.1.2.3"));
    QCOMPARE(settings.blocksToSend, 25.0);
    QCOMPARE(settings.blockDelayMs, 10000);
    QCOMPARE(settings.dataType, 2);
    QCOMPARE(settings.packetsPerBlock, 315);
    QCOMPARE(w.form->PingTestFile(), dir.filePath(QStringLiteral("old.txt")));

    w.Setup(QStringLiteral("127.0.0.9"), 7, 3, 3, 12);
    w.form->close();
    // Called after close, so saving does not depend on the window being open.
    w.form->Save(ini, section);
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Remote Address"), QString()),
             QStringLiteral("127.0.0.9"));
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Blocks"), 0), QStringLiteral("7"));
    // Saved as the bar step, 3, not as milliseconds; packets are likewise the bar's value.
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Block Delay"), 0), QStringLiteral("3"));
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Data Type"), 0), QStringLiteral("3"));
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Number of Packets"), 0), QStringLiteral("12"));
}

void TestPingTestWindow::save_createsAppendsReplacesAndReportsFailure()
{
    REQUIRE_ICMP();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    PingWindow w;
    QVERIFY(w.Open());

    // Nothing sent yet: nothing is asked.
    w.form->SavePingResults();
    QVERIFY(w.prompter.prompts.isEmpty());

    w.Setup(Loopback, 1);
    w.Child<QPushButton>("buttonStart")->click();
    QVERIFY(w.WaitIdle());
    // Re-reads the file on each call; splitting on the LF of each CR LF leaves an empty last item,
    // and a missing file gives an empty list.
    const auto lines = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };

    w.prompter.texts.enqueue(path);
    // The save button leads to the same save path; a file that does not exist yet is written
    // without an overwrite question.
    w.Child<QPushButton>("buttonSave")->click();
    QCOMPARE(w.prompter.prompts.size(), 1);
    QCOMPARE(w.prompter.prompts[0].kind, QStringLiteral("save"));
    QCOMPARE(w.prompter.prompts[0].title, QStringLiteral("Save Ping Test File As"));
    QList<QByteArray> content = lines();
    QCOMPARE(content.size(), 3); // header, line, and the empty rest after the last CR LF
    QCOMPARE(content[0], PingResultsFile::Header().toLatin1() + "\r");
    // The data line begins with the padded remote address, and the quality column shows 100
    // percent.
    QVERIFY(content[1].startsWith("         127.0.0.1           16"));
    QVERIFY(content[1].contains("      100.000"));
    // The chosen path is kept as the window's results file.
    QCOMPARE(w.form->PingTestFile(), path);

    // Existing file: No appends a line, Cancel does nothing, Yes starts the file anew.
    const QList<std::pair<Prompter::Answer, int>> answers = {
        {Prompter::Answer::No, 4}, {Prompter::Answer::Cancel, 4}, {Prompter::Answer::Yes, 3}};
    for (const auto& [answer, expectedLines] : answers) {
        // Cleared each round so the prompt list holds this save's two prompts only.
        w.prompter.Clear();
        w.prompter.texts.enqueue(path);
        w.prompter.answers.enqueue(answer);
        w.form->SavePingResults();
        QCOMPARE(w.prompter.prompts.size(), 2);
        QCOMPARE(w.prompter.prompts[1].text,
                 path + QStringLiteral(
                            " already exists!\nClick Yes to Over-Write.\nClick No to Append data to end "
                            "of file.\nClick Cancel to do nothing."));
        QCOMPARE(w.prompter.prompts[1].buttons, Prompter::Buttons::YesNoCancel);
        QCOMPARE(lines().size(), expectedLines);
    }

    // A file that cannot be written is reported, naming it.
    const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/results.txt"));
    w.prompter.Clear();
    w.prompter.texts.enqueue(unwritable);
    w.form->SavePingResults();
    QCOMPARE(w.prompter.MessageTexts().size(), 1);
    QVERIFY(w.prompter.MessageTexts()[0].contains(unwritable));
    // Failure is reported once, naming the path, and no file is left behind.
    QVERIFY(!QFile::exists(unwritable));
}

// Builds the application object the widgets need and runs every private slot, pairing each _data
// slot with its test.
QTEST_MAIN(TestPingTestWindow)
#include "tst_pingtestwindow.moc"
