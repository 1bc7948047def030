/*
 * Exercises classComm::ProcessRx, which hands each received chunk first to raw-data observers,
 * then to each decoder that has observers. The decoders are sync/escape frames, RS485 frames with
 * addresses, DMP messages, CR LF lines and S-records. Frames are built by hand: a sync byte BA, a
 * length counting the bytes after it, opcode, values and a check that brings the sum from the
 * length on to zero in a byte, with any BA or DA in the body preceded by DA. The fixture places
 * this port's DMP and S-record slots at 32 upward. Replies such as ACK appear in the fake device's
 * written bytes.
 */
#include "comm/classComm.h"
#include "support/FakeSerialDevice.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"

#include <QTest>

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

// 03+10+05 = 18, and the check E8 makes the sum 100, zero in a byte.
const QByteArray SyncEscFrame = Bytes({0xBA, 0x03, 0x10, 0x05, 0xE8}); // opcode 10, one value 05
// RS485: opcode 20 to FFFF from 0003 with one value 07.
const QByteArray Rs485ToAll = Bytes({0xBA, 0x07, 0x20, 0xFF, 0xFF, 0x00, 0x03, 0x07, 0xD1});

// An RS485 frame with opcode 20 and one value 07, from and to the given addresses.
QByteArray Rs485Frame(int dst, int src)
{
    // Length 07 counts opcode, four address bytes, one value and the check.
    const QList<int> values = {0x07, 0x20, dst >> 8, dst & 0xFF, src >> 8, src & 0xFF, 0x07};
    int sum = 0;
    QByteArray frame(1, char(0xBA));
    for (int value : values) {
        // The sum uses each value before escaping; a BA or DA value is sent with DA in front.
        sum += value;
        if (value == 0xBA || value == 0xDA)
            frame.append(char(0xDA));
        frame.append(static_cast<char>(value));
    }
    // For dst FFFF and src 0003 the sum is 22F and the check D1, as in Rs485ToAll.
    const int check = (0 - sum) & 0xFF;
    if (check == 0xBA || check == 0xDA)
        frame.append(char(0xDA));
    return frame.append(static_cast<char>(check));
}

// SOH station "A" function f EOT check.
QByteArray DmpFrame(char function)
{
    QByteArray message = Bytes({0x01, 'A', function, 0x04});
    char check = 0;
    // For w the check is 01^41^77^04 = 33, the character 3.
    for (char c : message)
        check ^= c;
    return message.append(check);
}

// A port object on an open fake serial line, as port 1 (opcode offset 32).
struct Fixture
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port{prompter};
    RecordingObserver window;
    Fixture(qint16 dataBits = 8)
    {
        port.InitCommCtrl(&device, 1, 1, nullptr);
        // Data bits set the frame width; with 7, values and the sync and escape codes are cut to 7
        // bits.
        port.SetDataBits(dataBits);
        port.SetTxModeValue(1);
    }
};

} // namespace

class TestReceiveProcessing : public QObject
{
    Q_OBJECT
private slots:
    void deliveryOrder_rawFirstThenEachDecoder();
    void decoders_runOnlyWithObservers();
    void syncEsc_atMost32PerChunk();
    void syncEsc_splitAnywhereAndDribble();
    void rs485_onlyForThisStationOrAll_data();
    void rs485_onlyForThisStationOrAll();
    void dmp_answersAckBeforeObserversSeeIt();
    void dmp_simulatedModeTakesWholeChunk();
    void frameWidth_sevenDataBits();
    void frameWidth_networkPortUsesEightBits();
};

