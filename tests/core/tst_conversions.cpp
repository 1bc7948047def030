/*
 * Checks the byte-array, hex, letter, text and delay helpers with data-driven Qt tests, where each
 * _data slot builds a table and the slot of the same name runs once per row. ByteValueArray has
 * any int lower bound; outside its bounds Get returns 0 and Set does nothing. The buffer writers
 * store bytes high byte first and drop any that fall outside the array; most return the index
 * after their last byte. MarkedArray fills every element with -1, a value no writer stores, and
 * Elements spells such values out, so one comparison shows both what was written and that nothing
 * around it changed.
 */
#include "core/ByteValueArray.h"
#include "core/Delay.h"
#include "core/HexConversions.h"
#include "core/TextHelpers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Elements first .. first + count - 1 as bytes. A value outside 0-255 is spelt out ("<-1>"), so it can
// never pass for a byte.
QByteArray Elements(const ByteValueArray& array, qint64 first, qint64 count)
{
    QByteArray bytes;
    // Indexes are qint64, so first + count may pass IntMax, as in buffersAtIntRangeEnds, without
    // overflowing.
    for (qint64 i = first; i < first + count; ++i) {
        const qint16 value = array.Get(i);
        if (value < 0 || value > 255)
            bytes += '<' + QByteArray::number(value) + '>';
        else
            bytes += static_cast<char>(value);
    }
    return bytes;
}

// An array whose every element holds a value no helper writes, so untouched elements are recognisable.
ByteValueArray MarkedArray(int lowerBound, int upperBound)
{
    ByteValueArray array(lowerBound, upperBound);
    // A qint64 counter, because an int i would overflow on ++i when the upper bound is IntMax and
    // the loop would not end.
    for (qint64 i = array.LowerBound(); i <= array.UpperBound(); ++i)
        array.Set(i, -1);
    return array;
}

} // namespace

class TestConversions : public QObject
{
    Q_OBJECT

private slots:
    void byteValueArrayBounds();
    void byteValueArrayRedim();

    void hexTextToBuffer_data();
    void hexTextToBuffer();
    void hexTextToBufferSkipsWritesOutsideArray();

    void putWord_data();
    void putWord();
    void putLong_data();
    void putLong();
    void getLongReadsBytesAndZeroOutside();
    void putStr();
    void buffersAtIntRangeEnds();

    void fixedWidthHexReaders_data();
    void fixedWidthHexReaders();
    void fixedWidthHexWriters_data();
    void fixedWidthHexWriters();
    void bytesToHexText_data();
    void bytesToHexText();

    void valueToLetters_data();
    void valueToLetters();
    void lettersToValue_data();
    void lettersToValue();

    void convertToCrLf_data();
    void convertToCrLf();
    void ipTextToValue_data();
    void ipTextToValue();
    void characterClasses_data();
    void characterClasses();

    void delayLastsTheTimeAsked_data();
    void delayLastsTheTimeAsked();
    void delayRunsEventsOnlyWhenAllowed();
    void delayDoesNotSpin_data();
    void delayDoesNotSpin();
    void delayNestedInsideDelay();
    void delayWithoutTimeReturnsAtOnce_data();
    void delayWithoutTimeReturnsAtOnce();
};

void TestConversions::byteValueArrayBounds()
{
    ByteValueArray array(3, 5);
    QCOMPARE(array.LowerBound(), 3);
    QCOMPARE(array.UpperBound(), 5);
    QCOMPARE(array.Length(), 3);
    array.Set(2, 7);
    array.Set(6, 7);
    array.Set(5, 9);
    // Set at 2 and 6 falls outside 3-5 and is dropped; Get outside returns 0, so indexes 2-6 read
    // 0, 0, 0, 9, 0.
    QCOMPARE(Elements(array, 2, 5), QByteArray::fromHex("0000000900"));

    // A lower bound above the upper bound gives an empty array whose upper bound stays as given.
    const ByteValueArray empty(5, 4);
    QCOMPARE(empty.Length(), 0);
    QCOMPARE(empty.UpperBound(), 4);
    QVERIFY(!empty.Contains(5));
    QCOMPARE(empty.Get(5), 0);

    // The upper bound of an array that ends at the top of the int range is still representable.
    ByteValueArray top(IntMax, IntMax);
    QCOMPARE(top.UpperBound(), IntMax);
    top.Set(IntMax, 0x42);
    QCOMPARE(top.Get(IntMax), 0x42);
    QVERIFY(!top.Contains(qint64(IntMax) + 1));
}

