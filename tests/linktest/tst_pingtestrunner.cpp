// The ping test's sequencer against the real ICMP socket on loopback, and with crafted replies for what it
// must ignore. Whether the window is active is a flag of the fixture.
#include "comm/classComm.h"
#include "linktest/PingPacket.h"
#include "linktest/PingPattern.h"
#include "linktest/PingTestRunner.h"
#include "platform/IcmpSocket.h"
#include "support/RecordingPrompter.h"
#include "support/RequireIcmp.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <utility>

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

// Every echo reply the port delivers, as another window registered for ICMP data would see it.
struct ReplyRecorder : CommObserver
{
    QList<QByteArray> replies;
    QStringList senders;
    void RxIcmpData(const QByteArray& rxStr, const QString& sender, qint32) override
    {
        if (rxStr.size() > PingPacket::IpHeaderBytes && rxStr[PingPacket::IpHeaderBytes] == 0) {
            replies.append(rxStr);
            senders.append(sender);
        }
    }
};

// The runner on a port object with a real ICMP socket; the runner goes first, before the port it uses.
struct PingRig
{
    RecordingPrompter prompter;
    IcmpSocket icmp;
    classComm port{prompter};
    bool active = true;
    std::unique_ptr<PingTestRunner> runner;

    PingRig()
    {
        port.InitIcmpCtrl(&icmp);
        runner = std::make_unique<PingTestRunner>(port);
        runner->SetActivePredicate([this] { return active; });
        runner->Attach();
    }
    ~PingRig() { runner.reset(); }

    void Setup(const QString& remote, double blocks, int delayMs = 0, int dataType = 0, int packets = 1)
    {
        PingTestRunner::Settings& settings = runner->Config();
        settings.remoteAddr = remote;
        settings.blocksToSend = blocks;
        settings.blockDelayMs = delayMs;
        settings.dataType = dataType;
        settings.packetsPerBlock = packets;
    }
    const PingStatistics& Stats() const { return runner->Statistics(); }
    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return runner->State() == PingTestRunner::PingIdle; }, WaitMs);
    }
};

} // namespace

class TestPingTestRunner : public QObject
{
    Q_OBJECT
private slots:
    void run_sendsItsBlocksAndStops_data();
    void run_sendsItsBlocksAndStops();
    void run_sequenceContinuesAcrossTestsAndRestartsOnAttach();
    void replies_otherThanTheOutstandingOneAreIgnored_data();
    void replies_otherThanTheOutstandingOneAreIgnored();
    void duplicateReply_countsOnce();
    void roundTrip_neverEndsBeforeItsSend();
    void timers_followTheBlockDelay_data();
    void timers_followTheBlockDelay();
    void blockDelay_transmitTimerSendsTheNextBlockAndEndsAStop();
    void stop_waitsForTheOutstandingReply();
    void start_whileATestRunsBeginsWhenItEnds();
    void socketError_endsTheTestAtOnce();
    void detach_endsTheTestAndLetsGoOfTheSocket();
    void inactive_startIsPutOffAndSendingPauses();
    void inactive_replyLeavesTheNextBlockWaiting();
    void activate_leavesARunningResponseTimerAlone();
    void windowEventsDuringASend_detachOrDestructionSendsNothing_data();
    void windowEventsDuringASend_detachOrDestructionSendsNothing();
};

void TestPingTestRunner::run_sendsItsBlocksAndStops_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("dataLength");
    QTest::newRow("binary, one packet") << 0 << 1 << 16;
    QTest::newRow("random, ten packets") << 1 << 10 << 160;
    QTest::newRow("ascii, largest block") << 2 << 315 << 16380;
    QTest::newRow("number pattern, largest block") << 3 << 341 << 16368;
    // The pattern holds no more: a block never reads past it.
    QTest::newRow("ascii, more packets than the pattern holds") << 2 << 1024 << 16380;
}

