/*
 * Table-driven checks of the terminal's text formatting: how a DMP station number and function
 * code become fixed fields, how a sent DMP line is logged, how a received DMP message is shown
 * with or without running packet numbers, and how an S-record is laid out. The Message and Record
 * helpers build the input structs. Two tests feed byte streams through DmpDecoder and
 * SRecordDecoder, a slice at a time, and format each completed slot, so the formatters are also
 * checked against what the decoders hand over.
 */
#include "terminal/TerminalFormats.h"

#include <QTest>
#include <limits>

namespace {

// Builds a DmpMessage field by field; the rows below pass a station of -1 to ask for no station,
// and transparent is off unless given.
DmpMessage Message(double station, qint16 port, qint16 function, const QByteArray& data,
                   bool transparent = false)
{
    DmpMessage message;
    message.station = station;
    message.port = port;
    message.function = function;
    message.data = data;
    message.transparent = transparent;
    return message;
}

// Builds an SRecord whose dataCount is the number of listed values; the values are copied to the
// front of record.data, so the list must fit that array (the sixteen-byte row below uses 16).
SRecord Record(qint16 type, qint32 address, std::initializer_list<qint16> data, char letter = 'S')
{
    SRecord record;
    record.letter = letter;
    record.type = type;
    record.address = address;
    record.dataCount = static_cast<qint16>(data.size());
    std::copy(data.begin(), data.end(), record.data.begin());
    return record;
}

// Station fields as StationField gives them: eight characters, right-aligned, blank for no
// station, and station 1 shown as the single letter A.
const QByteArray NoStation(8, ' ');
const QByteArray StationA = "       A";

} // namespace

class TestTerminalFormats : public QObject
{
    Q_OBJECT
private slots:
    void stationField_data();
    void stationField();
    void functionField_data();
    void functionField();
    void dmpTxLog_data();
    void dmpTxLog();
    void dmpRxAscii_data();
    void dmpRxAscii();
    void dmpRxAsciiOfDecodedMessage();
    void sRecordLine_data();
    void sRecordLine();
    void sRecordLineOfDecodedRecord();
};

void TestTerminalFormats::stationField_data()
{
    QTest::addColumn<double>("station");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("none") << -1.0 << NoStation;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << NoStation;
    // The expected fields show one letter per hex digit, 1 to F as A to O and 0 as P, with leading
    // zero digits dropped: 0x1F0 has the digits 1, F and 0, so AOP padded to eight characters,
    // while 0 alone still shows P.
    QTest::newRow("0") << 0.0 << QByteArray("       P");
    QTest::newRow("1") << 1.0 << StationA;
    QTest::newRow("two letters") << double(0x1F0) << QByteArray("     AOP");
    QTest::newRow("eight letters fill the field") << double(0x12345678) << QByteArray("ABCDEFGH");
    QTest::newRow("largest") << double(0xFFFFFFFFu) << QByteArray("OOOOOOOO");
}

void TestTerminalFormats::stationField()
{
    QFETCH(double, station);
    QFETCH(QByteArray, field);
    QCOMPARE(StationField(station), field);
}

void TestTerminalFormats::functionField_data()
{
    QTest::addColumn<qint16>("function");
    QTest::addColumn<QByteArray>("sent");     // withReceivedForms false
    QTest::addColumn<QByteArray>("received"); // withReceivedForms true

    // The false call gives the sent form and the true call the received form. Only codes 103 and
    // 114, the ASCII codes of g and r, differ: received they become G and the restart marker. A
    // code with no letter of its own comes back as that byte and a space.
    QTest::newRow("ACK") << qint16(6) << QByteArray("A ") << QByteArray("A ");
    QTest::newRow("NAK") << qint16(21) << QByteArray("N ") << QByteArray("N ");
    QTest::newRow("DC3") << qint16(19) << QByteArray("W ") << QByteArray("W ");
    QTest::newRow("ENQ") << qint16(5) << QByteArray("E ") << QByteArray("E ");
    QTest::newRow("online diags") << qint16(103) << QByteArray("g ") << QByteArray("G ");
    QTest::newRow("restart") << qint16(114) << QByteArray("r ") << QByteArray("!ReStart! ");
    QTest::newRow("letter w") << qint16('w') << QByteArray("w ") << QByteArray("w ");
    QTest::newRow("letter a") << qint16('a') << QByteArray("a ") << QByteArray("a ");
    QTest::newRow("other control") << qint16(7) << QByteArray("\a ") << QByteArray("\a ");
    // The size argument keeps the embedded NUL, which a plain literal would end the array at.
    QTest::newRow("NUL") << qint16(0) << QByteArray("\0 ", 2) << QByteArray("\0 ", 2);
}

