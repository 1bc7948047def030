/*
 * Tests the serial send and receive paths of the port object against a fake serial device, with
 * the port timer driven by hand so that every timeout is counted in ticks rather than waited for.
 * The fixture opens the port in a chosen transmit mode and registers one recording observer for
 * completion, line, break, error and raw-data events. Each test then moves line states on the
 * device or raises its events, and compares what the device was given with what the observer and
 * the prompter recorded. The cases cover plain, carrier-held and RTS/CTS-keyed sends, long sends
 * in parts, receive gathering, line polling, errors, framed opcode messages, send-time estimates,
 * signal toggles and cycling of the DMP baud rate.
 */
#include "comm/classComm.h"
#include "platform/QtDatagramSocket.h"
#include "support/FakeSerialDevice.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"

#include <QTest>
#include <QTimer>

namespace {

using Event = SerialDevice::Event;

// An open port object on a fake serial line, 9600,n,8,1, with the port timer driven by the test.
struct Fixture
{
    // Declared before the port so that, with members built in declaration order and destroyed in
    // reverse, the port is destroyed before the prompter and the device it uses.
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port{prompter};
    // One observer for every event kind, so each log shows the order in which the events arrived.
    RecordingObserver window;

    // Mode 1 with DCD ignored is the default; the carrier tests pass false so that a raised
    // carrier holds sends back.
    explicit Fixture(qint32 mode = 1, bool ignoreDcd = true)
    {
        // The third argument is the com port number that appears in messages, as the closed-port
        // test shows with "Com Port 3".
        port.InitCommCtrl(&device, 0, 1, nullptr);
        port.SetTxModeValue(mode);
        port.SetIgnoreDcd(ignoreDcd);
        QVERIFY(port.OpenCommPort());
        port.RegisterForTxComplete(&window);
        port.RegisterForCtsTimeout(&window);
        port.RegisterForCtsChange(&window);
        port.RegisterForDcdChange(&window);
        port.RegisterForDsrChange(&window);
        port.RegisterForRxBreak(&window);
        port.RegisterForRawData(&window);
    }
    // Calls the tick handler directly, so timeouts depend only on the count given. The tests imply
    // 20 ticks per second: a 1.0 s DCD timeout fires on the 20th tick and a 0.5 s CTS timeout on
    // the 10th.
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            port.PortTimerTick();
    }
};

// Each int is cut to a char, so values up to 0xFF can be written as in the frame tables.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

} // namespace

class TestTransmitPath : public QObject
{
    Q_OBJECT
private slots:
    void closedPort_saysNotOpen();
    void plainSend_writesAndCounts();
    void busyCarrier_queuesThenTimesOut();
    void busyCarrier_sendsWhenCarrierDrops();
    void mode6_ignoresCarrier();
    void keyed_raisesRtsAndWaitsForCts();
    void keyed_ctsNeverComes();
    void keyed_foreignCtsHoldsTheLine();
    void keyed_transmitEmptyDropsRtsAndCompletes();
    void longText_sentInParts();
    void receivedData_streamingIsGathered();
    void lineChanges_eventsAndPolling();
    void breakAndErrors();
    // QTest runs each _data slot first and then runs the matching slot once for each row it added.
    void opcodeSenders_data();
    void opcodeSenders();
    void dataMessage_longestPayload();
    void txTimeInTicks_data();
    void txTimeInTicks();
    void toggleRts();
    void toggle_withoutSerialLineNeitherActsNorWaits_data();
    void toggle_withoutSerialLineNeitherActsNorWaits();
    void dmpBaud_cyclesThroughList();
};

// The port is set up but never opened, so the send is refused with a prompt and the device gets
// nothing.
void TestTransmitPath::closedPort_saysNotOpen()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 3, nullptr);
    QCOMPARE(port.SendString("x", 1), 0);
    QCOMPARE(prompter.MessageTexts(), QStringList({"Com Port 3 Not Open!!"}));
    QCOMPARE(prompter.prompts[0].title, QStringLiteral("Com Port Error"));
    QVERIFY(device.written.isEmpty());
}