void TestReceiveProcessing::deliveryOrder_rawFirstThenEachDecoder()
{
    Fixture f;
    // The reverse of the delivery order checked below, so that order comes from ProcessRx, not
    // from registration.
    for (auto registerFor : {&classComm::RegisterForSRecord, &classComm::RegisterForRxCrLf,
                             &classComm::RegisterForDmpData, &classComm::RegisterForDecodedDataRS485,
                             &classComm::RegisterForDecodedData, &classComm::RegisterForRawData})
        QVERIFY((f.port.*registerFor)(&f.window, {}));
    // One chunk with a sync/escape frame, an RS485 frame to all, a DMP message, a text line and an
    // S-record line.
    const QByteArray chunk = SyncEscFrame + Rs485ToAll + DmpFrame('w') + "ab\r\nS1051000A1B297\r\n";
    f.port.ProcessRx(chunk);
    const QString dmpCheck = QString(QChar(DmpFrame('w').back()));
    // The general decoder also reads the RS485 frame, as opcode 20 with its five body bytes as
    // values; the RS485 decoder reports it as one value from station 3.
    QCOMPARE(f.window.log,
             QStringList({"raw:" + QString::fromLatin1(chunk.toHex(' ').toUpper()), "decoded:10/1:05",
                          "decoded:20/5:FF FF 00 03 07", "rs485:20/1:07 from 3",
                          // Each decoder sees every byte: the 05 in the first frame is a
                          // lone ENQ to the DMP decoder.
                          "dmp:32", "dmp:33", "crlf:" + dmpCheck + "ab", "crlf:S1051000A1B297", "srec:32"}));
    // The S1 record has address 1000 and data A1 B2.
    const SRecord& record = f.port.GetSRecord(32);
    QCOMPARE(record.address, 0x1000);
    QCOMPARE(record.dataCount, qint16(2));
    QCOMPARE(record.data[1], qint16(0xB2));
    QCOMPARE(f.port.GetDmpMessage(32).function, qint16(5));
    QCOMPARE(f.port.GetDmpMessage(33).function, qint16('w'));
    QCOMPARE(f.port.GetDmpMessage(33).station, 1.0);
    QCOMPARE(f.port.GetDmpMessage(0).function, qint16(0)); // outside this port's slots: empty
}

void TestReceiveProcessing::decoders_runOnlyWithObservers()
{
    Fixture f;
    QVERIFY(f.port.RegisterForRawData(&f.window));
    // Only raw is registered, so the frame is not decoded and the noise is not counted.
    f.port.ProcessRx("xyz" + SyncEscFrame);
    // An empty chunk gives no raw delivery, leaving one entry.
    f.port.ProcessRx(QByteArray());
    QCOMPARE(f.window.log.size(), 1);
    QCOMPARE(f.port.GetDribbleBytes(), 0.0);

    // A decoder that starts later has not seen the bytes before it.
    RecordingObserver decoded;
    QVERIFY(f.port.RegisterForDecodedData(&decoded));
    // The tail 10 05 E8 has no sync before it, so it is skipped.
    f.port.ProcessRx(SyncEscFrame.mid(2));
    QVERIFY(decoded.log.isEmpty());
    f.port.ProcessRx(SyncEscFrame);
    QCOMPARE(decoded.log, QStringList({"decoded:10/1:05"}));
}

void TestReceiveProcessing::syncEsc_atMost32PerChunk()
{
    Fixture f;
    QVERIFY(f.port.RegisterForDecodedData(&f.window));
    // 40 frames give 32 messages; the next chunk makes 33, so the other 8 were dropped, not held
    // back.
    f.port.ProcessRx(SyncEscFrame.repeated(40));
    QCOMPARE(f.window.log.size(), 32);
    f.port.ProcessRx(SyncEscFrame);
    QCOMPARE(f.window.log.size(), 33);
}

void TestReceiveProcessing::syncEsc_splitAnywhereAndDribble()
{
    Fixture f;
    QVERIFY(f.port.RegisterForDecodedData(&f.window));
    // A value BA travels escaped (DA BA); split right after the escape and byte by byte.
    const QByteArray escaped = Bytes({0xBA, 0x03, 0x10, 0xDA, 0xBA, 0x33});
    f.port.ProcessRx("noise" + escaped.left(4));
    f.port.ProcessRx(escaped.mid(4));
    for (char c : SyncEscFrame)
        f.port.ProcessRx(QByteArray(1, c));
    QCOMPARE(f.window.log, QStringList({"decoded:10/1:BA", "decoded:10/1:05"}));
    // Only the five noise bytes count; a frame split across chunks adds none.
    QCOMPARE(f.port.GetDribbleBytes(), 5.0);
}

void TestReceiveProcessing::rs485_onlyForThisStationOrAll_data()
{
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("src");
    QTest::addColumn<bool>("delivered");
    // The table treats FFFE as this port's address: frames to it or to FFFF arrive, others and
    // those it sent itself do not.
    QTest::newRow("to another station") << 0x0005 << 0x0003 << false;
    QTest::newRow("to all") << 0xFFFF << 0x0003 << true;
    QTest::newRow("to this station") << 0xFFFE << 0x0003 << true;
    QTest::newRow("this station's own") << 0xFFFF << 0xFFFE << false;
}

