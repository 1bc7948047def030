// The plain parts of the ping test: patterns, echo requests and the reply check, statistics and the results
// file.
#include "linktest/PingPacket.h"
#include "linktest/PingPattern.h"
#include "linktest/PingResultsFile.h"
#include "linktest/PingStatistics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Copies count bytes of the pattern starting at byte from; it does no bounds check, so from +
// count must stay inside the pattern's data.
QByteArray PatternBytes(const PingPattern& pattern, int from, int count)
{
    return QByteArray(reinterpret_cast<const char*>(pattern.Data()) + from, count);
}

// An IPv4 datagram around an ICMP message: 20 header bytes, then type, code, checksum, id, sequence, data.
QByteArray Datagram(int type, int code, int identifier, int sequence, const QByteArray& data = "x")
{
    // The 20 zero bytes stand for the IPv4 header; 0x45 marks version 4 with a five-word (20-byte)
    // header, which puts the ICMP message at byte 20.
    QByteArray datagram(20, '\0');
    datagram[0] = char(0x45);
    datagram += char(type);
    datagram += char(code);
    // The checksum bytes stay zero, and the "echo reply" row still matches, so the reply check
    // passes without a valid checksum here.
    datagram += QByteArray(2, '\0');
    // Identifier and sequence go in big-endian order, high byte first, as they travel on the wire.
    datagram += char(identifier >> 8);
    datagram += char(identifier & 0xFF);
    datagram += char(sequence >> 8);
    datagram += char(sequence & 0xFF);
    return datagram + data;
}

} // namespace

// Each _data slot supplies the rows for the test slot of the same name without the suffix; QtTest
// runs the test once per row.
class TestPingParts : public QObject
{
    Q_OBJECT
private slots:
    void pattern_sizesAndContents_data();
    void pattern_sizesAndContents();
    void pattern_textCyclesLeaveTheShortTailAlone();
    void pattern_randomDataIsNeverZero();
    void checksum_knownVectors_data();
    void checksum_knownVectors();
    void request_headerDataAndChecksum();
    void reply_check_data();
    void reply_check();
    void statistics_countsTimesAndTexts();
    void statistics_replyBeforeAnySendIsNotCounted();
    void results_lineAndHeader();
    void results_createAppendReplaceAndFailure();
};

void TestPingParts::pattern_sizesAndContents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<int>("maxPackets");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("lastCycleStart");
    // Each row's maxPackets times packetSize stays within 16384 bytes: 1024 * 16 = 16384, 315 * 52
    // = 16380 and 341 * 48 = 16368. The last cycle therefore starts at (maxPackets - 1) *
    // packetSize, for example 314 * 52 = 16328, and each head runs a few bytes past one cycle to
    // show that it wraps.
    QTest::newRow("binary") << 0 << 16 << 1024 << QByteArray::fromHex("00112233445566778899AABBCCDDEEFF00")
                            << 16368;
    QTest::newRow("ascii") << 2 << 52 << 315
                           << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzAB") << 16328;
    QTest::newRow("number") << 3 << 48 << 341
                            << QByteArray("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 ") << 16320;
}

void TestPingParts::pattern_sizesAndContents()
{
    QFETCH(int, type);
    QFETCH(int, packetSize);
    QFETCH(int, maxPackets);
    QFETCH(QByteArray, head);
    QFETCH(int, lastCycleStart);
    PingPattern pattern;
    // Fill returns the cycle length of the pattern, which must agree with the static PacketSize
    // for the same type.
    QCOMPARE(pattern.Fill(type), packetSize);
    QCOMPARE(PingPattern::PacketSize(type), packetSize);
    QCOMPARE(PingPattern::MaxPackets(type), maxPackets);
    QCOMPARE(PatternBytes(pattern, 0, int(head.size())), head);
    // The last whole cycle repeats the first one.
    QCOMPARE(PatternBytes(pattern, lastCycleStart, packetSize), PatternBytes(pattern, 0, packetSize));
}

void TestPingParts::pattern_textCyclesLeaveTheShortTailAlone()
{
    PingPattern pattern;
    // The binary fill goes first so that whatever the ASCII fill leaves past its last whole cycle
    // is recognisable.
    pattern.Fill(PingPattern::BinaryPattern);
    pattern.Fill(PingPattern::AsciiPattern);
    // 16380 = 315 * 52: the last four elements keep the binary pattern (16380 % 16 = 12 gives 0xCC).
    QCOMPARE(PatternBytes(pattern, 16376, 8), QByteArray("wxyz") + QByteArray::fromHex("CCDDEEFF"));
    pattern.Fill(PingPattern::AsciiNumberPattern);
    // 16368 = 341 * 48: element 16367 ends the last cycle, 16368 keeps the ASCII fill ("o" at 16368 - 314 *
    // 52).
    QCOMPARE(PatternBytes(pattern, 16365, 4), QByteArray("FF o"));
}

