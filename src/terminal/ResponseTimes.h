#pragma once

#include <QtGlobal>
#include <vector>

// Poll counters and response-time statistics of a terminal's poll test. Times are monotonic
// microseconds; the statistics are milliseconds rounded to two decimals.
//
// The response time of every poll is kept by poll number, and a reset keeps that list: after a reset a
// poll that gets no answer counts in the average with the time stored for the same poll number before.
class ResponseTimes
{
public:
    // A poll was sent: one more poll, and its send time kept.
    void RecordSend(qint64 sendTimeUs);
    // An answer arrived: one more answer, the response time of its poll stored (a second answer to the same
    // poll replaces the first), min and max updated (a min of 0 counts as none yet), and the average taken
    // over all polls sent, unanswered ones with their stored time or 0. Its poll is the last one sent
    // before it arrived: a repoll made for an earlier answer in the same arrival went out after it, so the
    // time runs from its own poll's send and is never negative. Without such a poll (none sent since the
    // reset before it arrived) it does nothing and returns false.
    bool RecordAnswer(qint64 arrivalTimeUs);
    // Counters and statistics back to 0; the list of times is kept.
    void Reset();

    qint64 Polls() const { return m_polls; }
    qint64 Answers() const { return m_answers; }
    double Min() const { return m_min; }
    double Max() const { return m_max; }
    double Avg() const { return m_avg; }
    qint64 LastSendTimeUs() const { return m_sendTimeUs; }

private:
    qint64 m_polls = 0;
    qint64 m_answers = 0;
    double m_min = 0;
    double m_max = 0;
    double m_avg = 0;
    qint64 m_sendTimeUs = 0;
    // Response times in whole microseconds, so that the running sum stays exact however long the run.
    std::vector<qint64> m_timesUs;
    // The send time of each poll since the last reset, by poll number.
    std::vector<qint64> m_sendTimesUs;
    // The sum of m_timesUs[0 .. m_polls - 1], kept up to date so that an answer costs O(1) even with
    // millions of polls.
    qint64 m_sumUs = 0;
};