void TestReceiveProcessing::rs485_onlyForThisStationOrAll()
{
    QFETCH(int, dst);
    QFETCH(int, src);
    QFETCH(bool, delivered);
    Fixture f;
    QVERIFY(f.port.RegisterForDecodedDataRS485(&f.window));
    f.port.ProcessRx(Rs485Frame(dst, src));
    QCOMPARE(f.window.log,
             delivered ? QStringList({QStringLiteral("rs485:20/1:07 from %1").arg(src)}) : QStringList());
}

void TestReceiveProcessing::dmp_answersAckBeforeObserversSeeIt()
{
    Fixture f;
    QVERIFY(f.port.RegisterForDmpData(&f.window));
    QByteArray writtenAtCallback;
    // Copies what was written at the moment the observer is called, to show the ACK went out
    // first.
    f.window.onCallback = [&](const QString&) { writtenAtCallback = f.device.written; };

    f.port.ProcessRx(DmpFrame('q'));
    // A DMP command gets ACK (06) before observers see it.
    QCOMPARE(writtenAtCallback, QByteArray("\x06"));
    // A lone ENQ is answered with ACK too.
    f.port.ProcessRx(QByteArray("\x05"));
    QCOMPARE(f.device.written, QByteArray("\x06\x06"));
    QCOMPARE(f.window.log, QStringList({"dmp:32", "dmp:33"}));
    const DmpMessage& control = f.port.GetDmpMessage(33);
    QCOMPARE(control.function, qint16(5));
    // A control message has no station, shown as -1.
    QCOMPARE(control.station, -1.0);

    f.port.ProcessRx(DmpFrame('w') + "\x15"); // a data function and a NAK need no answer
    QCOMPARE(f.device.written, QByteArray("\x06\x06"));
    QCOMPARE(f.window.log.size(), 4);
}

void TestReceiveProcessing::dmp_simulatedModeTakesWholeChunk()
{
    Fixture f;
    QVERIFY(f.port.RegisterForDmpData(&f.window));
    // Turns on simulation with function g, so the chunk is taken whole, framing and all.
    f.port.OverrideHandshaking(1, true, 'g');
    f.port.ProcessRx(DmpFrame('q') + "tail");
    QCOMPARE(f.window.log, QStringList({"dmp:32"}));
    QCOMPARE(f.port.GetDmpMessage(32).data, DmpFrame('q') + "tail");
    QCOMPARE(f.port.GetDmpMessage(32).function, qint16('g'));
    // Simulated messages get no ACK.
    QVERIFY(f.device.written.isEmpty());
}

void TestReceiveProcessing::frameWidth_sevenDataBits()
{
    Fixture f(7);
    QVERIFY(f.port.RegisterForDecodedData(&f.window));
    // The 7-bit codes are BA and DA with the top bit cleared.
    QCOMPARE(f.port.GetCompensatedSyncChar(), qint16(0x3A));
    QCOMPARE(f.port.GetCompensatedEscChar(), qint16(0x5A));
    // The check 68 is -(03+10+05) kept to 7 bits.
    f.port.ProcessRx(Bytes({0x3A, 0x03, 0x10, 0x05, 0x68}));
    QCOMPARE(f.window.log, QStringList({"decoded:10/1:05"}));
    // Values are masked to the width (83 is a length of 3), the sync is recognised by its code.
    f.port.ProcessRx(Bytes({0x3A, 0x83, 0x90, 0x85, 0xE8}));
    QCOMPARE(f.window.log, QStringList({"decoded:10/1:05", "decoded:10/1:05"}));
}

void TestReceiveProcessing::frameWidth_networkPortUsesEightBits()
{
    // A port object that never had serial settings (as one that only runs over TCP or UDP).
    RecordingPrompter prompter;
    classComm port(prompter);
    // Without serial settings the full 8-bit codes BA and DA apply.
    QCOMPARE(port.GetCompensatedSyncChar(), qint16(186));
    QCOMPARE(port.GetCompensatedEscChar(), qint16(218));
    ByteValueArray src(0, 10), out(0, 20);
    src.Set(0, 0x10);
    src.Set(1, 0x05);
    // Opcode 10 with value 05 becomes the same 5 bytes as SyncEscFrame, and the length is
    // returned.
    QCOMPARE(port.MessSyncEsc(out, src, 2), 5);
    const QList<int> expected = {0xBA, 0x03, 0x10, 0x05, 0xE8};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(out.Get(i), qint16(expected[i]));
}

QTEST_GUILESS_MAIN(TestReceiveProcessing)
#include "tst_receiveprocessing.moc"
