/*
 * Checks the transmit-side helpers: how a transmit mode maps to its ASCII-terminal mode and
 * whether it frames with Sync/Esc, how packet numbers are written into a hex payload and put in
 * front of an ASCII line, and how a typed S-record line splits into address and data bytes.
 * Numbered and Expected compare a 48-element ByteValueArray with a vector, where every element
 * NumberHexPackets did not write still holds Untouched. The number arguments are passed by
 * reference, and each test also checks the value left for the next packet.
 */
#include "terminal/TxPayload.h"

#include <QTest>
#include <vector>

namespace {

constexpr qint16 Untouched = 0x55;

// The elements lowerBound .. upperBound after numbering them; all hold Untouched before.
std::vector<qint16> Numbered(int lowerBound, int upperBound, int count, int& number)
{
    // The bounds are inclusive, so lowerBound to lowerBound + 47 is the 48 elements Expected
    // builds, read back in index order.
    ByteValueArray values(lowerBound, upperBound);
    for (qint64 i = values.LowerBound(); i <= values.UpperBound(); ++i)
        values.Set(i, Untouched);
    NumberHexPackets(values, count, number);
    std::vector<qint16> elements;
    for (qint64 i = values.LowerBound(); i <= values.UpperBound(); ++i)
        elements.push_back(values.Get(i));
    return elements;
}

// A 48-element array of Untouched with the given values at the given offsets.
std::vector<qint16> Expected(std::initializer_list<std::pair<int, qint16>> set)
{
    std::vector<qint16> elements(48, Untouched);
    for (const auto& [offset, value] : set)
        elements[static_cast<size_t>(offset)] = value;
    return elements;
}

} // namespace

class TestTxPayload : public QObject
{
    Q_OBJECT
private slots:
    void transmitModes_data();
    void transmitModes();
    void hexPacketNumbers_data();
    void hexPacketNumbers();
    void asciiPacketNumbers_data();
    void asciiPacketNumbers();
    void asciiPacketNumbersRunOn();
    void sRecordLine_data();
    void sRecordLine();
};

void TestTxPayload::transmitModes_data()
{
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<qint32>("ascii");
    QTest::addColumn<bool>("syncEsc");

    // MapAsciiTxMode leaves most modes as they are, out-of-range ones included; the rows show 9
    // and 11 becoming 7, 10 and 12 becoming 8, and the Sync/Esc modes 0, 2 and 4, the only ones
    // where IsSyncEscMode is true, becoming the mode one above.
    const struct
    {
        qint32 mode, ascii;
        bool syncEsc;
    } rows[] = {{-1, -1, false}, {0, 1, true},   {1, 1, false},   {2, 3, true},
                {3, 3, false},   {4, 5, true},   {5, 5, false},   {6, 6, false},
                {7, 7, false},   {8, 8, false},  {9, 7, false},   {10, 8, false},
                {11, 7, false},  {12, 8, false}, {13, 13, false}, {99, 99, false}};
    for (const auto& row : rows)
        QTest::addRow("mode %d", row.mode) << row.mode << row.ascii << row.syncEsc;
}

void TestTxPayload::transmitModes()
{
    QFETCH(qint32, mode);
    QFETCH(qint32, ascii);
    QFETCH(bool, syncEsc);
    QCOMPARE(MapAsciiTxMode(mode), ascii);
    QCOMPARE(IsSyncEscMode(mode), syncEsc);
}

void TestTxPayload::hexPacketNumbers_data()
{
    QTest::addColumn<int>("lowerBound");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("number");
    QTest::addColumn<std::vector<qint16>>("expected");
    QTest::addColumn<int>("nextNumber");

    // The first element of each started 16-value block gets the number, which advances once per
    // block: 17 values start two blocks, so offsets 0 and 16 get 7 and 8 and the next number is 9.
    QTest::newRow("nothing to send") << 0 << 0 << 7 << Expected({}) << 7;
    QTest::newRow("one value") << 0 << 1 << 7 << Expected({{0, 7}}) << 8;
    QTest::newRow("one full block") << 0 << 16 << 7 << Expected({{0, 7}}) << 8;
    QTest::newRow("second block starts") << 0 << 17 << 7 << Expected({{0, 7}, {16, 8}}) << 9;
    QTest::newRow("three blocks") << 0 << 48 << 7 << Expected({{0, 7}, {16, 8}, {32, 9}}) << 10;
    // Offsets count from the lower bound, so with bounds 1 to 48 the numbers land on indexes 1, 17
    // and 33.
    QTest::newRow("lower bound 1") << 1 << 33 << 0 << Expected({{0, 0}, {16, 1}, {32, 2}}) << 3;
    // Numbers are kept to one byte: after 255 comes 0, and 0x103 starts as 3.
    QTest::newRow("wraps after 255") << 0 << 40 << 254 << Expected({{0, 254}, {16, 255}, {32, 0}}) << 1;
    // 80 values are five blocks, so number goes from 7 to 12 although only the three blocks inside
    // the 48 elements are written.
    QTest::newRow("count beyond the array") << 0 << 80 << 7 << Expected({{0, 7}, {16, 8}, {32, 9}}) << 12;
    QTest::newRow("number above 255 taken as its low byte")
        << 0 << 17 << 0x103 << Expected({{0, 3}, {16, 4}}) << 5;
}

