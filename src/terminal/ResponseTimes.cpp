#include "terminal/ResponseTimes.h"

#include <cmath>

namespace {

double RoundToHundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

void ResponseTimes::RecordSend(qint64 sendTimeUs)
{
    ++m_polls;
    m_sendTimeUs = sendTimeUs;
    // A time stored for this poll number before a reset enters the averaged range again.
    const auto index = static_cast<size_t>(m_polls - 1);
    if (m_sendTimesUs.size() <= index)
        m_sendTimesUs.resize(index + 1, 0);
    m_sendTimesUs[index] = sendTimeUs;
    if (index < m_timesUs.size())
        m_sumUs += m_timesUs[index];
}

bool ResponseTimes::RecordAnswer(qint64 arrivalTimeUs)
{
    // Polls sent after the answer arrived are not what it answers; usually there is none, or one.
    qint64 poll = m_polls - 1;
    while (poll >= 0 && m_sendTimesUs[static_cast<size_t>(poll)] > arrivalTimeUs)
        --poll;
    if (poll < 0)
        return false;
    ++m_answers;
    const auto index = static_cast<size_t>(poll);
    if (m_timesUs.size() <= index)
        m_timesUs.resize(index + 1, 0);

    const qint64 timeUs = arrivalTimeUs - m_sendTimesUs[index];
    m_sumUs += timeUs - m_timesUs[index];
    m_timesUs[index] = timeUs;

    const double timeMs = static_cast<double>(timeUs) / 1000.0;
    if (m_min == 0 || m_min > timeMs)
        m_min = RoundToHundredths(timeMs);
    if (m_max < timeMs)
        m_max = RoundToHundredths(timeMs);
    m_avg = RoundToHundredths(static_cast<double>(m_sumUs) / 1000.0 / static_cast<double>(m_polls));
    return true;
}

void ResponseTimes::Reset()
{
    m_polls = 0;
    m_answers = 0;
    m_min = 0;
    m_max = 0;
    m_avg = 0;
    m_sumUs = 0;
}