void TestPingTestRunner::run_sendsItsBlocksAndStops()
{
    REQUIRE_ICMP();
    QFETCH(int, dataType);
    QFETCH(int, packets);
    QFETCH(int, dataLength);
    PingRig r;
    ReplyRecorder recorder;
    r.port.RegisterForIcmpData(&recorder);
    QSignalSpy setup(r.runner.get(), &PingTestRunner::SetupEnabled);
    QSignalSpy sent(r.runner.get(), &PingTestRunner::BlockSent);
    QSignalSpy caption(r.runner.get(), &PingTestRunner::CaptionChanged);
    r.Setup(Loopback, 3, 0, dataType, packets);

    r.runner->StartPingTest();
    QCOMPARE(setup.size(), 1);
    QCOMPARE(setup[0][0].toBool(), false);
    QVERIFY(r.WaitIdle());

    const PingStatistics& stats = r.Stats();
    QCOMPARE(stats.BlocksSent(), 3.0);
    QCOMPARE(stats.BlocksAnswered(), 3.0);
    QVERIFY(stats.Minimum() > 0);
    QVERIFY(stats.Minimum() <= stats.Average() && stats.Average() <= stats.Maximum());
    QVERIFY(stats.Maximum() < 1.0); // seconds, not milliseconds or nanoseconds
    QCOMPARE(stats.QualityText(), QStringLiteral("100.000 %"));
    QCOMPARE(sent.size(), 3);
    QCOMPARE(setup.size(), 2);
    QCOMPARE(setup[1][0].toBool(), true);
    QVERIFY(!caption.isEmpty());
    QCOMPARE(caption.last()[1].toString(), Loopback);
    QVERIFY(r.prompter.prompts.isEmpty());

    // The remote echoes what was sent: blocks 1 to 3 of the chosen length and pattern.
    QCOMPARE(recorder.replies.size(), 3);
    PingPattern pattern;
    pattern.Fill(dataType);
    const QByteArray expected(reinterpret_cast<const char*>(pattern.Data()), dataLength);
    for (int i = 0; i < 3; ++i) {
        const QByteArray& reply = recorder.replies[i];
        QCOMPARE(reply.size(), PingPacket::IpHeaderBytes + PingPacket::HeaderBytes + dataLength);
        QCOMPARE(quint8(reply[26]) * 256 + quint8(reply[27]), i + 1);
        const QByteArray data = reply.mid(PingPacket::IpHeaderBytes + PingPacket::HeaderBytes);
        if (dataType == PingPattern::RandomBinaryData)
            QVERIFY(!data.contains('\0'));
        else
            QCOMPARE(data, expected);
    }
}

void TestPingTestRunner::run_sequenceContinuesAcrossTestsAndRestartsOnAttach()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 2);
    r.runner->StartPingTest();
    QVERIFY(r.WaitIdle());
    QCOMPARE(r.runner->SequenceNumber(), 2);
    r.runner->StartPingTest();
    QVERIFY(r.WaitIdle());
    // The new test counts afresh but numbers on.
    QCOMPARE(r.runner->SequenceNumber(), 4);
    QCOMPARE(r.Stats().BlocksAnswered(), 2.0);

    // The window opened anew numbers from the start.
    r.runner->Detach();
    r.runner->Attach();
    QCOMPARE(r.runner->SequenceNumber(), 0);
    r.runner->StartPingTest();
    QVERIFY(r.WaitIdle());
    QCOMPARE(r.runner->SequenceNumber(), 2);
    QCOMPARE(r.Stats().BlocksAnswered(), 2.0);
}

void TestPingTestRunner::replies_otherThanTheOutstandingOneAreIgnored_data()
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

void TestPingTestRunner::replies_otherThanTheOutstandingOneAreIgnored()
{
    REQUIRE_ICMP();
    QFETCH(int, sequenceOffset);
    QFETCH(int, type);
    QFETCH(int, identifier);
    QFETCH(int, length);
    QFETCH(QString, sender);
    PingRig r;
    r.Setup(Loopback, 1);
    // The real reply needs the event loop, so until then the crafted ones are all the runner sees.
    r.runner->StartPingTest();
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);
    const int sequence = r.runner->SequenceNumber();
    r.runner->RxIcmpData(Reply(sequence + sequenceOffset, type, identifier, length), sender, 0);
    QCOMPARE(r.Stats().BlocksAnswered(), 0.0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);

    // The matching reply ends the one-block test; the real one that follows finds the runner idle.
    r.runner->RxIcmpData(Reply(sequence), Loopback, 0);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QTest::qWait(100);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QCOMPARE(r.Stats().QualityText(), QStringLiteral("100.000 %"));
}