void TestTerminalFormats::functionField()
{
    QFETCH(qint16, function);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);
    QCOMPARE(FunctionField(function, false), sent);
    QCOMPARE(FunctionField(function, true), received);
}

void TestTerminalFormats::dmpTxLog_data()
{
    QTest::addColumn<double>("station");
    QTest::addColumn<qint16>("device");
    QTest::addColumn<qint16>("function");
    QTest::addColumn<QByteArray>("txLine");
    QTest::addColumn<QByteArray>("logged");

    // The logged line is CR LF, the station field, the device number, the sent form of the
    // function and the typed text, separated by single spaces; in the ACK row station 0x2A shows B
    // and J for its digits 2 and A.
    QTest::newRow("letter function") << 1.0 << qint16(3) << qint16('w') << QByteArray("HELLO")
                                     << QByteArray("\r\n       A 3 w HELLO");
    QTest::newRow("empty line") << 1.0 << qint16(3) << qint16('w') << QByteArray()
                                << QByteArray("\r\n       A 3 w ");
    QTest::newRow("ACK") << double(0x2A) << qint16(12) << qint16(6) << QByteArray()
                         << QByteArray("\r\n      BJ 12 A ");
    // Function 114 is logged with its sent form r, not the received restart marker.
    QTest::newRow("restart is not a received form")
        << 1.0 << qint16(0) << qint16(114) << QByteArray("x") << QByteArray("\r\n       A 0 r x");
    QTest::newRow("no station, negative device")
        << -1.0 << qint16(-1) << qint16('a') << QByteArray("1") << "\r\n" + NoStation + " -1 a 1";
}

void TestTerminalFormats::dmpTxLog()
{
    QFETCH(double, station);
    QFETCH(qint16, device);
    QFETCH(qint16, function);
    QFETCH(QByteArray, txLine);
    QFETCH(QByteArray, logged);
    QCOMPARE(FormatDmpTxLog(station, device, function, txLine), logged);
}