void TestConversions::byteValueArrayRedim()
{
    ByteValueArray array(3, 5);
    array.Set(3, 1);
    array.Set(4, 2);
    array.Set(5, 3);

    // Values at indexes in both ranges survive: 4 and 5 keep 2 and 3, index 3 is dropped and 6-7
    // start at 0.
    array.Redim(4, 7);
    QCOMPARE(array.LowerBound(), 4);
    QCOMPARE(array.Length(), 4);
    QCOMPARE(Elements(array, 3, 5), QByteArray::fromHex("0002030000"));

    // Only index 4 is shared with 4-7, so its 2 is the one value left.
    array.Redim(0, 4);
    QCOMPARE(Elements(array, 0, 5), QByteArray::fromHex("0000000002"));

    // With the third argument false nothing is kept.
    array.Redim(0, 4, false);
    QCOMPARE(Elements(array, 0, 5), QByteArray(5, 0));

    array.Redim(1, 0);
    QCOMPARE(array.Length(), 0);
}

// Digits pair into bytes; a space or comma stores a lone pending digit as a byte, any other
// character is skipped and leaves it pending, and a digit left at the end is stored alone. For
// "0x41": 0 is pending, x is skipped, 4 completes 0x04, and 1 ends the text as 0x01.
void TestConversions::hexTextToBuffer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("pairs and separators") << "12 3,4" << QByteArray::fromHex("120304");
    QTest::newRow("odd digit at end") << "123" << QByteArray::fromHex("1203");
    QTest::newRow("single digit") << "F" << QByteArray::fromHex("0F");
    QTest::newRow("three digits") << "FFF" << QByteArray::fromHex("FF0F");
    QTest::newRow("separators only") << ", ," << QByteArray();
    QTest::newRow("other char keeps digit pending") << "1G2" << QByteArray::fromHex("12");
    QTest::newRow("lower case") << "a b" << QByteArray::fromHex("0A0B");
    QTest::newRow("0x prefix is not special") << "0x41" << QByteArray::fromHex("0401");
    QTest::newRow("repeated separators") << "  1 ,, 2  " << QByteArray::fromHex("0102");
    QTest::newRow("no separator between pairs") << "DEADbeef" << QByteArray::fromHex("DEADBEEF");
    QTest::newRow("other char does not separate") << "1-2-3" << QByteArray::fromHex("1203");
    // The euro sign and the full-width letter are skipped, so 4 and 1 pair into 0x41.
    QTest::newRow("non-Latin-1 ignored") << QString::fromUtf8("4\u20AC1 \uFF21") << QByteArray::fromHex("41");
}

void TestConversions::hexTextToBuffer()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);

    // A non-zero lower bound and start index show that values land at index, index + 1, ...
    ByteValueArray array = MarkedArray(10, 29);
    const int start = 12;
    // The result is the index after the last byte written: 12 plus the number of bytes.
    QCOMPARE(ConvertHexStrToBuffer(array, text, start), start + stored.size());
    QCOMPARE(Elements(array, start, stored.size()), stored);
    // The marked neighbours on both sides show that nothing spilled over.
    QCOMPARE(array.Get(start - 1), -1);
    QCOMPARE(array.Get(start + stored.size()), -1);
}

void TestConversions::hexTextToBufferSkipsWritesOutsideArray()
{
    ByteValueArray array = MarkedArray(0, 1);
    // Values that do not fit are counted but not stored.
    QCOMPARE(ConvertHexStrToBuffer(array, "11 22 33", 1), 4);
    QCOMPARE(array.Get(0), -1);
    QCOMPARE(array.Get(1), 0x11);
    // Starting at -1 drops 0x44 and stores 0x55 at 0; the result is -1 + 2 = 1.
    QCOMPARE(ConvertHexStrToBuffer(array, "44 55", -1), 1);
    QCOMPARE(array.Get(0), 0x55);
}