void TestTransmitPath::plainSend_writesAndCounts()
{
    Fixture f;
    QCOMPARE(f.port.SendString("hello", 1), 5);
    // An empty send returns 0 and adds nothing to the byte count, which stays at 5.
    QCOMPARE(f.port.SendString(QByteArray(), 1), 0);
    QCOMPARE(f.device.written, QByteArray("hello"));
    QCOMPARE(f.port.GetTxBytes(), 5.0);
    // Naming an operation in failing makes the fake device fail it; the prompt then carries the
    // device's error text after the port number.
    f.device.failing = {QStringLiteral("Write")};
    QCOMPARE(f.port.SendString("x", 1), 0);
    QCOMPARE(f.prompter.MessageTexts(),
             QStringList({"Could Not Send Data For Com Port 1\r\nAccess is denied."}));
}

void TestTransmitPath::busyCarrier_queuesThenTimesOut()
{
    // Mode 1 with DCD watched: a raised carrier keeps the text in the transmit queue and the send
    // returns 0.
    Fixture f(1, false);
    f.port.SetDcdTimeout(1.0);
    f.device.ChangeLine(Event::CarrierChange, true);
    QCOMPARE(f.port.SendString("wait", 1), 0);
    QCOMPARE(f.port.GetTxQueue(), QByteArray("wait"));
    // With 1.0 s at 20 ticks per second, 19 ticks stay silent and the 20th gives the timeout.
    f.Ticks(19);
    QVERIFY(f.prompter.prompts.isEmpty());
    f.Ticks(1);
    QCOMPARE(f.prompter.MessageTexts(),
             QStringList({"DCD Timeout.  Can Not Transmit Data while Receiving Data (DCD is active)."}));
    QVERIFY(f.port.GetTxQueue().isEmpty());
    // The queue was emptied by the timeout, so later ticks neither write the text nor prompt
    // again.
    f.Ticks(40);
    QVERIFY(f.device.written.isEmpty());
    QCOMPARE(f.prompter.prompts.size(), 1);
}

void TestTransmitPath::busyCarrier_sendsWhenCarrierDrops()
{
    Fixture f(1, false);
    f.device.ChangeLine(Event::CarrierChange, true);
    f.port.SendString("one", 1);
    // A carrier-drop event flushes the queue at once; the log shows both carrier changes and then
    // the completion.
    f.device.ChangeLine(Event::CarrierChange, false);
    QCOMPARE(f.device.written, QByteArray("one"));
    QCOMPARE(f.window.log, QStringList({"dcd:1", "dcd:0", "txcomplete"}));

    // Dropped without an event: the timer notices.
    f.device.ChangeLine(Event::CarrierChange, true);
    f.port.SendString("two", 1);
    // Changing the field without raising an event leaves it to the port timer to notice the drop
    // on its next tick.
    f.device.carrier = false;
    f.Ticks(1);
    QCOMPARE(f.device.written, QByteArray("onetwo"));
}

void TestTransmitPath::mode6_ignoresCarrier()
{
    Fixture f(6, false);
    // Opening in mode 6 raises both RTS and DTR, and a raised carrier does not hold the send back.
    QVERIFY(f.device.rts && f.device.dtr);
    f.device.ChangeLine(Event::CarrierChange, true);
    QCOMPARE(f.port.SendString("now", 6), 3);
    QCOMPARE(f.device.written, QByteArray("now"));
}

