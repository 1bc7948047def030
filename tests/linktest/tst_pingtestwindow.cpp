// The ping test window against the real ICMP socket on loopback, and with crafted replies for what it must
// ignore.
#include "core/IniAccess.h"
#include "widgets/NumericField.h"
#include "comm/classComm.h"
#include "linktest/PingPacket.h"
#include "linktest/PingResultsFile.h"
#include "linktest/formPingTest.h"
#include "platform/IcmpSocket.h"
#include "support/RecordingPrompter.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int WaitMs = 20000;
const QString Loopback = QStringLiteral("127.0.0.1");

// An echo reply as the socket delivers it: a 20-byte IP header, then the ICMP message.
QByteArray Reply(int sequence, int type = 0, int identifier = PingPacket::Identifier, int length = 36)
{
    QByteArray datagram(36, 'x');
    datagram[0] = char(0x45);
    datagram[20] = char(type);
    datagram[21] = 0;
    datagram[24] = char(identifier >> 8);
    datagram[25] = char(identifier & 0xFF);
    datagram[26] = char((sequence >> 8) & 0xFF);
    datagram[27] = char(sequence & 0xFF);
    datagram.truncate(length);
    return datagram;
}

// The window on a port object with a real ICMP socket; the form goes first, before the port it uses.
struct PingWindow
{
    RecordingPrompter prompter;
    IcmpSocket icmp;
    classComm port{prompter};
    ModeFlags flags;
    std::unique_ptr<formPingTest> form;

    PingWindow()
    {
        port.InitIcmpCtrl(&icmp);
        form = std::make_unique<formPingTest>(port, flags, prompter);
    }
    ~PingWindow() { form.reset(); }

    template <typename T> T* Child(const char* name) const
    {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    QString Text(const char* label) const { return Child<QLabel>(label)->text(); }

    bool Open()
    {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void Setup(const QString& remote, double blocks, int delaySteps = 0, int dataType = 0, int packets = 1)
    {
        Child<QLineEdit>("textRemoteAddr")->setText(remote);
        Child<NumericField>("textNumOfBlocks")->SetValue(blocks);
        Child<QScrollBar>("scrollBlockDelay")->setValue(delaySteps);
        Child<QComboBox>("comboArrayType")->setCurrentIndex(dataType);
        Child<QScrollBar>("scrollNumPackets")->setValue(packets);
    }
    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return form->State() == formPingTest::PingIdle; }, WaitMs);
    }
};

bool IcmpAvailable(QString& why)
{
    IcmpSocket probe;
    if (probe.Bind())
        return true;
    why = QStringLiteral("No ICMP socket here: ") + probe.LastErrorDescription();
    return false;
}

#define REQUIRE_ICMP()                                                                                       \
    do {                                                                                                     \
        QString why;                                                                                         \
        if (!IcmpAvailable(why))                                                                             \
            QSKIP(qPrintable(why));                                                                          \
    } while (false)

} // namespace

class TestPingTestWindow : public QObject
{
    Q_OBJECT
private slots:
    void echo_runsItsBlocksAndStops_data();
    void echo_runsItsBlocksAndStops();
    void echo_sequenceContinuesAcrossTests();
    void replies_otherThanTheOutstandingOneAreIgnored_data();
    void replies_otherThanTheOutstandingOneAreIgnored();
    void duplicateReply_countsOnce();
    void stop_waitsForTheOutstandingReply();
    void socketError_endsTheTestAtOnce();
    void close_endsTheTestAndLetsGoOfTheSocket();
    void inactive_startIsPutOffAndSendingPauses();
    void setup_dataTypeLimitsPacketsAndDelayShows();
    void blocksField_keysStepTheCount_data();
    void blocksField_keysStepTheCount();
    void settings_restoredIntoControlsAndSavedBack();
    void save_createsAppendsReplacesAndReportsFailure();
};

void TestPingTestWindow::echo_runsItsBlocksAndStops_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("packets");
    QTest::addColumn<QString>("blockSize");
    QTest::newRow("binary, one packet") << 0 << 1 << QStringLiteral("16");
    QTest::newRow("random, ten packets") << 1 << 10 << QStringLiteral("160");
    QTest::newRow("ascii, largest block") << 2 << 1024 << QStringLiteral("16380");
    QTest::newRow("number pattern") << 3 << 1024 << QStringLiteral("16368");
}

