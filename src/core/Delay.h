#pragma once

// Waits the given seconds on a monotonic clock. With letEventsRun the wait is a nested event loop, so
// timers, sockets and clicks are handled meanwhile (callers must expect their own state to change);
// without it the thread sleeps. Never spins. A wait of 0 or less returns at once.
void DelaySeconds(float seconds, bool letEventsRun);