void TestTransmitPath::keyed_raisesRtsAndWaitsForCts()
{
    Fixture f(2);
    // In mode 2 RTS starts low. A send raises it, switches to RTS/CTS handshaking and returns 0
    // until CTS arrives.
    QVERIFY(!f.device.rts);
    QCOMPARE(f.port.SendString("keyed", 2), 0);
    QVERIFY(f.device.rts);
    QCOMPARE(f.device.handshaking, SerialDevice::Handshaking::RtsCts);
    QVERIFY(f.device.written.isEmpty());
    f.Ticks(3);
    f.device.ChangeLine(Event::CtsChange, true);
    // The CTS event is what releases the queued text to the device.
    QCOMPARE(f.device.written, QByteArray("keyed"));

    // With CTS already there, a keyed send goes at once.
    QCOMPARE(f.port.SendString("again", 2), 5);
    QCOMPARE(f.device.written, QByteArray("keyedagain"));
}

void TestTransmitPath::keyed_ctsNeverComes()
{
    Fixture f(2);
    // At 20 ticks per second a 0.5 s timeout fires on the 10th tick. On timeout RTS drops, the
    // queue empties, observers hear of it and the port is closed and opened again, which makes two
    // opens.
    f.port.SetCtsTimeout(0.5);
    f.port.SendString("lost", 2);
    f.Ticks(9);
    QVERIFY(f.prompter.prompts.isEmpty());
    f.Ticks(1);
    QCOMPARE(f.prompter.MessageTexts(), QStringList({"CTS Timeout.  Make sure RTS and CTS are connected."}));
    QVERIFY(!f.device.rts);
    QVERIFY(f.port.GetTxQueue().isEmpty());
    QVERIFY(f.window.log.contains(QStringLiteral("ctstimeout")));
    QVERIFY(f.port.GetCommPortOpen()); // reset: closed and opened again
    QCOMPARE(f.device.operations.count(QStringLiteral("Open")), 2);
}

void TestTransmitPath::keyed_foreignCtsHoldsTheLine()
{
    Fixture f(2);
    f.port.SetCtsTimeout(1.0);
    // CTS is already high before this port keys, so the send waits with RTS low instead of keying.
    f.device.ChangeLine(Event::CtsChange, true);
    QCOMPARE(f.port.SendString("after", 2), 0);
    QVERIFY(!f.device.rts);
    f.Ticks(5);
    f.device.cts = false;
    // Once CTS drops, the next tick keys the line and the text waits for CTS to come back.
    f.Ticks(1);
    // The line is free: keyed now, waiting for our own CTS.
    QVERIFY(f.device.rts);
    QVERIFY(f.window.log.contains(QStringLiteral("txcomplete")));
    f.device.ChangeLine(Event::CtsChange, true);
    QCOMPARE(f.device.written, QByteArray("after"));

    // Held too long: the text is dropped with the CTS message.
    Fixture g(2);
    // A 0.25 s timeout is 5 ticks, so five ticks with CTS still held drop the text with the CTS
    // message.
    g.port.SetCtsTimeout(0.25);
    g.device.ChangeLine(Event::CtsChange, true);
    g.port.SendString("never", 2);
    g.Ticks(5);
    QCOMPARE(g.prompter.MessageTexts(), QStringList({"CTS Timeout.  Make sure RTS and CTS are connected."}));
    QVERIFY(g.device.written.isEmpty());
}

void TestTransmitPath::keyed_transmitEmptyDropsRtsAndCompletes()
{
    // In mode 3 the keyed send goes once CTS comes, and the device's transmit-empty event then
    // drops RTS, turns off handshaking and reports completion once.
    Fixture f(3);
    f.port.SendString("abc", 3);
    f.device.ChangeLine(Event::CtsChange, true);
    QCOMPARE(f.device.written, QByteArray("abc"));
    QVERIFY(f.device.rts);
    f.device.Raise(Event::TransmitEmpty);
    QVERIFY(!f.device.rts);
    QCOMPARE(f.device.handshaking, SerialDevice::Handshaking::None);
    QCOMPARE(f.window.log.count(QStringLiteral("txcomplete")), 1);
}