void TestPingTestRunner::duplicateReply_countsOnce()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0, 1000); // the next block waits a second, so the runner stays on this one
    r.runner->StartPingTest();
    const QByteArray reply = Reply(r.runner->SequenceNumber());
    r.runner->RxIcmpData(reply, Loopback, 0);
    r.runner->RxIcmpData(reply, Loopback, 0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QTest::qWait(100); // the real reply of the same block
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QCOMPARE(r.Stats().QualityText(), QStringLiteral("100.000 %"));
    r.runner->StopPingTest(false);
}

// The socket's arrival stamp belongs to the datagram it read last; a stamp from before the send (an older
// datagram, or a wall clock stepped under the stamps) cannot end this block's round trip.
void TestPingTestRunner::roundTrip_neverEndsBeforeItsSend()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 1);
    r.runner->StartPingTest();
    QVERIFY(r.WaitIdle());
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QTest::qWait(20);

    // The next block's answer is handed over before the socket has read anything newer.
    r.Setup(Loopback, 0, 1000);
    r.runner->StartPingTest();
    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QVERIFY2(r.Stats().Minimum() >= 0, qPrintable(QString::number(r.Stats().Minimum())));
    r.runner->StopPingTest(false);
}

void TestPingTestRunner::timers_followTheBlockDelay_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("responseMs");
    QTest::addColumn<bool>("replySendsAtOnce");
    QTest::newRow("no delay: the reply sends the next block") << 0 << 6000 << true;
    QTest::newRow("one second") << 1000 << 6000 << false;
    QTest::newRow("longer than the response timeout") << 7000 << 7000 << false;
}

void TestPingTestRunner::timers_followTheBlockDelay()
{
    REQUIRE_ICMP();
    QFETCH(int, delayMs);
    QFETCH(int, responseMs);
    QFETCH(bool, replySendsAtOnce);
    PingRig r;
    r.Setup(Loopback, 0, delayMs);
    r.runner->StartPingTest();
    QVERIFY(r.runner->ResponseTimer().isActive());
    QCOMPARE(r.runner->ResponseTimer().interval(), responseMs);
    // A delay of 0 leaves the transmit timer silent rather than firing at once.
    QCOMPARE(r.runner->TransmitTimer().isActive(), delayMs > 0);
    QCOMPARE(r.runner->TransmitTimer().interval(), delayMs);

    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);
    QCOMPARE(r.Stats().BlocksSent(), replySendsAtOnce ? 2.0 : 1.0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);
    r.runner->StopPingTest(false);
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QVERIFY(!r.runner->ResponseTimer().isActive());
}

void TestPingTestRunner::blockDelay_transmitTimerSendsTheNextBlockAndEndsAStop()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0, 1000);
    r.runner->StartPingTest();
    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksSent() == 2; }, WaitMs));
    QCOMPARE(r.runner->SequenceNumber(), 2);

    // Once the block is answered, a Stop ends with the next transmit tick, long before the response timer.
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksAnswered() == 2; }, WaitMs));
    r.runner->StopPingTest(true);
    QCOMPARE(r.runner->State(), PingTestRunner::PingStopping);
    QVERIFY(r.WaitIdle());
    QVERIFY(r.runner->ResponseTimer().isActive()); // it has not fired yet: the transmit timer ended the test
    QCOMPARE(r.Stats().BlocksSent(), 2.0);
}

void TestPingTestRunner::stop_waitsForTheOutstandingReply()
{
    REQUIRE_ICMP();
    PingRig r;
    QSignalSpy setup(r.runner.get(), &PingTestRunner::SetupEnabled);
    r.Setup(Loopback, 0);
    r.runner->StartPingTest();
    r.runner->StopPingTest(true);
    QCOMPARE(r.runner->State(), PingTestRunner::PingStopping);
    QCOMPARE(setup.size(), 2);
    QCOMPARE(setup[1][0].toBool(), true); // the setup is free again at once

    // A reply that still comes is counted before the runner goes idle.
    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.Stats().BlocksAnswered(), 1.0);

    // Start while stopping begins a new test at once, its counts reset.
    r.runner->StartPingTest();
    r.runner->StopPingTest(true);
    r.runner->StartPingTest();
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);
    QVERIFY(!r.runner->PendingStart());
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.Stats().BlocksAnswered(), 0.0);
    r.runner->StopPingTest(false);
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
}

