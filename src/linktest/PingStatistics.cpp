/*
 * Keeps the counts and round-trip times of one test and turns them into the texts the window
 * shows.
 */
#include "linktest/PingStatistics.h"

namespace {

QString Milliseconds(double seconds)
{
    // Seconds become milliseconds with two decimals: 0.01234 s gives "12.34".
    return QString::number(seconds * 1000.0, 'f', 2);
}

} // namespace

void PingStatistics::Reset()
{
    m_blocksSent = 0;
    m_blocksAnswered = 0;
    m_minimum = MinimumResetValue;
    m_maximum = 0;
    m_total = 0;
    m_average = 0;
}

bool PingStatistics::CountReply(double roundTripSeconds)
{
    // A reply before any send is ignored, so the answered count cannot outgrow the sent count.
    if (m_blocksSent <= 0)
        return false;
    m_blocksAnswered += 1;
    m_total += roundTripSeconds;
    if (roundTripSeconds > m_maximum)
        m_maximum = roundTripSeconds;
    if (roundTripSeconds < m_minimum)
        m_minimum = roundTripSeconds;
    // A running mean over answered blocks only: replies of 0.010 s and 0.030 s give 0.020 s.
    m_average = m_total / m_blocksAnswered;
    return true;
}

double PingStatistics::Quality() const
{
    return m_blocksSent > 0 ? m_blocksAnswered / m_blocksSent : 0.0;
}

QString PingStatistics::MinimumText() const
{
    // Until the first reply the minimum still holds its reset value, and it is shown as 0.00.
    return Milliseconds(m_minimum == MinimumResetValue ? 0.0 : m_minimum);
}

QString PingStatistics::MaximumText() const
{
    return Milliseconds(m_maximum);
}

QString PingStatistics::AverageText() const
{
    return Milliseconds(m_average);
}

QString PingStatistics::BlocksSentText() const
{
    return QString::number(m_blocksSent, 'f', 0);
}

QString PingStatistics::BlocksAnsweredText() const
{
    return QString::number(m_blocksAnswered, 'f', 0);
}

QString PingStatistics::QualityText() const
{
    // 19 answered out of 20 sent gives "95.000 %".
    return QString::number(Quality() * 100.0, 'f', 3) + QStringLiteral(" %");
}