// Only the low 16 bits are kept, high byte first: 0x12345678 gives 56 78, and int min (0x80000000)
// gives 00 00.
void TestConversions::putWord_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("258") << 258 << QByteArray::fromHex("0102");
    QTest::newRow("-1") << -1 << QByteArray::fromHex("FFFF");
    QTest::newRow("-256") << -256 << QByteArray::fromHex("FF00");
    QTest::newRow("65536 keeps low 16 bits") << 65536 << QByteArray::fromHex("0000");
    QTest::newRow("0x12345678") << 0x12345678 << QByteArray::fromHex("5678");
    QTest::newRow("int min") << IntMin << QByteArray::fromHex("0000");
    QTest::newRow("int max") << IntMax << QByteArray::fromHex("FFFF");
}

void TestConversions::putWord()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, stored);

    ByteValueArray array = MarkedArray(0, 3);
    // Two bytes from index 1 give the next index 3 and leave the marked elements at 0 and 3
    // unchanged.
    QCOMPARE(PutWordInBuffer(array, value, 1), 3);
    QCOMPARE(Elements(array, 0, 4), "<-1>" + stored + "<-1>");
}

// Values round to the nearest integer and are taken modulo 2^32, negatives in two's complement: 5
// * 2^32 + 0x1234 is 21474841140 and stores 00 00 12 34, and 255.6 rounds to 256, carrying into
// the third byte. NaN and both infinities store 0.
void TestConversions::putLong_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("0x12345678") << 305419896.0 << QByteArray::fromHex("12345678");
    QTest::newRow("above int max stays unsigned") << 2147483648.0 << QByteArray::fromHex("80000000");
    QTest::newRow("largest") << 4294967295.0 << QByteArray::fromHex("FFFFFFFF");
    QTest::newRow("-1 as two's complement") << -1.0 << QByteArray::fromHex("FFFFFFFF");
    QTest::newRow("2^32 wraps") << 4294967296.0 << QByteArray::fromHex("00000000");
    QTest::newRow("5 * 2^32 + 0x1234 wraps") << 21474841140.0 << QByteArray::fromHex("00001234");
    QTest::newRow("fraction rounds with carry") << 255.6 << QByteArray::fromHex("00000100");
    QTest::newRow("fraction rounds down") << 256.4 << QByteArray::fromHex("00000100");
    QTest::newRow("huge") << 1e300 << QByteArray::fromHex("00000000");
    QTest::newRow("NaN") << NaN << QByteArray::fromHex("00000000");
    QTest::newRow("infinity") << Inf << QByteArray::fromHex("00000000");
    QTest::newRow("-infinity") << -Inf << QByteArray::fromHex("00000000");
}

void TestConversions::putLong()
{
    QFETCH(double, value);
    QFETCH(QByteArray, stored);

    ByteValueArray array = MarkedArray(0, 5);
    QCOMPARE(PutLongInBuffer(array, value, 1), 5);
    QCOMPARE(Elements(array, 1, 4), stored);
    QCOMPARE(array.Get(0), -1);
    QCOMPARE(array.Get(5), -1);
    // What was stored reads back as the unsigned value it encodes.
    QCOMPARE(GetLongFromBuffer(array, 1), double(qFromBigEndian<quint32>(stored.constData())));
}

void TestConversions::getLongReadsBytesAndZeroOutside()
{
    ByteValueArray array(0, 5);
    PutLongInBuffer(array, 4294967295.0, 0);
    QCOMPARE(GetLongFromBuffer(array, 0), 4294967295.0);

    // Elements past the end count as 0; the bytes that exist keep their places.
    array.Set(4, 0xAB);
    array.Set(5, 0xCD);
    // From 4: AB CD at 4-5 and zeros for 6-7 give 0xABCD0000; from -2: zeros at -2 and -1, then
    // the FF FF left at 0-1 by the put above.
    QCOMPARE(GetLongFromBuffer(array, 4), double(0xABCD0000u));
    QCOMPARE(GetLongFromBuffer(array, -2), double(0x0000FFFFu));

    // A stray value outside 0-255 is read as its low byte, so the result stays a 32-bit unsigned value.
    array.Set(0, -1);
    array.Set(1, 0x1FF);
    QCOMPARE(GetLongFromBuffer(array, 0), double(0xFFFFFFFFu));
}