void TestTxPayload::hexPacketNumbers()
{
    QFETCH(int, lowerBound);
    QFETCH(int, count);
    QFETCH(int, number);
    QFETCH(std::vector<qint16>, expected);
    QFETCH(int, nextNumber);
    QCOMPARE(Numbered(lowerBound, lowerBound + 47, count, number), expected);
    QCOMPARE(number, nextNumber);
}

void TestTxPayload::asciiPacketNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("nextNumber");

    // The number goes in front as three digits and a space and is advanced by one; 1234 prints as
    // 234 and leaves 235.
    QTest::newRow("one digit") << QByteArray("HELLO") << 7 << QByteArray("007 HELLO") << 8;
    QTest::newRow("zero") << QByteArray("x") << 0 << QByteArray("000 x") << 1;
    QTest::newRow("two digits") << QByteArray("x") << 42 << QByteArray("042 x") << 43;
    QTest::newRow("wraps after 999") << QByteArray("x") << 999 << QByteArray("999 x") << 0;
    QTest::newRow("empty text") << QByteArray() << 5 << QByteArray("005 ") << 6;
    // Explicit lengths keep the NUL; the text follows the prefix byte for byte.
    QTest::newRow("bytes kept as they are")
        << QByteArray("\0\xFF\r\n", 4) << 1 << QByteArray("001 \0\xFF\r\n", 8) << 2;
    QTest::newRow("number above 999") << QByteArray("x") << 1234 << QByteArray("234 x") << 235;
}

void TestTxPayload::asciiPacketNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, number);
    QFETCH(QByteArray, expected);
    QFETCH(int, nextNumber);
    QCOMPARE(NumberAsciiLine(text, number), expected);
    QCOMPARE(number, nextNumber);
}

void TestTxPayload::asciiPacketNumbersRunOn()
{
    // A thousand and one lines in a row: every number once, then the count starts over.
    int number = 0;
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(NumberAsciiLine("a", number), QByteArray::number(i).rightJustified(3, '0') + " a");
    QCOMPARE(NumberAsciiLine("a", number), QByteArray("000 a"));
}

void TestTxPayload::sRecordLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint32>("address");
    QTest::addColumn<std::vector<qint16>>("bytes");

    // The first four characters are the address in hex; the rest are read two at a time as data
    // bytes, and a lone last digit is a byte of its own.
    QTest::newRow("address and two bytes") << "1000A1B2" << qint32(0x1000) << std::vector<qint16>{0xA1, 0xB2};
    QTest::newRow("lower case") << "abcdef01" << qint32(0xABCD) << std::vector<qint16>{0xEF, 0x01};
    QTest::newRow("odd last digit") << "1000A" << qint32(0x1000) << std::vector<qint16>{0x0A};
    QTest::newRow("pair then odd digit") << "1000A1B" << qint32(0x1000) << std::vector<qint16>{0xA1, 0x0B};
    QTest::newRow("address only") << "0010" << qint32(0x10) << std::vector<qint16>{};
    // With four characters or fewer, all of them form the address and no bytes follow.
    QTest::newRow("short address") << "12" << qint32(0x12) << std::vector<qint16>{};
    QTest::newRow("three characters") << "FFF" << qint32(0xFFF) << std::vector<qint16>{};
    QTest::newRow("empty") << "" << qint32(0) << std::vector<qint16>{};
    QTest::newRow("largest address") << "FFFF00FF" << qint32(0xFFFF) << std::vector<qint16>{0x00, 0xFF};
    // A character that is not a hex digit is read as 0: 1G00 gives 0x1000 and ZZ3 gives the bytes
    // 00 and 03; in the next row the space makes the pair " A" read as 0x0A.
    QTest::newRow("not hex counts as 0") << "1G00ZZ3" << qint32(0x1000) << std::vector<qint16>{0x00, 0x03};
    QTest::newRow("spaces are characters too")
        << "1000 A1" << qint32(0x1000) << std::vector<qint16>{0x0A, 0x01};
}

void TestTxPayload::sRecordLine()
{
    QFETCH(QString, line);
    QFETCH(qint32, address);
    QFETCH(std::vector<qint16>, bytes);

    // What the outputs held before must not leak into the result.
    qint32 parsedAddress = -1;
    // These start values differ from every expected row, so a parse that appended to or kept the
    // old outputs would fail the compares.
    std::vector<qint16> parsedBytes{1, 2, 3, 4, 5, 6, 7, 8};
    ParseSRecordLine(line, parsedAddress, parsedBytes);
    QCOMPARE(parsedAddress, address);
    QCOMPARE(parsedBytes, bytes);
}

QTEST_GUILESS_MAIN(TestTxPayload)
#include "tst_txpayload.moc"