void TestTransmitPath::longText_sentInParts()
{
    Fixture f;
    const QByteArray text(20000, 'x');
    // A nonzero output count stands for bytes still waiting in the device, which lowers how much
    // the port hands over at once.
    f.device.outputCount = 50;
    QCOMPARE(f.port.SendString(text, 1), 8700); // 8750 at 960 bytes per second, less what waits
    // The remainder, 20000 minus 8700, or 11300 bytes, stays queued for later transmit-empty
    // events.
    QCOMPARE(f.port.GetTxQueue().size(), 20000 - 8700);
    f.device.outputCount = 0;
    f.device.Raise(Event::TransmitEmpty);
    f.device.Raise(Event::TransmitEmpty);
    QCOMPARE(f.device.written, text);
    // Two transmit-empty events have sent all of the text, yet completion comes only with the
    // third.
    QCOMPARE(f.window.log.count(QStringLiteral("txcomplete")), 0);
    f.device.Raise(Event::TransmitEmpty);
    QCOMPARE(f.window.log.count(QStringLiteral("txcomplete")), 1);
    QCOMPARE(f.port.GetTxBytes(), 20000.0);
}

void TestTransmitPath::receivedData_streamingIsGathered()
{
    Fixture f;
    f.device.Receive("a");
    // A first byte is reported at once with a threshold of one byte.
    QCOMPARE(f.device.receiveThreshold, 1);
    f.device.Receive("b"); // within 100 ms of the last: gather the rest on the timer
    QCOMPARE(f.device.receiveThreshold, 192);
    f.device.pendingInput = "cd";
    f.Ticks(1);
    // The first tick adds nothing, and the pending "cd" arrives on the second tick as a single
    // event of two bytes, with the threshold back at one; the received count then totals four.
    QCOMPARE(f.window.log, QStringList({"raw:61", "raw:62"}));
    f.Ticks(1);
    QCOMPARE(f.window.log, QStringList({"raw:61", "raw:62", "raw:63 64"}));
    QCOMPARE(f.device.receiveThreshold, 1);
    QCOMPARE(f.port.GetRxBytes(), 4.0);
}

void TestTransmitPath::lineChanges_eventsAndPolling()
{
    Fixture f;
    f.device.ChangeLine(Event::CtsChange, true);
    f.device.ChangeLine(Event::DsrChange, true);
    // CTS and DSR come as events, while the carrier is changed without one and reaches the log
    // only through polling on the ticks.
    f.device.carrier = true; // no event: the timer notices
    f.Ticks(1);
    f.Ticks(1);
    QCOMPARE(f.window.log, QStringList({"cts:1", "dsr:1", "dcd:1"}));
    QVERIFY(f.port.GetCTS() && f.port.GetDSR() && f.port.GetDCD());
}

void TestTransmitPath::breakAndErrors()
{
    Fixture f;
    f.device.Raise(Event::Break);
    f.device.Raise(Event::FramingError);
    f.device.Raise(Event::ParityError);
    f.device.Raise(Event::OtherError);
    // Only the break reaches observers; framing and parity errors each add to the framing count,
    // giving 2, and the other error adds nothing.
    QCOMPARE(f.window.log, QStringList({"break"}));
    QCOMPARE(f.port.GetFramingErrors(), 2.0);
    f.port.SendBreak(true);
    QVERIFY(f.device.breakOn);
    f.device.failing = {QStringLiteral("SetBreak")};
    f.port.SendBreak(false);
    QCOMPARE(f.prompter.MessageTexts(),
             QStringList({"Could Not Send Break For Com Port 1\r\nAccess is denied."}));
}