void TestConversions::putStr()
{
    ByteValueArray array = MarkedArray(0, 5);
    // Bytes from 128 up are stored as 128-255, never as negative values.
    QCOMPARE(PutStrInBuffer(array, QByteArray("A\x80\xFF\x00", 4), 1), 4);
    QCOMPARE(array.Get(1), 0x41);
    QCOMPARE(array.Get(2), 0x80);
    QCOMPARE(array.Get(3), 0xFF);
    QCOMPARE(array.Get(4), 0x00);
    QCOMPARE(array.Get(5), -1);

    // An empty string writes nothing and returns 0.
    QCOMPARE(PutStrInBuffer(array, QByteArray(), 0), 0);
    QCOMPARE(array.Get(0), -1);

    // Past the end: the length is still the result and only what fits is stored.
    QCOMPARE(PutStrInBuffer(array, "xyz", 4), 3);
    // x and y go to 4 and 5; z at 6 is past the end and dropped.
    QCOMPARE(Elements(array, 4, 2), QByteArray("xy"));
}

void TestConversions::buffersAtIntRangeEnds()
{
    // Indexes next to the ends of the int range must neither overflow nor wrap round into the array.
    ByteValueArray top = MarkedArray(IntMax - 1, IntMax);
    QCOMPARE(PutStrInBuffer(top, "\x01\x02\x03", IntMax - 1), 3);
    QCOMPARE(Elements(top, IntMax - 1, 2), QByteArray("\x01\x02"));
    // At the top the result stops at IntMax instead of the next index IntMax + 2, which no int
    // holds; the byte for IntMax + 1 is dropped.
    QCOMPARE(PutWordInBuffer(top, 0x0A0B, IntMax), IntMax);
    QCOMPARE(top.Get(IntMax), 0x0A);
    QCOMPARE(PutLongInBuffer(top, 0x0C0D0E0F, IntMax - 1), IntMax);
    QCOMPARE(Elements(top, IntMax - 1, 2), QByteArray("\x0C\x0D"));
    QCOMPARE(ConvertHexStrToBuffer(top, "11 22 33", IntMax), IntMax);
    QCOMPARE(top.Get(IntMax), 0x11);
    // 0C from the long put and 11 from the hex text, then zeros for the two indexes past the end.
    QCOMPARE(GetLongFromBuffer(top, IntMax - 1), double(0x0C110000u));

    ByteValueArray bottom = MarkedArray(IntMin, IntMin + 1);
    // At the bottom the next index IntMin + 4 fits and is returned as usual; 03 04 fall past
    // IntMin + 1 and are dropped.
    QCOMPARE(PutLongInBuffer(bottom, 0x01020304, IntMin), IntMin + 4);
    QCOMPARE(Elements(bottom, IntMin, 2), QByteArray("\x01\x02"));
    QCOMPARE(GetLongFromBuffer(bottom, IntMin), double(0x01020000u));
}

// Each reader takes only its first width characters, a shorter text counts as the low digits, and
// a non-hex character counts as a 0 digit: "x1y2" reads 0, 1, 0, 2 = 0x0102 = 258, and "0x10"
// reads 0x0010 = 16.
void TestConversions::fixedWidthHexReaders_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("char empty") << 1 << "" << 0.0;
    QTest::newRow("char lower case") << 1 << "a" << 10.0;
    QTest::newRow("char reads first only") << 1 << "F0" << 15.0;
    QTest::newRow("char not hex") << 1 << "G" << 0.0;
    QTest::newRow("byte one digit padded") << 2 << "a" << 10.0;
    QTest::newRow("byte ff") << 2 << "ff" << 255.0;
    QTest::newRow("byte bad char is 0") << 2 << "1G" << 16.0;
    QTest::newRow("byte cut to 2") << 2 << "123" << 18.0;
    QTest::newRow("byte empty") << 2 << "" << 0.0;
    QTest::newRow("word cut to 4") << 4 << "12345" << 4660.0;
    QTest::newRow("word ffff") << 4 << "FFFF" << 65535.0;
    QTest::newRow("word padded") << 4 << "1" << 1.0;
    QTest::newRow("word bad chars are 0") << 4 << "x1y2" << 258.0;
    QTest::newRow("long largest") << 8 << "FFFFFFFF" << 4294967295.0;
    QTest::newRow("long above int max") << 8 << "80000000" << 2147483648.0;
    QTest::newRow("long cut to 8") << 8 << "123456789" << 305419896.0;
    QTest::newRow("long padded 0x prefix") << 8 << "0x10" << 16.0;
    QTest::newRow("long empty") << 8 << "" << 0.0;
}

