#pragma once

#include <QtGlobal>

// Microseconds on a monotonic clock: response and test times must not jump with the wall clock and must
// tell a 0.1 ms loopback round trip apart from zero.
qint64 DataTestNowUs();

// Rounds to two decimals, as the statistics are shown.
double DataTestRound2(double value);

// The statistics of one data test window: packets and bytes each way (data bytes only), test time,
// throughput in kilobits per second (both directions) and the client's response times in milliseconds.
class DataTestCounters
{
public:
    void Clear();

    void AddSent(qint64 bytes);
    // One arrival; testTimeSeconds is the current test time. Recomputes the throughput.
    void AddReceived(qint64 bytes, double testTimeSeconds);
    // A response time in milliseconds, counted against the packets sent so far (nothing before the first).
    void AddResponseTime(double milliseconds);

    quint64 TxPackets() const { return m_txPackets; }
    quint64 TxBytes() const { return m_txBytes; }
    quint64 RxPackets() const { return m_rxPackets; }
    quint64 RxBytes() const { return m_rxBytes; }
    double TestTime() const { return m_testTime; }
    double Throughput() const { return m_throughput; }
    double MinMs() const { return m_min; }
    double MaxMs() const { return m_max; }
    double AvgMs() const { return m_avg; }
    // Bytes of the packet that started the server's timing; they are left out of the throughput.
    qint64 FirstReceivedBytes() const { return m_firstReceivedBytes; }
    void SetFirstReceivedBytes(qint64 bytes) { m_firstReceivedBytes = bytes; }
    // Changes with every update, so a display can tell whether it is behind.
    quint64 Generation() const { return m_generation; }

private:
    quint64 m_txPackets = 0;
    quint64 m_txBytes = 0;
    quint64 m_rxPackets = 0;
    quint64 m_rxBytes = 0;
    double m_testTime = 0;
    double m_throughput = 0;
    double m_min = 0;
    double m_max = 0;
    double m_avg = 0;
    qint64 m_firstReceivedBytes = 0;
    quint64 m_generation = 0;
};