void TestTerminalFormats::dmpRxAscii_data()
{
    QTest::addColumn<DmpMessage>("message");
    QTest::addColumn<bool>("packetNumbers");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("nextNumber");

    // Explicit lengths keep the NUL in diags. The mixed literal is split after \x01 so B is not
    // read as a further hex digit of that escape, and its 12 bytes mix printable text with CR, LF,
    // tab, DEL and 0xA0.
    const QByteArray diags("\x01\xFF\x00\x2A", 4);
    const QByteArray mixed("A\x01"
                           "B\r\nC\t\x7F\xA0~ D",
                           12);

    // Without packet numbers the number is left alone.
    QTest::newRow("text") << Message(1, 0, 'w', "HELLO") << false << 7 << QByteArray("HELLO") << 7;
    // Without packet numbers the data is shown as it came, and only empty data is replaced by CR
    // LF.
    QTest::newRow("text with line end")
        << Message(1, 0, 'w', "HI\r") << false << 7 << QByteArray("HI\r") << 7;
    QTest::newRow("empty data") << Message(1, 0, 'w', {}) << false << 7 << QByteArray("\r\n") << 7;
    QTest::newRow("ACK") << Message(-1, -1, 6, {}) << false << 7 << QByteArray("\r\n") << 7;
    // Online diags show the station field, each data byte as three decimal digits and a space,
    // then CR LF: 0x01, 0xFF, 0x00 and 0x2A give 001 255 000 042.
    QTest::newRow("online diags") << Message(1, 0, 103, diags) << false << 7
                                  << StationA + " Online Diags = 001 255 000 042 \r\n"
                                  << 7;
    QTest::newRow("online diags, no data")
        << Message(1, 0, 103, {}) << false << 7 << StationA + " Online Diags = \r\n"
        << 7;
    // Restart data follows the marker; with no data a CR LF follows the marker instead.
    QTest::newRow("restart") << Message(1, 0, 114, "x") << false << 7 << QByteArray("!ReStart! x") << 7;
    QTest::newRow("restart, no data")
        << Message(1, 0, 114, {}) << false << 7 << QByteArray("!ReStart! \r\n") << 7;
    QTest::newRow("transparent shown unchanged")
        << Message(1, 0, 'w', mixed, true) << false << 7 << mixed << 7;

    // Numbered lines start with the number in three digits and an arrow, then station, port and
    // the received form of the function; number advances by one and goes from 999 back to 0.
    QTest::newRow("numbered text") << Message(1, 0, 'w', "HELLO") << true << 7
                                   << QByteArray("007 ->        A 0 w HELLO") << 8;
    // A port of -1 leaves the port column blank, so the function follows three spaces after the
    // station field.
    QTest::newRow("numbered ACK") << Message(-1, -1, 6, {}) << true << 12
                                  << "012 -> " + NoStation + " " + "  " + "A " + "\r\n"
                                  << 13;
    QTest::newRow("numbered NAK, port 12")
        << Message(1, 12, 21, {}) << true << 0 << "000 -> " + StationA + " 12 N \r\n"
        << 1;
    QTest::newRow("numbered, wraps after 999")
        << Message(1, 0, 'w', "x") << true << 999 << "999 -> " + StationA + " 0 w x" << 0;
    // Station 0x12345678 fills all eight letters, and numbered diags use the received form G
    // before the decimal bytes.
    QTest::newRow("numbered online diags") << Message(0x12345678, 3, 103, diags) << true << 42
                                           << QByteArray("042 -> ABCDEFGH 3 G 001 255 000 042 \r\n") << 43;
    QTest::newRow("numbered restart")
        << Message(1, -1, 114, "x") << true << 5 << "005 -> " + StationA + "   !ReStart! x" << 6;
    // Numbered transparent data keeps only its printable bytes and ends in CR LF: from mixed, A,
    // B, C, ~, space and D remain, while the control bytes, DEL and 0xA0 are dropped.
    QTest::newRow("numbered transparent: printable only")
        << Message(1, 0, 'w', mixed, true) << true << 5 << "005 -> " + StationA + " 0 w ABC~ D\r\n"
        << 6;
    QTest::newRow("numbered transparent, nothing printable")
        << Message(1, 0, 'w', "\r\n\x01", true) << true << 5 << "005 -> " + StationA + " 0 w \r\n"
        << 6;
    QTest::newRow("numbered transparent, empty")
        << Message(1, 0, 'w', {}, true) << true << 5 << "005 -> " + StationA + " 0 w \r\n"
        << 6;
    // For online diags the decimal byte list wins over transparency, so CR and LF appear as 013
    // and 010.
    QTest::newRow("numbered online diags, transparent")
        << Message(1, 0, 103, "\r\n", true) << true << 5 << "005 -> " + StationA + " 0 G 013 010 \r\n"
        << 6;
}

void TestTerminalFormats::dmpRxAscii()
{
    QFETCH(DmpMessage, message);
    QFETCH(bool, packetNumbers);
    QFETCH(int, number);
    QFETCH(QByteArray, shown);
    QFETCH(int, nextNumber);
    // number is passed by reference; the second compare checks how far FormatDmpRxAscii moved it.
    QCOMPARE(FormatDmpRxAscii(message, packetNumbers, number), shown);
    QCOMPARE(number, nextNumber);
}

