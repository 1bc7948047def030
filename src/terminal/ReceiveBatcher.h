#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>
#include <functional>
#include <vector>

// Received data on its way to a receive box. Showing every arrival at once costs a display update per
// arrival, which a busy link turns into most of a core; so arrivals wait here and reach the box together a
// few milliseconds later. An arrival after a quiet moment is shown at once, and each entry keeps the time
// it arrived, so what is shown and measured is the same as without the wait.
class ReceiveBatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 20;
    // Pending text beyond this is shown without waiting for the timer.
    static constexpr qsizetype MaxPendingBytes = 1024 * 1024;

    struct Entry
    {
        enum class Kind : quint8
        {
            Hex,       // text already in hex pairs, appended as hex
            Ascii,     // bytes shown as text, line ends as received
            AsciiCrLf, // bytes shown as text with every line end made CR LF
            Insert     // text inserted at the end unchanged: no time stamp, no trimming
        };
        Kind kind = Kind::Ascii;
        QByteArray bytes;
        QString text;
        QTime timeOfDay;
        qint64 arrivalUs = 0;
        // The last entry of one arrival: what watches the box looks at it after this entry.
        bool endsArrival = true;
    };
    using Apply = std::function<void(std::vector<Entry>& entries)>;

    explicit ReceiveBatcher(Apply apply, QObject* parent = nullptr);

    // Queues an entry; with showNow (or after a quiet moment, or when much is pending) everything pending
    // is applied before this returns.
    void Add(Entry entry, bool showNow);
    // Applies everything pending now.
    void Flush();
    // Drops everything pending (the window is closing).
    void Discard();
    bool HasPending() const { return !m_pending.empty(); }

private:
    Apply m_apply;
    std::vector<Entry> m_pending;
    qsizetype m_pendingBytes = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceFlush;
    bool m_flushing = false;
};
