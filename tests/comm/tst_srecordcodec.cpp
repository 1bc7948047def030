/*
 * Checks MessSRecord, which turns an address and 16-bit values into the hex text of one S-record
 * after its letter and type, and SRecordDecoder, which finds records in a byte stream and stores
 * each in a ring of slots. Decode feeds a stream through FeedInChunks and turns every completed
 * slot into one line of text with Describe, so each table compares whole records. Encoded records
 * are fed back to the decoder to check that both sides agree, and the same stream cut into
 * different chunk sizes must decode the same way.
 */
#include "comm/SRecordCodec.h"
#include "support/FeedInChunks.h"

#include <QTest>
#include <vector>

namespace {

// One record as one line, so that a table compares every field and a failure shows them all.
QString Describe(const SRecord& r)
{
    QByteArray data;
    // The MaxData bound keeps a dataCount beyond the array from reading past the stored data.
    for (int i = 0; i < r.dataCount && i < SRecord::MaxData; ++i)
        data += static_cast<char>(r.data[static_cast<size_t>(i)]);
    // Letter and type digit, then the address in lower-case hex without padding, then the data
    // bytes as spaced hex, as in "S1 1000 a1 b2". The quint32 cast prints the address as unsigned.
    QString text = QStringLiteral("%1%2 %3")
                       .arg(QLatin1Char(r.letter))
                       .arg(r.type)
                       .arg(static_cast<quint32>(r.address), 0, 16);
    if (!data.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(data.toHex(' '));
    return text;
}

// What stream decodes to, fed in chunks of chunkSize (0: whole).
QStringList Decode(const QByteArray& stream, qsizetype chunkSize = 0)
{
    SRecordDecoder decoder;
    QStringList out;
    const QString error =
        FeedInChunks(decoder, stream, chunkSize, [&](int slot) { out << Describe(decoder.Slot(slot)); });
    // On a feed error the list holds only the error text, so a failing comparison shows the error
    // in place of records.
    return error.isEmpty() ? out : QStringList{error};
}

// Gives first, first + 1, and so on as qint16 payloads. The encoder sends only their low bytes.
std::vector<qint16> Values(int count, int first = 0)
{
    std::vector<qint16> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<qint16>(first + i);
    return values;
}

// Count 05 covers two address bytes, two data bytes and the checksum. The checksum is the ones'
// complement of the low byte of 05 + 10 + 00 + A1 + B2 = 0x168, so 0x97.
const QByteArray Good = "S1051000A1B297";
const QString GoodRecord = QStringLiteral("S1 1000 a1 b2");

} // namespace

class TestSRecordCodec : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();

    void decode_data();
    void decode();
    void decode_sameForEverySplit();
    void decode_encodedRecordsComeBack_data();
    void decode_encodedRecordsComeBack();
    void decode_ringWraps();
};