void TestConversions::fixedWidthHexReaders()
{
    QFETCH(int, width);
    QFETCH(QString, text);
    QFETCH(double, value);

    // The readers return qint16, qint32 and double, so the table value is cast to each one's type
    // before comparing.
    switch (width) {
    case 1:
        QCOMPARE(ConvertHexCharToVal(text), qint16(value));
        break;
    case 2:
        QCOMPARE(ConvertHexByteStrToVal(text), qint16(value));
        break;
    case 4:
        QCOMPARE(ConvertHexWordStrToVal(text), qint32(value));
        break;
    case 8:
        QCOMPARE(ConvertHexLongStrToVal(text), value);
        break;
    default:
        QFAIL("bad width in table");
    }
}

// Writers give fixed-width upper-case digits, keep only the low bits that fit and write negatives
// in two's complement: -32768 is 0x8000 and shows 00 as a byte, and 0x1234567 shows 234567 in 24
// bits. Long values round like PutLongInBuffer, so 15.6 becomes 0x10.
void TestConversions::fixedWidthHexWriters_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("byte 0") << 2 << 0.0 << "00";
    QTest::newRow("byte 10") << 2 << 10.0 << "0A";
    QTest::newRow("byte 255") << 2 << 255.0 << "FF";
    QTest::newRow("byte 256 keeps low 8 bits") << 2 << 256.0 << "00";
    QTest::newRow("byte -1") << 2 << -1.0 << "FF";
    QTest::newRow("byte -32768") << 2 << -32768.0 << "00";
    QTest::newRow("word 0x1234") << 4 << 4660.0 << "1234";
    QTest::newRow("word 65536") << 4 << 65536.0 << "0000";
    QTest::newRow("word -1") << 4 << -1.0 << "FFFF";
    QTest::newRow("word int min") << 4 << double(IntMin) << "0000";
    QTest::newRow("addr24 0x123456") << 6 << double(0x123456) << "123456";
    QTest::newRow("addr24 keeps 24 bits") << 6 << double(0x1234567) << "234567";
    QTest::newRow("addr24 -1") << 6 << -1.0 << "FFFFFF";
    QTest::newRow("long 0") << 8 << 0.0 << "00000000";
    QTest::newRow("long largest") << 8 << 4294967295.0 << "FFFFFFFF";
    QTest::newRow("long 0x12345678") << 8 << 305419896.0 << "12345678";
    QTest::newRow("long 0xABCDEF01") << 8 << 2882400001.0 << "ABCDEF01";
    QTest::newRow("long 2^32 wraps") << 8 << 4294967296.0 << "00000000";
    QTest::newRow("long -1") << 8 << -1.0 << "FFFFFFFF";
    QTest::newRow("long fraction carries") << 8 << 15.6 << "00000010";
    QTest::newRow("long fraction down") << 8 << 255.4 << "000000FF";
    QTest::newRow("long NaN") << 8 << NaN << "00000000";
    QTest::newRow("long infinity") << 8 << Inf << "00000000";
    QTest::newRow("long huge") << 8 << 1e300 << "00000000";
}

void TestConversions::fixedWidthHexWriters()
{
    QFETCH(int, width);
    QFETCH(double, value);
    QFETCH(QString, text);

    switch (width) {
    case 2:
        QCOMPARE(ConvertByteToHexStr(qint16(value)), text);
        break;
    case 4:
        QCOMPARE(ConvertWordToHexStr(qint32(value)), text);
        break;
    case 6:
        QCOMPARE(ConvertAddr24ToHexStr(qint32(value)), text);
        break;
    case 8:
        QCOMPARE(ConvertLongToHexStr(value), text);
        break;
    default:
        QFAIL("bad width in table");
    }
}