void TestTerminalFormats::dmpRxAsciiOfDecodedMessage()
{
    // What the port's decoder hands over, shown as the window shows it: the sender's CR stays in the data,
    // and a message without port leaves the port column blank.
    const QByteArray stream = MessDmp("HELLO", 1, 'w', 0, false) + MessDmp({}, 0x2A, 'r', -1, false);
    // Feed returns how many bytes it consumed and sets completed when a message ends; each
    // completed message is formatted from the slot at LastIndex, numbered from 0.
    DmpDecoder decoder;
    QByteArrayList shown;
    int number = 0;
    const char* at = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        bool completed = false;
        const qsizetype used = decoder.Feed(at, left, completed);
        at += used;
        left -= used;
        if (completed)
            shown << FormatDmpRxAscii(decoder.Slot(decoder.LastIndex()), true, number);
    }
    // The second message has station 0x2A, shown as BJ, and no data, so its restart marker is
    // followed by CR LF.
    QCOMPARE(shown, (QByteArrayList{"000 ->        A 0 w HELLO\r", "001 ->       BJ   !ReStart! \r\n"}));
}

void TestTerminalFormats::sRecordLine_data()
{
    QTest::addColumn<SRecord>("record");
    QTest::addColumn<QByteArray>("shown");

    // An S-record line is CR LF, letter and type, the data count in two hex digits, the address, a
    // space, then each data byte as a space and two hex digits; with no data the address is
    // followed by that one space only.
    QTest::newRow("type 1") << Record(1, 0x1000, {0xA1, 0xB2}) << QByteArray("\r\nS1 02 1000  A1 B2");
    QTest::newRow("type 0 header") << Record(0, 0, {0x48, 0x44, 0x52})
                                   << QByteArray("\r\nS0 03 0000  48 44 52");
    // The address width follows the type: types 0, 1 and 9 show four digits, type 2 six, type 3
    // only its low four, and type 8 only its low byte.
    QTest::newRow("type 2: six digits") << Record(2, 0x123456, {0x01}) << QByteArray("\r\nS2 01 123456  01");
    QTest::newRow("type 3: four digits")
        << Record(3, qint32(0x89ABCDEFu), {0x11}) << QByteArray("\r\nS3 01 CDEF  11");
    QTest::newRow("type 8: low byte") << Record(8, 0x123456, {}) << QByteArray("\r\nS8 00 56 ");
    QTest::newRow("type 9, no data") << Record(9, 0x0003, {}) << QByteArray("\r\nS9 00 0003 ");
    QTest::newRow("other letter") << Record(1, 0xFFFF, {0x00}, 'T') << QByteArray("\r\nT1 01 FFFF  00");
    // Values above a byte or negative show as their low byte: 0x1FF and -1 both print FF.
    QTest::newRow("values give their low byte")
        << Record(1, 0, {0x1FF, -1}) << QByteArray("\r\nS1 02 0000  FF FF");

    SRecord full = Record(1, 0x10, {});
    full.dataCount = 16;
    // i * 17 gives 0x00, 0x11 and so on up to 0xFF, and the count of 16 prints as hex 10.
    for (int i = 0; i < 16; ++i)
        full.data[static_cast<size_t>(i)] = static_cast<qint16>(i * 17);
    QTest::newRow("sixteen bytes") << full
                                   << QByteArray(
                                          "\r\nS1 10 0010  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
}

void TestTerminalFormats::sRecordLine()
{
    QFETCH(SRecord, record);
    QFETCH(QByteArray, shown);
    QCOMPARE(FormatSRecordLine(record), shown);
}

void TestTerminalFormats::sRecordLineOfDecodedRecord()
{
    // The stream's counts include address and checksum bytes: S1 05 is two address, two data and
    // one checksum byte, so the line shows a count of 02; S2 08 is three, four and one, giving 04;
    // S9 03 holds no data.
    const QByteArray stream = "S1051000A1B297\r\nS2081234560102030451\r\nS9030003F9\r\n";
    SRecordDecoder decoder;
    QByteArrayList shown;
    const char* at = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        bool completed = false;
        const qsizetype used = decoder.Feed(at, left, completed);
        at += used;
        left -= used;
        if (completed)
            shown << FormatSRecordLine(decoder.Slot(decoder.LastIndex()));
    }
    QCOMPARE(shown,
             (QByteArrayList{"\r\nS1 02 1000  A1 B2", "\r\nS2 04 123456  01 02 03 04", "\r\nS9 00 0003 "}));
}

QTEST_GUILESS_MAIN(TestTerminalFormats)
#include "tst_terminalformats.moc"
