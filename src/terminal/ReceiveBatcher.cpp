#include "terminal/ReceiveBatcher.h"

ReceiveBatcher::ReceiveBatcher(Apply apply, QObject* parent) : QObject(parent), m_apply(std::move(apply))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReceiveBatcher::Flush);
}

void ReceiveBatcher::Add(Entry entry, bool showNow)
{
    m_pendingBytes += entry.bytes.size() + entry.text.size();
    m_pending.push_back(std::move(entry));
    const bool quiet = !m_sinceFlush.isValid() || m_sinceFlush.elapsed() >= IntervalMs;
    if (showNow || m_pendingBytes >= MaxPendingBytes || (quiet && !m_timer.isActive())) {
        Flush();
        return;
    }
    if (!m_timer.isActive())
        m_timer.start(std::max<qint64>(1, IntervalMs - m_sinceFlush.elapsed()));
}

void ReceiveBatcher::Flush()
{
    m_timer.stop();
    // Applying may send (a repoll) and the send may deliver more data through a nested event loop; that data
    // waits for the next flush instead of re-entering this one.
    if (m_flushing)
        return;
    m_flushing = true;
    while (!m_pending.empty()) {
        std::vector<Entry> batch;
        batch.swap(m_pending);
        m_pendingBytes = 0;
        m_apply(batch);
    }
    m_flushing = false;
    m_sinceFlush.start();
}

void ReceiveBatcher::Discard()
{
    m_timer.stop();
    m_pending.clear();
    m_pendingBytes = 0;
}