void TestConversions::bytesToHexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Each byte becomes two upper-case digits and a space, trailing space included.
    QTest::newRow("AB") << QByteArray("AB") << "41 42 ";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("high, NUL, low") << QByteArray("\xFF\x00\x0A\x80", 4) << "FF 00 0A 80 ";
}

void TestConversions::bytesToHexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(ConvertStrToHexStr(bytes), text);
    // What we write, the parser reads back.
    ByteValueArray array(0, 15);
    QCOMPARE(ConvertHexStrToBuffer(array, text, 0), bytes.size());
    QCOMPARE(Elements(array, 0, bytes.size()), bytes);
}

// Each hex digit 1-15 becomes A-O and 0 becomes P, most significant first without leading zeros:
// 496 = 0x1F0 gives A, O, P. Negative, NaN and infinite values give an empty string.
void TestConversions::valueToLetters_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("letters");

    QTest::newRow("0") << 0.0 << "P";
    QTest::newRow("1") << 1.0 << "A";
    QTest::newRow("15") << 15.0 << "O";
    QTest::newRow("16") << 16.0 << "AP";
    QTest::newRow("496") << 496.0 << "AOP";
    QTest::newRow("inner zeros kept") << double(0x10203) << "APBPC";
    QTest::newRow("largest") << 4294967295.0 << "OOOOOOOO";
    QTest::newRow("negative") << -1.0 << "";
    QTest::newRow("small negative fraction") << -0.25 << "";
    QTest::newRow("NaN") << NaN << "";
    QTest::newRow("infinity") << Inf << "";
}

void TestConversions::valueToLetters()
{
    QFETCH(double, value);
    QFETCH(QString, letters);

    QCOMPARE(ConvertValToLetterStr(value), letters);
    // Round trip only where there are letters, since an empty string reads back as 0 and cannot
    // match a negative or NaN row.
    if (!letters.isEmpty())
        QCOMPARE(ConvertLetterStrToVal(letters), value);
}

// Lower-case letters count as upper case and digits keep their own value, so "12" reads 0x12 = 18;
// only the first 8 characters count, so nine A's read 0x11111111.
void TestConversions::lettersToValue_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<double>("value");

    QTest::newRow("AOP") << "AOP" << 496.0;
    QTest::newRow("AP") << "AP" << 16.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("lower case letters") << "aop" << 496.0;
    QTest::newRow("digits are themselves") << "12" << 18.0;
    QTest::newRow("first 8 only") << "AAAAAAAAA" << double(0x11111111);
}

void TestConversions::lettersToValue()
{
    QFETCH(QString, letters);
    QFETCH(double, value);

    QCOMPARE(ConvertLetterStrToVal(letters), value);
}

// A lone CR, a lone LF and CR LF each become one CR LF, while LF CR is two line ends; NULs are
// dropped, and one between CR and LF is dropped before they pair. Bytes above 127 pass unchanged.
void TestConversions::convertToCrLf_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("converted");

    QTest::newRow("mixed") << QByteArray("a\nb\rc\r\n") << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("lone LF") << QByteArray("\n") << QByteArray("\r\n");
    QTest::newRow("lone CR") << QByteArray("\r") << QByteArray("\r\n");
    QTest::newRow("CR LF unchanged") << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("LF LF") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("CR CR") << QByteArray("\r\r") << QByteArray("\r\n\r\n");
    QTest::newRow("NULs only") << QByteArray(3, '\0') << QByteArray();
    QTest::newRow("NUL between CR and LF") << QByteArray("x\r\0\ny", 5) << QByteArray("x\r\ny");
    QTest::newRow("NUL inside text") << QByteArray("a\0b", 3) << QByteArray("ab");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("high bytes kept") << QByteArray("\xE9\n") << QByteArray("\xE9\r\n");
}

void TestConversions::convertToCrLf()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, converted);

    QCOMPARE(ConvertToCrLf(text), converted);
    // Converting the result again changes nothing.
    QCOMPARE(ConvertToCrLf(converted), converted);
}

