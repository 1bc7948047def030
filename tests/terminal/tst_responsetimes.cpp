#include "terminal/ResponseTimes.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <vector>

namespace {

double Round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// The statistics recomputed from the whole list of times, without any running sum. The average is worked
// out when asked, from the polls there were at the last answer: only answers change the list. An answer
// belongs to the latest poll sent no later than it arrived.
class NaiveTimes
{
public:
    void Send(qint64 timeUs)
    {
        ++polls;
        sendsUs.resize(static_cast<size_t>(polls));
        sendsUs.back() = timeUs;
    }
    bool Answer(qint64 timeUs)
    {
        qint64 own = -1;
        for (qint64 i = 0; i < polls; ++i) {
            if (sendsUs[static_cast<size_t>(i)] <= timeUs)
                own = i;
        }
        if (own < 0)
            return false;
        ++answers;
        if (timesMs.size() < static_cast<size_t>(polls))
            timesMs.resize(static_cast<size_t>(polls), 0.0);
        const double rt = static_cast<double>(timeUs - sendsUs[static_cast<size_t>(own)]) / 1000.0;
        timesMs[static_cast<size_t>(own)] = rt;
        if (min == 0 || min > rt)
            min = Round2(rt);
        if (max < rt)
            max = Round2(rt);
        pollsAtAnswer = polls;
        return true;
    }
    void Reset()
    {
        polls = answers = pollsAtAnswer = 0;
        min = max = 0;
    }
    double Avg() const
    {
        if (pollsAtAnswer == 0)
            return 0;
        double sum = 0;
        for (qint64 i = 0; i < pollsAtAnswer; ++i)
            sum += timesMs[static_cast<size_t>(i)];
        return Round2(sum / static_cast<double>(pollsAtAnswer));
    }

    qint64 polls = 0, answers = 0, pollsAtAnswer = 0;
    double min = 0, max = 0;
    std::vector<double> timesMs;
    std::vector<qint64> sendsUs; // of the polls since the last reset
};

QString Describe(qint64 polls, qint64 answers, double min, double max, double avg)
{
    return QStringLiteral("polls %1 answers %2 min %3 max %4 avg %5")
        .arg(polls)
        .arg(answers)
        .arg(min, 0, 'f', 2)
        .arg(max, 0, 'f', 2)
        .arg(avg, 0, 'f', 2);
}

QString Describe(const ResponseTimes& t)
{
    return Describe(t.Polls(), t.Answers(), t.Min(), t.Max(), t.Avg());
}

QString Describe(const NaiveTimes& n)
{
    return Describe(n.polls, n.answers, n.min, n.max, n.Avg());
}

} // namespace

class TestResponseTimes : public QObject
{
    Q_OBJECT
private slots:
    void scenarios_data();
    void scenarios();
    void longRunWithResets();
};