void TestSRecordCodec::encode_data()
{
    QTest::addColumn<qint32>("address");
    QTest::addColumn<std::vector<qint16>>("data");
    QTest::addColumn<QByteArray>("expected");

    // MessSRecord returns everything after the letter and type, so each expected text starts with
    // the count.
    QTest::newRow("type 1 at 1000") << qint32(0x1000) << std::vector<qint16>{0xA1, 0xB2}
                                    << QByteArray("051000A1B297");
    QTest::newRow("no data") << qint32(0) << std::vector<qint16>{} << QByteArray("030000FC");
    // Four address digits are kept while the address plus the byte count stays within 0xFFFF.
    // 0xFFFE + 1 still fits. 0xFFFF + 1 does not, so it gets six digits and count 05.
    QTest::newRow("end at 65535: four digits")
        << qint32(0xFFFE) << std::vector<qint16>{1} << QByteArray("04FFFE01FD");
    QTest::newRow("end beyond 65535: six digits")
        << qint32(0xFFFF) << std::vector<qint16>{1} << QByteArray("0500FFFF01FB");
    QTest::newRow("24-bit address") << qint32(0x123456) << std::vector<qint16>{} << QByteArray("041234565F");
    // Only the low 24 bits of the address are written, so 0x12345678 goes out as 345678.
    QTest::newRow("wider address keeps 24 bits")
        << qint32(0x12345678) << std::vector<qint16>{} << QByteArray("04345678F9");
    // 0x1FF and -1 both send FF. The checksum is 05 + FF + FF = 0x203, low byte 03, complement FC.
    QTest::newRow("values give their low byte")
        << qint32(0) << std::vector<qint16>{0x1FF, -1} << QByteArray("050000FFFFFC");
    // The count tops out at FF. Taking away two address bytes and the checksum leaves 252 data
    // bytes; with three address bytes it leaves 251. The checksums come from FF (giving 00) and FF
    // + 01 = 0x100 (giving FF).
    QTest::newRow("300 bytes, four digits: 252 sent")
        << qint32(0) << std::vector<qint16>(300, 0) << "FF0000" + QByteArray(2 * 252, '0') + "00";
    QTest::newRow("300 bytes, six digits: 251 sent")
        << qint32(0x10000) << std::vector<qint16>(300, 0) << "FF010000" + QByteArray(2 * 251, '0') + "FF";
}

void TestSRecordCodec::encode()
{
    QFETCH(qint32, address);
    QFETCH(std::vector<qint16>, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(MessSRecord(address, data.data(), static_cast<int>(data.size())), expected);
}

void TestSRecordCodec::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("type 1") << Good + "\r\n" << QStringList{GoodRecord};
    QTest::newRow("lower-case digits") << QByteArray("S1051000a1b297") << QStringList{GoodRecord};
    QTest::newRow("type 2: three address bytes")
        << QByteArray("S2081234560102030451") << QStringList{"S2 123456 01 02 03 04"};
    QTest::newRow("type 9, no data") << QByteArray("S9030003F9") << QStringList{"S9 3"};
    QTest::newRow("type 0 header") << QByteArray("S00600004844521B") << QStringList{"S0 0 48 44 52"};
    QTest::newRow("type 3: four address bytes")
        << QByteArray("S30689ABCDEF11F8") << QStringList{"S3 89abcdef 11"};
    QTest::newRow("type 8: three address bytes") << QByteArray("S8041234565F") << QStringList{"S8 123456"};
    // The record letter need not be S; it is kept in the record.
    QTest::newRow("another record letter") << QByteArray("T1051000A1B297") << QStringList{"T1 1000 a1 b2"};
    // Text around records and digits left after a checksum are skipped until the next letter
    // starts a record.
    QTest::newRow("text and line ends between records") << "hello " + Good + " world 42\r\n" + Good + "99\n"
                                                        << QStringList{GoodRecord, GoodRecord};

    // A record with a wrong checksum yields nothing, and the record after it still decodes.
    QTest::newRow("wrong checksum dropped") << "S1051000A1B298\r\n" + Good << QStringList{GoodRecord};
    QTest::newRow("count too small for address and checksum")
        << "S1020000FD\r\n" + Good << QStringList{GoodRecord};
    // A letter arriving where a type, count or data digit is due starts a new record. The damaged
    // one is dropped and the full record after it decodes.
    QTest::newRow("record letter where the type is due") << "S" + Good << QStringList{GoodRecord};
    QTest::newRow("record letter where the count is due") << "S1" + Good << QStringList{GoodRecord};
    QTest::newRow("record letter inside the data") << "S1051000A" + Good << QStringList{GoodRecord};
    QTest::newRow("other letter before a record") << "XS" + Good.mid(1) << QStringList{GoodRecord};
    // A line break or NUL inside a record abandons it, and the remaining digits do not begin with
    // a letter, so nothing decodes.
    QTest::newRow("line break inside a record") << QByteArray("S1051000\r\nA1B297\r\n") << QStringList{};
    QTest::newRow("NUL inside a record") << QByteArray("S1051000A1\0B297", 15) << QStringList{};
    QTest::newRow("space inside a record, then a record")
        << "S1051000 A1B297\r\n" + Good << QStringList{GoodRecord};
    QTest::newRow("type not a digit") << QByteArray("SX051000A1B297") << QStringList{};
}