void TestPingTestWindow::echo_runsItsBlocksAndStops()
{
    REQUIRE_ICMP();
    QFETCH(int, dataType);
    QFETCH(int, packets);
    QFETCH(QString, blockSize);
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 3, 0, dataType, packets);
    QCOMPARE(w.Text("labelBlockSize"), blockSize);
    QCOMPARE(w.Text("labelMinTime"), QStringLiteral("0"));

    w.Child<QPushButton>("buttonStart")->click();
    QVERIFY(!w.Child<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(w.Child<QPushButton>("buttonStop")->isEnabled());
    QVERIFY(w.WaitIdle());

    const PingStatistics& stats = w.form->Statistics();
    QCOMPARE(stats.BlocksSent(), 3.0);
    QCOMPARE(stats.BlocksAnswered(), 3.0);
    QVERIFY(stats.Minimum() > 0);
    QVERIFY(stats.Minimum() <= stats.Average() && stats.Average() <= stats.Maximum());
    QVERIFY(stats.Maximum() < 1.0);
    QCOMPARE(w.Text("labelBlocksTxed"), QStringLiteral("3"));
    QCOMPARE(w.Text("labelBlocksRxed"), QStringLiteral("3"));
    QCOMPARE(w.Text("labelPingQuality"), QStringLiteral("100.000 %"));
    QCOMPARE(w.Text("labelAvgTime"), stats.AverageText());
    QVERIFY(w.form->windowTitle().startsWith(QStringLiteral("Ping : ")));
    QVERIFY(w.form->windowTitle().endsWith(QStringLiteral(" -> 127.0.0.1")));
    QVERIFY(w.Child<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(!w.Child<QPushButton>("buttonStop")->isEnabled());
    QVERIFY(w.prompter.prompts.isEmpty());
}

void TestPingTestWindow::echo_sequenceContinuesAcrossTests()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 2);
    w.form->StartPingTest();
    QVERIFY(w.WaitIdle());
    QCOMPARE(w.form->SequenceNumber(), 2);
    w.form->StartPingTest();
    QVERIFY(w.WaitIdle());
    // The new test counts afresh but numbers on.
    QCOMPARE(w.form->SequenceNumber(), 4);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 2.0);
}

void TestPingTestWindow::replies_otherThanTheOutstandingOneAreIgnored_data()
{
    QTest::addColumn<int>("sequenceOffset");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("sender");
    const int id = PingPacket::Identifier;
    QTest::newRow("28 bytes") << 0 << 0 << id << 28 << Loopback;
    QTest::newRow("IP header only") << 0 << 0 << id << 20 << Loopback;
    QTest::newRow("other host") << 0 << 0 << id << 36 << QStringLiteral("127.0.0.2");
    QTest::newRow("no sender") << 0 << 0 << id << 36 << QString();
    QTest::newRow("other identifier") << 0 << 0 << id + 1 << 36 << Loopback;
    QTest::newRow("earlier sequence") << -1 << 0 << id << 36 << Loopback;
    QTest::newRow("own request") << 0 << 8 << id << 36 << Loopback;
}

void TestPingTestWindow::replies_otherThanTheOutstandingOneAreIgnored()
{
    REQUIRE_ICMP();
    QFETCH(int, sequenceOffset);
    QFETCH(int, type);
    QFETCH(int, identifier);
    QFETCH(int, length);
    QFETCH(QString, sender);
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 1);
    // The real reply needs the event loop, so until then the crafted ones are all the window sees.
    w.form->StartPingTest();
    QCOMPARE(w.form->State(), formPingTest::PingAwaitingReply);
    const int sequence = w.form->SequenceNumber();
    w.form->RxIcmpData(Reply(sequence + sequenceOffset, type, identifier, length), sender, 0);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 0.0);
    QCOMPARE(w.form->State(), formPingTest::PingAwaitingReply);

    // The matching reply ends the one-block test; the real one that follows finds the window idle.
    w.form->RxIcmpData(Reply(sequence), Loopback, 0);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 1.0);
    QCOMPARE(w.form->State(), formPingTest::PingIdle);
    QTest::qWait(100);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 1.0);
    QCOMPARE(w.Text("labelPingQuality"), QStringLiteral("100.000 %"));
}

void TestPingTestWindow::duplicateReply_countsOnce()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 0, 8); // the next block waits a second, so the window stays on this one
    w.form->StartPingTest();
    const QByteArray reply = Reply(w.form->SequenceNumber());
    w.form->RxIcmpData(reply, Loopback, 0);
    w.form->RxIcmpData(reply, Loopback, 0);
    QCOMPARE(w.form->State(), formPingTest::PingAwaitingReply);
    QCOMPARE(w.form->Statistics().BlocksSent(), 1.0);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 1.0);
    QTest::qWait(100); // the real reply of the same block
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 1.0);
    QCOMPARE(w.Text("labelPingQuality"), QStringLiteral("100.000 %"));
    w.form->StopPingTest(false);
}