void TestPingTestRunner::start_whileATestRunsBeginsWhenItEnds()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0);
    r.runner->StartPingTest();
    r.runner->StartPingTest();
    QVERIFY(r.runner->PendingStart());
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.runner->SequenceNumber(), 1);

    r.runner->StopPingTest(true);
    r.runner->RxIcmpData(Reply(1), Loopback, 0);
    // The first test ended with its reply and the second began in its place, counting afresh.
    QVERIFY(!r.runner->PendingStart());
    QCOMPARE(r.runner->State(), PingTestRunner::PingAwaitingReply);
    QCOMPARE(r.runner->SequenceNumber(), 2);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.Stats().BlocksAnswered(), 0.0);
    r.runner->StopPingTest(false);
}

void TestPingTestRunner::socketError_endsTheTestAtOnce()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0);
    r.runner->StartPingTest();
    QSignalSpy setup(r.runner.get(), &PingTestRunner::SetupEnabled);
    r.runner->IcmpLastError(10065, QStringLiteral("No route to host"));
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QCOMPARE(setup.size(), 1);
    QCOMPARE(setup[0][0].toBool(), true);
    QTest::qWait(100);
    // The statistics stay: one block out, none back, no minimum yet.
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.Stats().BlocksSentText(), QStringLiteral("1"));
    QCOMPARE(r.Stats().MinimumText(), QStringLiteral("0.00"));
    QCOMPARE(r.Stats().QualityText(), QStringLiteral("0.000 %"));
    QVERIFY(r.prompter.prompts.isEmpty());
}

void TestPingTestRunner::detach_endsTheTestAndLetsGoOfTheSocket()
{
    REQUIRE_ICMP();
    PingRig r;
    QVERIFY(r.port.GetIcmpOpened());
    r.Setup(Loopback, 0);
    r.runner->StartPingTest();
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksAnswered() >= 5; }, WaitMs));
    r.runner->StartPingTest(); // put off until this test ends, which Detach does not wait for
    QVERIFY(r.runner->PendingStart());
    QSignalSpy setup(r.runner.get(), &PingTestRunner::SetupEnabled);
    r.runner->Detach();
    QVERIFY(!r.port.GetIcmpOpened());
    QVERIFY(!r.runner->IsAttached());
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QVERIFY(!r.runner->PendingStart());
    QVERIFY(!r.runner->ResponseTimer().isActive());
    QVERIFY(!r.runner->TransmitTimer().isActive());
    QCOMPARE(setup.size(), 1);
    QCOMPARE(setup[0][0].toBool(), true);
    const double sent = r.Stats().BlocksSent();
    QTest::qWait(200);
    QCOMPARE(r.Stats().BlocksSent(), sent);
    QVERIFY(r.prompter.prompts.isEmpty());
}

void TestPingTestRunner::inactive_startIsPutOffAndSendingPauses()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0, 125); // a block every 125 ms
    r.active = false;
    r.runner->StartPingTest();
    QVERIFY(r.runner->PendingStart());
    QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
    QCOMPARE(r.runner->SequenceNumber(), 0);

    r.active = true;
    r.runner->StartPingTest();
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksAnswered() >= 2; }, WaitMs));

    r.active = false;
    QTest::qWait(300); // a send due now is put off
    const double sentWhileAway = r.Stats().BlocksSent();
    QTest::qWait(500);
    QCOMPARE(r.Stats().BlocksSent(), sentWhileAway);
    QVERIFY(r.runner->State() != PingTestRunner::PingIdle);

    r.active = true;
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksSent() >= sentWhileAway + 2; }, WaitMs));
    r.runner->StopPingTest(false);
    QVERIFY(r.Stats().BlocksAnswered() + 1 >= r.Stats().BlocksSent());
}

void TestPingTestRunner::inactive_replyLeavesTheNextBlockWaiting()
{
    REQUIRE_ICMP();
    PingRig r;
    r.Setup(Loopback, 0); // without a delay the reply itself sends the next block
    r.runner->StartPingTest();
    r.active = false;
    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingWaiting);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);
    QCOMPARE(r.runner->SequenceNumber(), 1);
    QVERIFY(r.runner->ResponseTimer().isActive());
    QCOMPARE(r.runner->ResponseTimer().interval(), PingTestRunner::WaitingRetryMs);
    QTest::qWait(2 * PingTestRunner::WaitingRetryMs);
    QCOMPARE(r.runner->State(), PingTestRunner::PingWaiting);
    QCOMPARE(r.Stats().BlocksSent(), 1.0);

    // Back in front, the retry sends the block.
    r.active = true;
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksSent() >= 2; }, WaitMs));
    QVERIFY(r.runner->SequenceNumber() >= 2);
    r.runner->StopPingTest(false);
}

