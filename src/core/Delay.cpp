#include "core/Delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Longer than any run of the program; waits beyond it, an infinite one included, simply never end.
constexpr std::chrono::hours LongestWait{24 * 365 * 100};

void SleepUntil(Clock::time_point deadline)
{
    // sleep_until may come back early on some systems; go back to sleep for what is left.
    while (Clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}

// Returns false when the event loop could not run (the application is quitting); the caller then sleeps
// the rest of the wait.
bool RunEventsUntil(Clock::time_point deadline)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            return true;
        // Rounded up to whole milliseconds, so the timer never ends the wait early; an interval longer
        // than a timer takes is waited in several rounds.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        timer.start(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
        if (loop.exec() != 0)
            return false;
    }
}

} // namespace

void DelaySeconds(float seconds, bool letEventsRun)
{
    // NaN fails this test as well, so it waits not at all.
    if (!(seconds > 0))
        return;
    const std::chrono::duration<double> asked{
        std::min<double>(seconds, std::chrono::duration<double>(LongestWait).count())};
    const Clock::time_point deadline = Clock::now() + std::chrono::ceil<Clock::duration>(asked);

    // An event loop needs the application object; without it the wait can only sleep.
    if (letEventsRun && QCoreApplication::instance() && RunEventsUntil(deadline))
        return;
    SleepUntil(deadline);
}