void TestConversions::ipTextToValue_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<double>("value");

    QTest::newRow("10.0.0.1") << "10.0.0.1" << 4 << 167772161.0;
    QTest::newRow("above int max") << "192.168.1.2" << 4 << 3232235778.0;
    QTest::newRow("largest") << "255.255.255.255" << 4 << 4294967295.0;
    QTest::newRow("two fields in low bytes") << "1.2.3.4" << 2 << 258.0;
    QTest::newRow("one field") << "7.8.9.10" << 1 << 7.0;
    QTest::newRow("missing fields are 0") << "1.2" << 4 << double(0x01020000);
    QTest::newRow("field AND 255") << "300.1.1.1" << 4 << double(0x2C010101);
    QTest::newRow("negative field") << "-1.0.0.0" << 4 << double(0xFF000000u);
    QTest::newRow("long field") << "99999999999999999999.1.1.1" << 4 << double(0xFF010101u);
    QTest::newRow("blanks and trailing junk") << " 10 . 2x.3.4" << 4 << double(0x0A020304);
    QTest::newRow("empty") << "" << 4 << 0.0;
    QTest::newRow("no digits") << "a.b.c.d" << 4 << 0.0;
    QTest::newRow("field count 0") << "1.2.3.4" << 0 << 0.0;
    QTest::newRow("negative field count") << "1.2.3.4" << -3 << 0.0;
    QTest::newRow("field count above 4") << "1.2.3.4.5" << 9 << double(0x01020304);
}

void TestConversions::ipTextToValue()
{
    QFETCH(QString, address);
    QFETCH(int, fieldCount);
    QFETCH(double, value);

    QCOMPARE(ConvertIpStrToIpVal(address, fieldCount), value);
}

// Only the first byte counts. Space, tilde, CR and LF are printable, while TAB, DEL, NUL and the
// Latin-1 letter are not; hex takes a and F alike, and "@" and "[" sit just outside A-Z.
void TestConversions::characterClasses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("printable");
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("digit");
    QTest::addColumn<bool>("hex");

    QTest::newRow("empty") << QByteArray() << false << false << false << false << false;
    QTest::newRow("space") << QByteArray(" ") << true << false << false << false << false;
    QTest::newRow("tilde") << QByteArray("~") << true << false << false << false << false;
    QTest::newRow("LF") << QByteArray("\n") << true << false << false << false << false;
    QTest::newRow("CR") << QByteArray("\r") << true << false << false << false << false;
    QTest::newRow("TAB") << QByteArray("\t") << false << false << false << false << false;
    QTest::newRow("DEL") << QByteArray("\x7F") << false << false << false << false << false;
    QTest::newRow("NUL") << QByteArray(1, '\0') << false << false << false << false << false;
    QTest::newRow("Latin-1 e acute") << QByteArray("\xE9") << false << false << false << false << false;
    QTest::newRow("a") << QByteArray("a") << true << true << false << false << true;
    QTest::newRow("g") << QByteArray("g") << true << true << false << false << false;
    QTest::newRow("F") << QByteArray("F") << true << false << true << false << true;
    QTest::newRow("Z") << QByteArray("Z") << true << false << true << false << false;
    QTest::newRow("5 first") << QByteArray("5x") << true << false << false << true << true;
    QTest::newRow("only first counts") << QByteArray("x5") << true << true << false << false << false;
    QTest::newRow("bracket after Z") << QByteArray("[") << true << false << false << false << false;
    QTest::newRow("at before A") << QByteArray("@") << true << false << false << false << false;
}

void TestConversions::characterClasses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, printable);
    QFETCH(bool, lower);
    QFETCH(bool, upper);
    QFETCH(bool, digit);
    QFETCH(bool, hex);

    QCOMPARE(IsPrintableChar(text), printable);
    QCOMPARE(IsLowerCaseChar(text), lower);
    QCOMPARE(IsUpperCaseChar(text), upper);
    QCOMPARE(IsDigitChar(text), digit);
    QCOMPARE(IsHexChar(text), hex);
}

