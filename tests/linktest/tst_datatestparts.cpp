/*
 * Checks, without any socket, how pasted size text is turned into packet sizes and back into the
 * ini form, how a size cycle hands those sizes out, what bytes Fill writes for each data type, and
 * how the counters derive throughput and response times. The counter tests trace their rounding
 * with worked numbers, and the last test checks that the clock counts in microseconds.
 */
#include "linktest/DataTestCounters.h"
#include "linktest/DataTestPayload.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// The plain parts of the data test: size list, packet content, counters and the clock.
class TestDataTestParts : public QObject
{
    Q_OBJECT
private slots:
    void ParseSizes_data();
    void ParseSizes();
    void SizeListIniRoundTrip();
    void SizeCycleWrapsAndFallsBack();
    void PayloadContent();
    void ThroughputLeavesOutFirstPacket();
    void ResponseTimes();
    void ClearZeroesAndMarksChange();
    void ClockIsMonotonicWithMicroseconds();
};

// Each line is read on its own: "12xy" yields 12 from its leading digits, and the empty text after
// the final CRLF adds a third entry of 0, while wholly empty text gives no entries.
void TestDataTestParts::ParseSizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint16>>("sizes");
    QTest::newRow("three lines") << "100\r\n200\r\n300" << QList<qint16>{100, 200, 300};
    QTest::newRow("empty text") << "" << QList<qint16>{};
    QTest::newRow("line feeds only") << "7\n8" << QList<qint16>{7, 8};
    QTest::newRow("not a number gives 0") << "abc\r\n12xy\r\n" << QList<qint16>{0, 12, 0};
    // Values too large for qint16 are held at 32767, so 99999 becomes 32767.
    QTest::newRow("kept to 32767") << "99999\r\n32767" << QList<qint16>{32767, 32767};
    QTest::newRow("a lone CR ends a line too") << "5\r6\r\n7" << QList<qint16>{5, 6, 7};
    // Text pasted from elsewhere may hold half of a UTF-16 pair; the other lines still count.
    QTest::newRow("half a character on a line")
        << u"100\r\n"_s + QChar(0xD800) + u"x\r\n300"_s << QList<qint16>{100, 0, 300};
}

void TestDataTestParts::ParseSizes()
{
    QFETCH(QString, text);
    QFETCH(QList<qint16>, sizes);
    QCOMPARE(DataTestPayload::ParseSizes(text), sizes);
}

void TestDataTestParts::SizeListIniRoundTrip()
{
    // The ini form joins the lines with ", " whether they end in CRLF or LF alone, and IniToLines
    // turns that form back into text that parses to the same list.
    QCOMPARE(DataTestPayload::LinesToIni(QStringLiteral("100\r\n200\r\n300")),
             QStringLiteral("100, 200, 300"));
    QCOMPARE(DataTestPayload::LinesToIni(QStringLiteral("100\n200")), QStringLiteral("100, 200"));
    const QString lines = DataTestPayload::IniToLines(QStringLiteral("100, 200, 300"));
    QCOMPARE(DataTestPayload::ParseSizes(lines), (QList<qint16>{100, 200, 300}));
}

void TestDataTestParts::SizeCycleWrapsAndFallsBack()
{
    DataTestSizeCycle cycle;
    // With no sizes set, Next returns the fallback it is given; once sizes are set, the argument
    // is not used and the list wraps, giving 100, 200, 300, 100, 200 for five calls.
    QCOMPARE(cycle.Next(42), 42);
    cycle.SetSizes({100, 200, 300});
    QList<qint64> got;
    for (int i = 0; i < 5; ++i)
        got.append(cycle.Next(0));
    QCOMPARE(got, (QList<qint64>{100, 200, 300, 100, 200}));
    cycle.Reset();
    // Reset starts the cycle from the first size again.
    QCOMPARE(cycle.Next(0), 100);
}