void TestPingTestWindow::stop_waitsForTheOutstandingReply()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 0);
    w.form->StartPingTest();
    w.Child<QPushButton>("buttonStop")->click();
    QCOMPARE(w.form->State(), formPingTest::PingStopping);
    QVERIFY(w.Child<QPushButton>("buttonStart")->isEnabled());
    QVERIFY(w.Child<QLineEdit>("textRemoteAddr")->isEnabled());
    QVERIFY(!w.Child<QPushButton>("buttonStop")->isEnabled());

    // A reply that still comes is counted before the window goes idle.
    w.form->RxIcmpData(Reply(w.form->SequenceNumber()), Loopback, 0);
    QCOMPARE(w.form->State(), formPingTest::PingIdle);
    QCOMPARE(w.form->Statistics().BlocksSent(), 1.0);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 1.0);

    // Start while stopping begins a new test at once, its counts reset.
    w.form->StartPingTest();
    w.form->StopPingTest(true);
    w.form->StartPingTest();
    QCOMPARE(w.form->State(), formPingTest::PingAwaitingReply);
    QVERIFY(!w.form->PendingStart());
    QCOMPARE(w.form->Statistics().BlocksSent(), 1.0);
    QCOMPARE(w.form->Statistics().BlocksAnswered(), 0.0);
    w.form->StopPingTest(false);
    QCOMPARE(w.form->State(), formPingTest::PingIdle);
}

void TestPingTestWindow::socketError_endsTheTestAtOnce()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 0);
    w.form->StartPingTest();
    w.form->IcmpLastError(10065, QStringLiteral("No route to host"));
    QCOMPARE(w.form->State(), formPingTest::PingIdle);
    QVERIFY(w.Child<QPushButton>("buttonStart")->isEnabled());
    QTest::qWait(100);
    // The statistics stay: one block out, none back, no minimum yet.
    QCOMPARE(w.form->Statistics().BlocksSent(), 1.0);
    QCOMPARE(w.Text("labelBlocksTxed"), QStringLiteral("1"));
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
    w.form->StartPingTest();
    QVERIFY(QTest::qWaitFor([&] { return w.form->Statistics().BlocksAnswered() >= 5; }, WaitMs));
    w.form->close();
    QVERIFY(!w.port.GetIcmpOpened());
    const double sent = w.form->Statistics().BlocksSent();
    QTest::qWait(200);
    QCOMPARE(w.form->Statistics().BlocksSent(), sent);
    QVERIFY(w.prompter.prompts.isEmpty());
}

void TestPingTestWindow::inactive_startIsPutOffAndSendingPauses()
{
    REQUIRE_ICMP();
    PingWindow w;
    QVERIFY(w.Open());
    w.Setup(Loopback, 0, 1); // a block every 125 ms
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    w.form->StartPingTest();
    QVERIFY(w.form->PendingStart());
    QCOMPARE(w.form->State(), formPingTest::PingIdle);
    QCOMPARE(w.form->SequenceNumber(), 0);

    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.form->StartPingTest();
    QVERIFY(QTest::qWaitFor([&] { return w.form->Statistics().BlocksAnswered() >= 2; }, WaitMs));

    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTest::qWait(300); // a send due now is put off
    const double sentWhileAway = w.form->Statistics().BlocksSent();
    QTest::qWait(500);
    QCOMPARE(w.form->Statistics().BlocksSent(), sentWhileAway);

    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QVERIFY(QTest::qWaitFor([&] { return w.form->Statistics().BlocksSent() >= sentWhileAway + 2; }, WaitMs));
    w.form->StopPingTest(false);
    QCOMPARE(w.form->Statistics().BlocksAnswered() + 1 >= w.form->Statistics().BlocksSent(), true);
}

void TestPingTestWindow::setup_dataTypeLimitsPacketsAndDelayShows()
{
    PingWindow w;
    w.form->show();
    auto* combo = w.Child<QComboBox>("comboArrayType");
    auto* packets = w.Child<QScrollBar>("scrollNumPackets");
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->itemText(3), QStringLiteral("ASCII Number Pattern"));
    packets->setValue(1024);
    QCOMPARE(w.form->PacketsPerBlock(), 1024);
    combo->setCurrentIndex(2);
    QCOMPARE(w.Text("labelPacketSize"), QStringLiteral("52"));
    QCOMPARE(w.form->PacketsPerBlock(), 315);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("16380"));
    combo->setCurrentIndex(3);
    QCOMPARE(w.form->PacketsPerBlock(), 341);
    QCOMPARE(w.Text("labelNumPackets"), QStringLiteral("341"));
    QCOMPARE(packets->value(), 1024); // the scroll bar keeps its position
    combo->setCurrentIndex(1);
    QCOMPARE(w.form->PacketsPerBlock(), 1024);
    QCOMPARE(w.Text("labelBlockSize"), QStringLiteral("16384"));

    auto* delay = w.Child<QScrollBar>("scrollBlockDelay");
    delay->setValue(10);
    QCOMPARE(w.Text("labelBlockDelay"), QStringLiteral("1.250 S"));
    QCOMPARE(w.form->BlockDelayMs(), 1250);
    delay->setValue(80);
    QCOMPARE(w.Text("labelBlockDelay"), QStringLiteral("10.000 S"));
}