// Every delay test runs once letting events run while it waits and once sleeping.
void TestConversions::delayLastsTheTimeAsked_data()
{
    QTest::addColumn<bool>("letEventsRun");
    QTest::newRow("events") << true;
    QTest::newRow("sleep") << false;
}

void TestConversions::delayLastsTheTimeAsked()
{
    QFETCH(bool, letEventsRun);

    QElapsedTimer clock;
    clock.start();
    DelaySeconds(0.25f, letEventsRun);
    const qint64 elapsedNs = clock.nsecsElapsed();
    // The wait may overrun but must never end early.
    QVERIFY2(elapsedNs >= 250'000'000, qPrintable(QString::number(elapsedNs)));
    // Far below any unit mix-up (milliseconds taken as seconds would be minutes).
    QVERIFY2(elapsedNs < 5'000'000'000, qPrintable(QString::number(elapsedNs)));
}

void TestConversions::delayRunsEventsOnlyWhenAllowed()
{
    int fired = 0;
    QTimer timer;
    // When events run, this 10 ms timer must fire at least twice during the 0.2 s wait.
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] { ++fired; });

    timer.start();
    DelaySeconds(0.2f, true);
    timer.stop();
    QVERIFY2(fired >= 2, qPrintable(QString::number(fired)));

    fired = 0;
    timer.start();
    // Sleeping delivers no timeout, and none can arrive before the comparison because nothing
    // returns to the event loop in between.
    DelaySeconds(0.1f, false);
    QCOMPARE(fired, 0);
    timer.stop();
}

void TestConversions::delayDoesNotSpin_data()
{
    delayLastsTheTimeAsked_data();
}

void TestConversions::delayDoesNotSpin()
{
    QFETCH(bool, letEventsRun);

    // A busy wait (or a loop of processEvents) would use about as much processor time as it waits.
    const std::clock_t cpuBefore = std::clock();
    DelaySeconds(0.4f, letEventsRun);
    // 0.4 s of waiting must cost less than a quarter of that in processor time.
    const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    QVERIFY2(cpuSeconds < 0.1, qPrintable(QString::number(cpuSeconds)));
}

void TestConversions::delayNestedInsideDelay()
{
    // A handler that runs during a wait may wait itself; the outer wait still lasts at least its time and
    // ends only once the inner one has returned.
    QElapsedTimer clock;
    qint64 innerStartMs = -1;
    qint64 innerEndMs = -1;
    // Fires 20 ms into the outer 0.1 s wait and waits 0.3 s itself; innerStartMs still at -1 would
    // mean it never ran.
    QTimer::singleShot(20, this, [&] {
        innerStartMs = clock.elapsed();
        DelaySeconds(0.3f, true);
        innerEndMs = clock.elapsed();
    });
    // Starting the clock after scheduling the single shot does not matter: it can only fire inside
    // DelaySeconds below.
    clock.start();
    DelaySeconds(0.1f, true);
    const qint64 outerEndMs = clock.elapsed();

    QVERIFY(innerStartMs >= 0);
    QVERIFY2(innerEndMs - innerStartMs >= 300, qPrintable(QString::number(innerEndMs - innerStartMs)));
    QVERIFY(outerEndMs >= innerEndMs);
    QVERIFY(outerEndMs >= 100);
}

// Zero, negative, minus infinity and NaN must each return within a second, with and without
// events.
void TestConversions::delayWithoutTimeReturnsAtOnce_data()
{
    QTest::addColumn<float>("seconds");
    QTest::addColumn<bool>("letEventsRun");

    QTest::newRow("0") << 0.0f << true;
    QTest::newRow("-2 with events") << -2.0f << true;
    QTest::newRow("-2 sleeping") << -2.0f << false;
    QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity() << true;
    QTest::newRow("NaN with events") << std::numeric_limits<float>::quiet_NaN() << true;
    QTest::newRow("NaN sleeping") << std::numeric_limits<float>::quiet_NaN() << false;
}

void TestConversions::delayWithoutTimeReturnsAtOnce()
{
    QFETCH(float, seconds);
    QFETCH(bool, letEventsRun);

    // Waiting the magnitude of a negative time, or treating NaN as huge, would take seconds here.
    QElapsedTimer clock;
    clock.start();
    DelaySeconds(seconds, letEventsRun);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