void TestPingParts::pattern_randomDataIsNeverZero()
{
    PingPattern pattern;
    pattern.Fill(PingPattern::BinaryPattern);
    // Only the first 1000 bytes are redrawn; the binary fill past them stays in place.
    pattern.Randomize(1000);
    QSet<int> seen;
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(pattern.At(i) >= 1);
        seen.insert(pattern.At(i));
    }
    QVERIFY(seen.size() > 100);               // drawn, not a constant
    QCOMPARE(pattern.At(1000), quint8(0x88)); // beyond the count nothing changes (1000 % 16 = 8)
}

void TestPingParts::checksum_knownVectors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("checksum");
    // The example worked in RFC 1071: the sum is 0xDDF2.
    QTest::newRow("rfc1071") << QByteArray::fromHex("0001F203F4F5F6F7") << 0x220D;
    // The trailing odd byte is taken as a high byte with a zero low byte: 0xDDF2 + 0xAB00 =
    // 0x188F2, folded to 0x88F3, complemented to 0x770C.
    QTest::newRow("odd length pads low") << QByteArray::fromHex("0001F203F4F5F6F7AB") << 0x770C;
    // 0xFFFF + 0x0001 = 0x10000, and folding the carry back gives 0x0001, whose complement is
    // 0xFFFE.
    QTest::newRow("carry folds back") << QByteArray::fromHex("FFFF0001") << 0xFFFE;
    // 0x0800 + 0x0000 + 0x0001 + 0x0001 = 0x0802, complemented to 0xF7FD.
    QTest::newRow("echo request id 1 seq 1") << QByteArray::fromHex("0800000000010001") << 0xF7FD;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestPingParts::checksum_knownVectors()
{
    QFETCH(QByteArray, message);
    QFETCH(int, checksum);
    QCOMPARE(int(ComputeIcmpChecksum(message)), checksum);
}

void TestPingParts::request_headerDataAndChecksum()
{
    PingPattern pattern;
    pattern.Fill(PingPattern::AsciiPattern);
    PingPacket packet;
    // The returned length is the data plus the 8-byte ICMP header: 104 + 8 = 112.
    QCOMPARE(packet.BuildRequest(0xABCD, pattern, 2 * 52), 2 * 52 + 8);
    const QByteArray request = packet.RequestBytes();
    QCOMPARE(request.size(), 112);
    QCOMPARE(request.left(2), QByteArray::fromHex("0800"));
    // Bytes 4 and 5 hold the identifier and bytes 6 and 7 the sequence, so the argument 0xABCD is
    // the sequence and the identifier is fixed at 3502, the value the reply check expects.
    QCOMPARE(request.mid(4, 4), QByteArray::fromHex("0DAEABCD")); // 3502 = 0x0DAE
    QCOMPARE(request.mid(8), PatternBytes(pattern, 0, 104));
    // The work array holds the message, so index 8 is the first data byte, 'A' of the ASCII
    // pattern.
    QCOMPARE(packet.Work().Get(8), qint16('A'));
    // A correct checksum makes the whole message sum to zero.
    QCOMPARE(int(ComputeIcmpChecksum(request)), 0);
    // A nonzero checksum field shows that the zero sum comes from a written checksum and not from
    // an empty field.
    QVERIFY(request.mid(2, 2) != QByteArray(2, '\0'));

    // The largest block fits the work array.
    pattern.Fill(PingPattern::BinaryPattern);
    // 16384 data bytes plus the 8-byte header give 16392.
    QCOMPARE(packet.BuildRequest(1, pattern, 16384), 16392);
    QCOMPARE(int(ComputeIcmpChecksum(packet.RequestBytes())), 0);
}

void TestPingParts::reply_check_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("matches");
    QTest::newRow("echo reply") << Datagram(0, 0, 3502, 7) << true;
    // 28 bytes is the IP header plus the ICMP header alone; a reply needs at least one data byte
    // to match.
    QTest::newRow("no data, 28 bytes") << Datagram(0, 0, 3502, 7, QByteArray()) << false;
    // 24 bytes cut the ICMP header off before the identifier.
    QTest::newRow("truncated") << Datagram(0, 0, 3502, 7).left(24) << false;
    QTest::newRow("echo request") << Datagram(8, 0, 3502, 7) << false;
    QTest::newRow("other code") << Datagram(0, 1, 3502, 7) << false;
    QTest::newRow("other identifier") << Datagram(0, 0, 3503, 7) << false;
    // 7 + 256 = 263 differs from 7 only in the high byte, so the check must compare both sequence
    // bytes.
    QTest::newRow("other sequence") << Datagram(0, 0, 3502, 7 + 256) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestPingParts::reply_check()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, matches);
    QCOMPARE(PingPacket::IsEchoReply(datagram, 3502, 7), matches);
}

