/*
 * Keeps the running statistics of one data test. Each send or arrival bumps its counters, each
 * arrival recomputes the throughput from the rounded test time, and each response time updates the
 * minimum, maximum and running average, all kept to two decimals. Every update, Clear included,
 * advances the generation.
 */
#include "linktest/DataTestCounters.h"

#include <chrono>
#include <cmath>

qint64 DataTestNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

double DataTestRound2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

void DataTestCounters::Clear()
{
    // Kept across the reset and then advanced, so a display that saw the old counters still sees a
    // change.
    const quint64 generation = m_generation;
    *this = DataTestCounters();
    m_generation = generation + 1;
}

void DataTestCounters::AddSent(qint64 bytes)
{
    ++m_txPackets;
    m_txBytes += static_cast<quint64>(std::max<qint64>(bytes, 0));
    ++m_generation;
}

void DataTestCounters::AddReceived(qint64 bytes, double testTimeSeconds)
{
    ++m_rxPackets;
    m_rxBytes += static_cast<quint64>(std::max<qint64>(bytes, 0));
    m_testTime = testTimeSeconds;
    // The throughput uses the test time as shown, with two decimals.
    const double shownTime = DataTestRound2(testTimeSeconds);
    // A test time under 0.005 s rounds to 0 and keeps the previous throughput instead of dividing
    // by zero.
    if (shownTime != 0) {
        const double bits = (static_cast<double>(m_txBytes) + static_cast<double>(m_rxBytes) -
                             static_cast<double>(m_firstReceivedBytes)) *
                            8.0;
        // Bits over milliseconds is kilobits per second: 1000 bytes sent, 1000 received, none left
        // out, 2.00 s gives 16000 / 2000 = 8.
        m_throughput = bits / (shownTime * 1000.0);
    }
    ++m_generation;
}

void DataTestCounters::AddResponseTime(double milliseconds)
{
    if (m_txPackets == 0)
        return;
    // A minimum of 0 counts as unset, so a response of exactly 0 ms never holds it.
    if (m_min == 0 || m_min > milliseconds)
        m_min = DataTestRound2(milliseconds);
    if (m_max < milliseconds)
        m_max = DataTestRound2(milliseconds);
    const double sent = static_cast<double>(m_txPackets);
    // Averaged over the packets sent so far: with a 2.00 average, 2 sent and a 4 ms reply, (1 * 2
    // + 4) / 2 = 3.00.
    m_avg = DataTestRound2(((sent - 1) * m_avg + milliseconds) / sent);
    ++m_generation;
}