void TestDataTestParts::PayloadContent()
{
    QByteArray pattern(600, '\0');
    DataTestPayload::Fill(pattern, DataTestPayload::DataType::BinaryPattern);
    for (int i = 0; i < pattern.size(); ++i)
        QCOMPARE(static_cast<quint8>(pattern.at(i)), static_cast<quint8>(i & 0xFF));

    QByteArray first(4096, '\0');
    QByteArray second(4096, '\0');
    DataTestPayload::Fill(first, DataTestPayload::DataType::Random);
    DataTestPayload::Fill(second, DataTestPayload::DataType::Random);
    // Random data never contains a 0 byte, which is how the runner tests tell it apart from the
    // pattern, whose first byte is 0.
    QVERIFY(!first.contains('\0'));
    QVERIFY(!second.contains('\0'));
    QVERIFY(first != second); // drawn anew for every packet
    QSet<quint8> seen;
    for (char c : first)
        seen.insert(static_cast<quint8>(c));
    QVERIFY(seen.contains(255));
    // More than 200 distinct values, including 255, show that the random bytes cover most of the
    // byte range.
    QVERIFY(seen.size() > 200);
}

void TestDataTestParts::ThroughputLeavesOutFirstPacket()
{
    DataTestCounters counters;
    counters.AddSent(1000);
    counters.SetFirstReceivedBytes(1000);
    counters.AddReceived(1000, 2.004); // shown as 2.00 s
    // (1000 + 1000 - 1000) bytes * 8 / (2.00 * 1000) = 4 kbps
    QCOMPARE(counters.Throughput(), 4.0);
    QCOMPARE(counters.RxPackets(), 1u);
    QCOMPARE(counters.RxBytes(), 1000u);

    // A test time shown as 0.00 leaves the throughput as it was.
    DataTestCounters quick;
    // 0.004 s shows as 0.00 s, so no throughput is computed from it and the value stays 0.
    quick.AddReceived(500, 0.004);
    QCOMPARE(quick.Throughput(), 0.0);
}

void TestDataTestParts::ResponseTimes()
{
    DataTestCounters counters;
    // A response time arriving before any packet has been sent is dropped.
    counters.AddResponseTime(5.0); // nothing sent yet: ignored
    QCOMPARE(counters.MaxMs(), 0.0);

    counters.AddSent(10);
    counters.AddResponseTime(0.123);
    counters.AddSent(10);
    counters.AddResponseTime(2.0);
    counters.AddSent(10);
    counters.AddResponseTime(0.5);
    // 0.123 ms is stored rounded to two decimals, 0.12.
    QCOMPARE(counters.MinMs(), 0.12);
    QCOMPARE(counters.MaxMs(), 2.0);
    // Running average of the rounded previous average: (0.12, then (0.12 + 2) / 2 = 1.06, then
    // (2 * 1.06 + 0.5) / 3 = 0.873 -> 0.87.
    QCOMPARE(counters.AvgMs(), 0.87);
}

void TestDataTestParts::ClearZeroesAndMarksChange()
{
    DataTestCounters counters;
    counters.AddSent(10);
    counters.SetFirstReceivedBytes(10);
    counters.AddReceived(10, 1.0);
    counters.AddResponseTime(1.0);
    const quint64 before = counters.Generation();
    counters.Clear();
    // Clear changes Generation, so anything holding an old Generation value can see that the
    // counters were reset.
    QVERIFY(counters.Generation() != before);
    QCOMPARE(counters.TxPackets(), 0u);
    QCOMPARE(counters.TxBytes(), 0u);
    QCOMPARE(counters.RxPackets(), 0u);
    QCOMPARE(counters.RxBytes(), 0u);
    QCOMPARE(counters.TestTime(), 0.0);
    QCOMPARE(counters.Throughput(), 0.0);
    QCOMPARE(counters.MinMs(), 0.0);
    QCOMPARE(counters.MaxMs(), 0.0);
    QCOMPARE(counters.AvgMs(), 0.0);
    QCOMPARE(counters.FirstReceivedBytes(), 0);
}

void TestDataTestParts::ClockIsMonotonicWithMicroseconds()
{
    const qint64 start = DataTestNowUs();
    QThread::msleep(3);
    const qint64 later = DataTestNowUs();
    // A 3 ms sleep must show at least 3000 µs, and less than a second.
    QVERIFY(later - start >= 3000);
    QVERIFY(later - start < 1000000);
    // Steps well below a millisecond are visible.
    qint64 previous = DataTestNowUs();
    qint64 step = 0;
    // Reads the clock until its value changes, at most a million times; the first change must be
    // under 500 µs.
    for (int i = 0; i < 1000000 && step == 0; ++i)
        step = DataTestNowUs() - previous;
    QVERIFY(step > 0);
    QVERIFY(step < 500);
}

QTEST_GUILESS_MAIN(TestDataTestParts)
#include "tst_datatestparts.moc"
