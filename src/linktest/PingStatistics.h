#pragma once

#include <QString>

// Blocks sent and answered and the round trips of one ping test, and the texts the window shows for them.
// Round trips are in seconds, measured by the caller on a monotonic clock.
class PingStatistics
{
public:
    // The minimum holds this until the first reply.
    static constexpr double MinimumResetValue = 2147483647.0;
    static constexpr double MaxBlocksSent = 2147483647.0;

    PingStatistics() { Reset(); }
    void Reset();
    void CountSent() { ++m_blocksSent; }
    // Counted only once a block was sent, so a stray reply cannot make the quality exceed 100 %.
    bool CountReply(double roundTripSeconds);

    double BlocksSent() const { return m_blocksSent; }
    double BlocksAnswered() const { return m_blocksAnswered; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Total() const { return m_total; }
    double Average() const { return m_average; }
    // Answered / sent, 0 before the first block.
    double Quality() const;

    // Milliseconds with two decimals ("0.00" for the minimum before the first reply).
    QString MinimumText() const;
    QString MaximumText() const;
    QString AverageText() const;
    QString BlocksSentText() const;
    QString BlocksAnsweredText() const;
    // The share answered as a percentage with three decimals: "95.000 %".
    QString QualityText() const;

private:
    double m_blocksSent = 0;
    double m_blocksAnswered = 0;
    double m_minimum = MinimumResetValue;
    double m_maximum = 0;
    double m_total = 0;
    double m_average = 0;
};