void TestPingTestRunner::activate_leavesARunningResponseTimerAlone()
{
    REQUIRE_ICMP();
    PingRig r;
    // Idle: the response timer takes the port's interval, at least 4 s.
    r.runner->ApplyActivateInterval();
    QCOMPARE(r.runner->ResponseTimer().interval(), PingTestRunner::MinActivateIntervalMs);
    r.port.SetIpResponseInterval(5000);
    r.runner->ApplyActivateInterval();
    QCOMPARE(r.runner->ResponseTimer().interval(), 5000);
    QVERIFY(!r.runner->ResponseTimer().isActive());

    // A send put off while another window was active: coming back keeps the 250 ms retry counting down.
    r.Setup(Loopback, 0);
    r.runner->StartPingTest();
    r.active = false;
    r.runner->RxIcmpData(Reply(r.runner->SequenceNumber()), Loopback, 0);
    QCOMPARE(r.runner->State(), PingTestRunner::PingWaiting);
    r.active = true;
    const int remaining = r.runner->ResponseTimer().remainingTime();
    r.runner->ApplyActivateInterval();
    QVERIFY(r.runner->ResponseTimer().isActive());
    QCOMPARE(r.runner->ResponseTimer().interval(), PingTestRunner::WaitingRetryMs);
    QVERIFY(r.runner->ResponseTimer().remainingTime() <= remaining);
    QVERIFY(!r.runner->TransmitTimer().isActive()); // no delay: it stays silent
    QVERIFY(QTest::qWaitFor([&] { return r.Stats().BlocksSent() >= 2; }, WaitMs));

    // While a block is outstanding its timeout runs on; the timer takes the interval once it stops.
    QVERIFY(r.runner->ResponseTimer().isActive());
    QCOMPARE(r.runner->ResponseTimer().interval(), PingTestRunner::MinResponseTimeoutMs);
    r.runner->ApplyActivateInterval();
    QCOMPARE(r.runner->ResponseTimer().interval(), PingTestRunner::MinResponseTimeoutMs);
    r.runner->StopPingTest(false);
    QVERIFY(!r.runner->ResponseTimer().isActive());
    QCOMPARE(r.runner->ResponseTimer().interval(), 5000);
}

void TestPingTestRunner::windowEventsDuringASend_detachOrDestructionSendsNothing_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("window closed") << false;
    QTest::newRow("window destroyed") << true;
}

void TestPingTestRunner::windowEventsDuringASend_detachOrDestructionSendsNothing()
{
    // A send first lets the window's events run; the window can be closed, or be destroyed with its
    // runner, in them. The runner must then send nothing and touch nothing of itself.
    REQUIRE_ICMP();
    QFETCH(bool, destroy);
    PingRig r;
    ReplyRecorder recorder; // keeps the socket open and sees any block that still goes out
    r.port.RegisterForIcmpData(&recorder);
    // An address of its own: an ICMP socket also sees the echo replies of other programs pinging loopback.
    const QString remote = QStringLiteral("127.0.0.213");
    r.Setup(remote, 0);
    QObject context;
    bool acted = false;
    QObject::connect(
        r.runner.get(), &PingTestRunner::StatisticsChanged, &context,
        [&] {
            if (std::exchange(acted, true))
                return;
            if (destroy)
                r.runner.reset();
            else
                r.runner->Detach();
        },
        Qt::QueuedConnection);
    const CommObserver* observer = r.runner.get();
    r.runner->StartPingTest(); // its events run before the first block is built
    QVERIFY(acted);
    QCOMPARE(r.runner == nullptr, destroy);
    if (!destroy) {
        QCOMPARE(r.runner->State(), PingTestRunner::PingIdle);
        QCOMPARE(r.runner->SequenceNumber(), 0);
        QVERIFY(!r.runner->ResponseTimer().isActive());
        QVERIFY(!r.runner->TransmitTimer().isActive());
    }
    QTest::qWait(200);
    QVERIFY(!recorder.senders.contains(remote));
    QVERIFY(r.port.GetIcmpOpened());
    QVERIFY(!r.port.Observers().Contains(CommEvent::IcmpData, observer));
}

QTEST_MAIN(TestPingTestRunner)
#include "tst_pingtestrunner.moc"