void TestSRecordCodec::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QCOMPARE(Decode(stream), expected);
}

void TestSRecordCodec::decode_sameForEverySplit()
{
    // Besides whole records, the stream has "S1S105" and "S1" fragments that each end when the
    // next S arrives, a 252-byte record, and a bad-checksum record glued to a good one. That
    // leaves five records.
    const QByteArray stream = Good + "\r\nS2081234560102030451\r\n" + "S1S105" + "S1" +
                              MessSRecord(0, Values(252).data(), 252) + "\r\nS9030003F9\r\nS1051000A1B298" +
                              Good;
    const QStringList whole = Decode(stream);
    QCOMPARE(whole.size(), 5);
    // Small chunk sizes cut records at every kind of boundary, including inside the address, data
    // and checksum digits.
    for (const qsizetype chunk : {1, 2, 3, 5, 7, 64})
        QCOMPARE(Decode(stream, chunk), whole);
}

void TestSRecordCodec::decode_encodedRecordsComeBack_data()
{
    QTest::addColumn<qint32>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("received");

    // "cut to fit" asks for 300 bytes, but a four-digit address only has room for 252.
    QTest::newRow("four digits") << qint32(0x1000) << 16 << QByteArray("S1") << 16;
    QTest::newRow("largest with four digits") << qint32(0) << 252 << QByteArray("S1") << 252;
    QTest::newRow("six digits") << qint32(0xFFFF) << 1 << QByteArray("S2") << 1;
    QTest::newRow("largest with six digits") << qint32(0xFFFFFF) << 251 << QByteArray("S2") << 251;
    QTest::newRow("cut to fit") << qint32(0x100) << 300 << QByteArray("S1") << 252;
}

void TestSRecordCodec::decode_encodedRecordsComeBack()
{
    QFETCH(qint32, address);
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    QFETCH(int, received);
    const std::vector<qint16> data = Values(length, 7);
    const QByteArray body = MessSRecord(address, data.data(), length);

    SRecord expected;
    // The record type is the digit of the prefix, as in '1' for "S1".
    expected.type = static_cast<qint16>(prefix[1] - '0');
    expected.address = address;
    expected.dataCount = static_cast<qint16>(received);
    for (int i = 0; i < received; ++i)
        expected.data[static_cast<size_t>(i)] = static_cast<qint16>((7 + i) & 0xFF);
    QCOMPARE(Decode(prefix + body + "\r\n"), QStringList{Describe(expected)});
}

void TestSRecordCodec::decode_ringWraps()
{
    SRecordDecoder decoder;
    QByteArray stream;
    for (int i = 0; i < 40; ++i) {
        const qint16 value = static_cast<qint16>(i);
        // Each record carries its index both as its address and as its one data value.
        stream += "S1" + MessSRecord(i, &value, 1) + "\r\n";
    }
    int count = 0;
    const char* at = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        bool completed = false;
        // Feed may return right after a completed record with bytes left over, so the loop
        // advances by what was used and feeds the rest again.
        const qsizetype used = decoder.Feed(at, left, completed);
        at += used;
        left -= used;
        if (!completed)
            continue;
        // Slots are filled in order and wrap at RingSize, so the slot a record lands in is its
        // count modulo RingSize.
        QCOMPARE(decoder.LastIndex(), count % SRecordDecoder::RingSize);
        QCOMPARE(decoder.Slot(decoder.LastIndex()).address, count);
        ++count;
    }
    QCOMPARE(count, 40);
    // The slot after the last one written holds the oldest record not yet overwritten, which must
    // be record 8.
    QCOMPARE(decoder.Slot(decoder.LastIndex() + 1).address, 8);
}

QTEST_GUILESS_MAIN(TestSRecordCodec)
#include "tst_srecordcodec.moc"