void TestPingParts::statistics_countsTimesAndTexts()
{
    PingStatistics stats;
    // A fresh statistics object shows 0.00 even though its minimum holds MinimumResetValue.
    QCOMPARE(stats.MinimumText(), QStringLiteral("0.00"));
    QCOMPARE(stats.QualityText(), QStringLiteral("0.000 %"));
    for (int i = 0; i < 20; ++i)
        stats.CountSent();
    // Round trips go in as seconds; the texts show milliseconds with two decimals, so 0.000104 s
    // shows as "0.10".
    const double trips[] = {0.000104, 0.0025, 0.001};
    for (double trip : trips)
        QVERIFY(stats.CountReply(trip));
    for (int i = 0; i < 16; ++i)
        QVERIFY(stats.CountReply(0.001));
    QCOMPARE(stats.BlocksAnswered(), 19.0);
    QCOMPARE(stats.MinimumText(), QStringLiteral("0.10"));
    QCOMPARE(stats.MaximumText(), QStringLiteral("2.50"));
    QCOMPARE(stats.AverageText(), QStringLiteral("1.03")); // (0.104 + 2.5 + 17 * 1) / 19 ms
    QCOMPARE(stats.BlocksSentText(), QStringLiteral("20"));
    QCOMPARE(stats.BlocksAnsweredText(), QStringLiteral("19"));
    // 19 answered out of 20 sent give 95 %.
    QCOMPARE(stats.QualityText(), QStringLiteral("95.000 %"));

    stats.Reset();
    QCOMPARE(stats.BlocksSent(), 0.0);
    QCOMPARE(stats.Minimum(), PingStatistics::MinimumResetValue);
    QCOMPARE(stats.AverageText(), QStringLiteral("0.00"));
}

void TestPingParts::statistics_replyBeforeAnySendIsNotCounted()
{
    PingStatistics stats;
    // CountReply refuses a reply when nothing has been sent, and the maximum stays untouched.
    QVERIFY(!stats.CountReply(0.001));
    QCOMPARE(stats.BlocksAnswered(), 0.0);
    QCOMPARE(stats.MaximumText(), QStringLiteral("0.00"));
}

void TestPingParts::results_lineAndHeader()
{
    const QString header = PingResultsFile::Header();
    QVERIFY(header.startsWith(QStringLiteral("        RemoteAddr  Bytes/Block  MinTime(mS)")));
    QVERIFY(header.endsWith(QStringLiteral("PingQuality%      Time        Date")));

    const QDateTime when(QDate(2026, 3, 4), QTime(17, 5, 9));
    const PingResultsFile::Row row{QStringLiteral("radio-unit-at-the-far-end.example"),
                                   QStringLiteral("16"),
                                   QStringLiteral("0.10"),
                                   QStringLiteral("2.50"),
                                   QStringLiteral("1.06"),
                                   QStringLiteral("20"),
                                   QStringLiteral("19"),
                                   QStringLiteral("95.000 %")};
    const QString line = PingResultsFile::Line(row, when);
    // The address column is cut to 18 characters. Each other value is right-aligned in 13
    // characters, for example 11 spaces before "16". The quality column drops its " %". Time and
    // date follow, the date as month/day/year.
    QCOMPARE(line, QStringLiteral("radio-unit-at-the-") + QStringLiteral("           16") +
                       QStringLiteral("         0.10") + QStringLiteral("         2.50") +
                       QStringLiteral("         1.06") + QStringLiteral("           20") +
                       QStringLiteral("           19") + QStringLiteral("       95.000") +
                       QStringLiteral("   17:05:09  03/04/2026"));

    // A value too wide for its column is left out rather than shifting the others.
    PingResultsFile::Row wide = row;
    wide.blockSize = QStringLiteral("12345678901234");
    // A 14-character value cannot fit a 13-wide column, so its whole field goes and the line is 13
    // shorter.
    QCOMPARE(PingResultsFile::Line(wide, when).size(), line.size() - 13);
}

void TestPingParts::results_createAppendReplaceAndFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ping.txt"));
    QString error;
    // The file holds the header in Latin-1, and every line ends with CRLF.
    const QByteArray header = PingResultsFile::Header().toLatin1() + "\r\n";
    // Create writes the header and the first line, and Append adds a line under them.
    QVERIFY(PingResultsFile::Write(path, PingResultsFile::Mode::Create, QStringLiteral("first"), error));
    QVERIFY(PingResultsFile::Write(path, PingResultsFile::Mode::Append, QStringLiteral("second"), error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), header + "first\r\nsecond\r\n");
    file.close();

    // Replace writes the file anew, so only the header and "third" remain.
    QVERIFY(PingResultsFile::Write(path, PingResultsFile::Mode::Replace, QStringLiteral("third"), error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), header + "third\r\n");
    file.close();

    // Successful writes leave error untouched, so it is still empty here.
    QVERIFY(error.isEmpty());
    // A parent directory that does not exist makes Write fail and fill in error.
    QVERIFY(!PingResultsFile::Write(dir.filePath(QStringLiteral("missing/ping.txt")),
                                    PingResultsFile::Mode::Create, QStringLiteral("x"), error));
    QVERIFY(!error.isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestPingParts)
#include "tst_pingparts.moc"