void TestTransmitPath::opcodeSenders_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dstAddr");
    QTest::addColumn<QByteArray>("frame");
    // Rows with dstAddr -1 give the plain frame; other addresses give a longer frame that carries
    // the address. For example, the integer 258 is 0x0102 and appears as bytes 01 02, and the long
    // 65538 is 0x00010002.
    QTest::newRow("opcode only") << 0 << -1 << Bytes({0xBA, 0x03, 0x01, 0x00, 0xFC});
    QTest::newRow("byte") << 1 << -1 << Bytes({0xBA, 0x03, 0x10, 0x05, 0xE8});
    QTest::newRow("integer") << 2 << -1 << Bytes({0xBA, 0x04, 0x10, 0x01, 0x02, 0xE9});
    QTest::newRow("long") << 3 << -1 << Bytes({0xBA, 0x06, 0x10, 0x00, 0x01, 0x00, 0x02, 0xE7});
    QTest::newRow("opcode only rs485")
        << 0 << 0xFFFF << Bytes({0xBA, 0x06, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE});
    QTest::newRow("byte rs485") << 1 << 3 << Bytes({0xBA, 0x07, 0x10, 0x00, 0x03, 0xFF, 0xFE, 0x05, 0xE4});
}

void TestTransmitPath::opcodeSenders()
{
    QFETCH(int, kind);
    QFETCH(int, dstAddr);
    QFETCH(QByteArray, frame);
    Fixture f;
    // kind picks which sender is called with the values from the row; only the written bytes are
    // compared, in hex so that a mismatch is readable.
    if (kind == 0)
        f.port.SendOpcodeOnlyMessage(1, 1, dstAddr);
    else if (kind == 1)
        f.port.SendOpcodeAndByteMessage(0x10, 5, 1, dstAddr);
    else if (kind == 2)
        f.port.SendOpcodeAndIntegerMessage(0x10, 258, 1, dstAddr);
    else
        f.port.SendOpcodeAndLongMessage(0x10, 65538, 1, dstAddr);
    QCOMPARE(f.device.written.toHex(' '), frame.toHex(' '));
}

void TestTransmitPath::dataMessage_longestPayload()
{
    Fixture f;
    // The bounds 0 and 19999 give 20000 values, more than one frame can hold, so the frame is cut
    // to its longest payload.
    ByteValueArray data(0, 19999);
    for (int i = 0; i < 20000; ++i)
        data.Set(i, static_cast<qint16>(i % 7));
    f.port.SetExtendedLengthMode(true);
    // 10239 values at most: opcode + data = 10240 values, the length value 10241 in two bytes.
    f.port.SendOpcodeAndDataMessage(0x22, data, 20000, 1);
    f.device.Raise(Event::TransmitEmpty); // the rest beyond the device's room
    // Nothing here needs escaping, so the frame is S, two length bytes, opcode, data, checksum.
    const QByteArray written = f.device.written;
    QCOMPARE(written.size(), 1 + 2 + 1 + 10239 + 1);
    // 10241 is 40 times 256 plus 1, so the length bytes are 0x28 and 0x01, high byte first.
    QCOMPARE(quint8(written[1]), quint8(10241 >> 8));
    QCOMPARE(quint8(written[2]), quint8(10241 & 0xFF));
    QCOMPARE(quint8(written[3]), quint8(0x22));
}

void TestTransmitPath::txTimeInTicks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("ticks");
    // At 960 bytes per second, which is 9600 baud at ten bits per byte, each row fixes the exact
    // tick count that the port gives for that length.
    QTest::newRow("100") << 100 << 4;
    QTest::newRow("149") << 149 << 5;
    QTest::newRow("150") << 150 << 4;
    QTest::newRow("200") << 200 << 5;
    QTest::newRow("220") << 220 << 4;
    QTest::newRow("300") << 300 << 6;
}

void TestTransmitPath::txTimeInTicks()
{
    QFETCH(int, length);
    QFETCH(int, ticks);
    Fixture f;
    QCOMPARE(f.port.GetBytesPerSecond(), 960.0);
    QCOMPARE(f.port.GetTxTimeInTicks(static_cast<qint16>(length)), qint16(ticks));
}