void TestPingTestWindow::blocksField_keysStepTheCount_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<double>("expected");
    QTest::newRow("up") << 5.0 << int(Qt::Key_Up) << false << 6.0;
    QTest::newRow("down") << 5.0 << int(Qt::Key_Down) << false << 4.0;
    QTest::newRow("page up") << 5.0 << int(Qt::Key_PageUp) << false << 15.0;
    QTest::newRow("ctrl up") << 5.0 << int(Qt::Key_Up) << true << 105.0;
    QTest::newRow("ctrl page up") << 5.0 << int(Qt::Key_PageUp) << true << 1005.0;
    QTest::newRow("down stops at 0") << 5.0 << int(Qt::Key_PageDown) << false << 0.0;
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
    QTest::keyClick(field, Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(field->Value(), expected);
}

void TestPingTestWindow::settings_restoredIntoControlsAndSavedBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("test.ini"));
    const QString section = QStringLiteral("Ping Test Window");
    WriteIniValue(ini, section, QStringLiteral("Remote Address"), QStringLiteral("10.1.2.3"));
    WriteIniValue(ini, section, QStringLiteral("Blocks"), 25);
    WriteIniValue(ini, section, QStringLiteral("Block Delay"), 500); // beyond the scroll bar
    WriteIniValue(ini, section, QStringLiteral("Data Type"), 2);
    WriteIniValue(ini, section, QStringLiteral("Number of Packets"), 400);
    WriteIniValue(ini, section, QStringLiteral("Ping Test File"), dir.filePath(QStringLiteral("old.txt")));

    PingWindow w;
    w.form->Restore(ini, section);
    w.form->show();
    QCOMPARE(w.Child<QLineEdit>("textRemoteAddr")->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(w.Child<NumericField>("textNumOfBlocks")->Value(), 25.0);
    QCOMPARE(w.Child<QScrollBar>("scrollBlockDelay")->value(), 80);
    QCOMPARE(w.Child<QComboBox>("comboArrayType")->currentIndex(), 2);
    QCOMPARE(w.Child<QScrollBar>("scrollNumPackets")->value(), 400);
    QCOMPARE(w.form->PacketsPerBlock(), 315);
    QCOMPARE(w.form->PingTestFile(), dir.filePath(QStringLiteral("old.txt")));

    w.Setup(QStringLiteral("127.0.0.9"), 7, 3, 3, 12);
    w.form->close();
    w.form->Save(ini, section);
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Remote Address"), QString()),
             QStringLiteral("127.0.0.9"));
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Blocks"), 0), QStringLiteral("7"));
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
    w.form->StartPingTest();
    QVERIFY(w.WaitIdle());
    const auto lines = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };

    w.prompter.texts.enqueue(path);
    w.Child<QPushButton>("buttonSave")->click();
    QCOMPARE(w.prompter.prompts.size(), 1);
    QCOMPARE(w.prompter.prompts[0].kind, QStringLiteral("save"));
    QCOMPARE(w.prompter.prompts[0].title, QStringLiteral("Save Ping Test File As"));
    QList<QByteArray> content = lines();
    QCOMPARE(content.size(), 3); // header, line, and the empty rest after the last CR LF
    QCOMPARE(content[0], PingResultsFile::Header().toLatin1() + "\r");
    QVERIFY(content[1].startsWith("         127.0.0.1           16"));
    QVERIFY(content[1].contains("      100.000"));
    QCOMPARE(w.form->PingTestFile(), path);

    // Existing file: No appends a line, Cancel does nothing, Yes starts the file anew.
    const QList<std::pair<Prompter::Answer, int>> answers = {
        {Prompter::Answer::No, 4}, {Prompter::Answer::Cancel, 4}, {Prompter::Answer::Yes, 3}};
    for (const auto& [answer, expectedLines] : answers) {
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
    QVERIFY(!QFile::exists(unwritable));
}

QTEST_MAIN(TestPingTestWindow)
#include "tst_pingtestwindow.moc"