void TestResponseTimes::scenarios_data()
{
    // Events: "s<us>" a poll sent, "a<us>" an answer arrived, "r" a reset; times in microseconds.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("final");

    QTest::newRow("three polls, one answer to the last") << "s0 s1000 s2000 a32000"
                                                         << "polls 3 answers 1 min 30.00 max 30.00 avg 10.00";
    QTest::newRow("every poll answered") << "s0 a10000 s20000 a40000 s50000 a65000"
                                         << "polls 3 answers 3 min 10.00 max 20.00 avg 15.00";
    QTest::newRow("second answer to a poll replaces the first")
        << "s0 a10000 a25000"
        << "polls 1 answers 2 min 10.00 max 25.00 avg 25.00";
    QTest::newRow("a poll without answer does not change the figures")
        << "s0 a10000 s20000"
        << "polls 2 answers 1 min 10.00 max 10.00 avg 10.00";
    QTest::newRow("rounded to two decimals") << "s0 a12346 s20000 a20006"
                                             << "polls 2 answers 2 min 0.01 max 12.35 avg 6.18";
    QTest::newRow("a min of 0 counts as none") << "s0 a4 s10 a5010"
                                               << "polls 2 answers 2 min 5.00 max 5.00 avg 2.50";
    QTest::newRow("answer before any poll") << "a100 s0 a1000"
                                            << "polls 1 answers 1 min 1.00 max 1.00 avg 1.00";
    QTest::newRow("answer after a reset") << "s0 a1000 r a5000"
                                          << "polls 0 answers 0 min 0.00 max 0.00 avg 0.00";
    QTest::newRow("reset keeps the times of earlier polls")
        << "s0 a10000 s20000 a50000 s60000 a80000 r s100000 s110000 a150000"
        << "polls 2 answers 1 min 40.00 max 40.00 avg 25.00";
    QTest::newRow("more polls after a reset than before") << "s0 a10000 r s0 s0 s0 a6000"
                                                          << "polls 3 answers 1 min 6.00 max 6.00 avg 5.33";
    QTest::newRow("kept time enters the average with the poll that reaches it")
        << "s0 s0 a20000 r s0 a5000 s0 s0 a9000"
        << "polls 3 answers 2 min 5.00 max 9.00 avg 11.33";
    QTest::newRow("two resets") << "s0 a30000 s0 a60000 r s0 a10000 r s0 s0 a20000"
                                << "polls 2 answers 1 min 20.00 max 20.00 avg 15.00";
    // Two answers found in one arrival at 10 ms: the first one's repoll goes out at 10.5 ms, after the
    // second had arrived, so the second answers the first poll again, not the repoll.
    QTest::newRow("second answer of one arrival, after a repoll")
        << "s0 a10000 s10500 a10000"
        << "polls 2 answers 2 min 10.00 max 10.00 avg 5.00";
    QTest::newRow("three answers of one arrival, two repolls")
        << "s0 a8000 s8200 a8000 s8400 a8000 s8600 a9000"
        << "polls 4 answers 4 min 0.40 max 8.00 avg 2.10";
    QTest::newRow("arrived before every poll since the reset")
        << "s0 a1000 r s5000 a3000"
        << "polls 1 answers 0 min 0.00 max 0.00 avg 0.00";
}

void TestResponseTimes::scenarios()
{
    QFETCH(QString, events);
    QFETCH(QString, final);

    ResponseTimes times;
    NaiveTimes naive;
    for (const QString& event : events.split(u' ')) {
        const qint64 timeUs = event.mid(1).toLongLong();
        if (event.startsWith(u's')) {
            times.RecordSend(timeUs);
            naive.Send(timeUs);
            QCOMPARE(times.LastSendTimeUs(), timeUs);
        } else if (event.startsWith(u'a')) {
            QCOMPARE(times.RecordAnswer(timeUs), naive.Answer(timeUs));
        } else {
            times.Reset();
            naive.Reset();
        }
        QCOMPARE(Describe(times), Describe(naive));
    }
    QCOMPARE(Describe(times), final);
}

void TestResponseTimes::longRunWithResets()
{
    // Many polls, most answered, some answered twice, with resets now and then, so that kept times keep
    // entering and leaving the averaged range. Whole milliseconds keep both sums exact.
    QRandomGenerator random(20240611);
    ResponseTimes times;
    NaiveTimes naive;
    qint64 now = 0;
    for (int i = 0; i < 200000; ++i) {
        const quint32 dice = random.bounded(1000u);
        now += 1000 * qint64(random.bounded(1, 50));
        if (dice < 2) {
            times.Reset();
            naive.Reset();
        } else if (dice < 500) {
            times.RecordSend(now);
            naive.Send(now);
        } else {
            QCOMPARE(times.RecordAnswer(now), naive.Answer(now));
        }
        if (i % 997 == 0)
            QCOMPARE(Describe(times), Describe(naive));
    }
    QCOMPARE(Describe(times), Describe(naive));
    QVERIFY(times.Polls() > 0);
    QVERIFY(times.Answers() > 0);
}

QTEST_GUILESS_MAIN(TestResponseTimes)
#include "tst_responsetimes.moc"