void TestTransmitPath::toggleRts()
{
    Fixture f;
    const qsizetype before = f.device.operations.count(QStringLiteral("SetRts"));
    // With no delay, the toggle still sets RTS twice and leaves it low.
    f.port.ToggleRtsSignal(0);
    QVERIFY(!f.device.rts);
    QCOMPARE(f.device.operations.count(QStringLiteral("SetRts")), before + 2);
    f.port.SetDtrSignal(true);
    QVERIFY(f.port.GetDTR());
    // Toggling DTR from high ends with it high again.
    f.port.ToggleDtrSignal(0.01f);
    QVERIFY(f.device.dtr);
}

void TestTransmitPath::toggle_withoutSerialLineNeitherActsNorWaits_data()
{
    QTest::addColumn<bool>("overUdp");
    QTest::newRow("closed serial port") << false;
    QTest::newRow("open port on UDP") << true;
}

void TestTransmitPath::toggle_withoutSerialLineNeitherActsNorWaits()
{
    QFETCH(bool, overUdp);
    RecordingPrompter prompter;
    FakeSerialDevice device;
    QtDatagramSocket udp;
    classComm port{prompter};
    port.InitCommCtrl(&device, 0, 1, nullptr);
    port.InitUdpCtrl(&udp);
    if (overUdp) {
        // Opening over UDP leaves the serial device closed, so the toggles have no serial line to
        // act on.
        port.OverrideUdpUseIpPort(QStringLiteral("127.0.0.1"), 9, 0, true, true);
        QVERIFY(port.GetCommPortOpen());
    }
    // Clearing the device's operations means any call that the toggles make would show up.
    device.operations.clear();
    // A wait lets window events run; this one would run during any wait at all.
    QObject context;
    bool eventsRan = false;
    QTimer::singleShot(0, &context, [&] { eventsRan = true; });
    port.ToggleRtsSignal(0.2f);
    port.ToggleDtrSignal(0.2f);
    QVERIFY(!eventsRan);
    QVERIFY(device.operations.isEmpty());
    QVERIFY(prompter.prompts.isEmpty());
}

void TestTransmitPath::dmpBaud_cyclesThroughList()
{
    Fixture f;
    RecordingObserver dmp;
    // The DMP rate is kept apart from the working rate. Each search step moves the working rate to
    // the next candidate, 9600 and then 38400, and 0 marks the end with the DMP rate unchanged.
    f.port.SetDmpBaudRate(19200);
    QVERIFY(f.port.RegisterForDmpData(&dmp));
    QCOMPARE(f.port.FindNextDmpBaud(), 9600);
    QCOMPARE(f.port.GetWorkingBaudRate(), 9600);
    QCOMPARE(f.port.FindNextDmpBaud(), 38400);
    QCOMPARE(f.device.settingsHistory.last(), QStringLiteral("38400,n,8,1"));
    QCOMPARE(f.port.FindNextDmpBaud(), 0);
    QCOMPARE(f.port.GetDmpBaudRate(), 19200);

    // Overriding for DMP sets transmit mode 8. After a forced open, a new DMP rate reopens the
    // device at that rate, and the port stays open even when every observer has gone.
    f.port.OverrideDmpSettings();
    QCOMPARE(f.port.GetWorkingTxMode(), 8);
    QVERIFY(!f.port.GetSimulatedDmpProtocol());
    f.port.ForceCommPortOpen(8, 19200);
    f.port.SetDmpBaudRate(4800);
    QCOMPARE(f.port.GetWorkingBaudRate(), 4800);
    f.port.DeRegisterForAll(&dmp);
    f.port.DeRegisterForAll(&f.window);
    QVERIFY(f.port.GetCommPortOpen()); // the forced opening follows the new rate and stays
    QCOMPARE(f.device.settingsHistory.last(), QStringLiteral("4800,n,8,1"));
}

QTEST_GUILESS_MAIN(TestTransmitPath)
#include "tst_transmitpath.moc"
