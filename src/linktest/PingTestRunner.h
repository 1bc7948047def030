#pragma once

#include "comm/CommObserver.h"
#include "linktest/PingPacket.h"
#include "linktest/PingPattern.h"
#include "linktest/PingStatistics.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class classComm;

// The work of the ping test window without its widgets: sends one ICMP echo request per block to a remote
// unit through a port object's ICMP socket, matches each reply to the outstanding request and keeps the
// statistics. It tests only while the window is the active child, which the window tells it through the
// active predicate. The window keeps Config() current from its controls and shows Statistics().
class PingTestRunner : public QObject, public CommObserver
{
    Q_OBJECT
public:
    enum PingState
    {
        PingIdle = 0,
        PingStopping = 1,
        PingWaiting = 2,
        PingAwaitingReply = 3
    };
    static constexpr int MinResponseTimeoutMs = 6000;
    static constexpr int WaitingRetryMs = 250;
    static constexpr int MinActivateIntervalMs = 4000;

    struct Settings
    {
        QString remoteAddr = QStringLiteral("192.168.1.1");
        double blocksToSend = 0; // 0: until Stop
        int dataType = PingPattern::BinaryPattern;
        int packetsPerBlock = 1;
        int blockDelayMs = 0;
    };

    explicit PingTestRunner(classComm& port, QObject* parent = nullptr);
    ~PingTestRunner() override;

    Settings& Config() { return m_settings; }
    const Settings& Config() const { return m_settings; }
    // Whether the window is the active child; the test sends only while it is. Without one it always is.
    void SetActivePredicate(std::function<bool()> isActive);

    // Registers for the port's ICMP data (opening its socket) and starts afresh; false when the socket did
    // not open (the port has told the user). Detach ends a running test and lets go of the socket.
    bool Attach();
    void Detach();
    bool IsAttached() const { return m_attached; }
    // The window became the active child: the response timer takes the port's IP response interval. A
    // running timer keeps its countdown (a put-off send must still go within 250 ms); it takes the interval
    // when it next stops, unless a send sets its own first.
    void ApplyActivateInterval();

    // Put off while the window is not active or a test is still sending; it begins when that test ends.
    void StartPingTest();
    // afterReply: the Stop button; the test ends when the outstanding reply arrives or a timer fires.
    void StopPingTest(bool afterReply);

    PingState State() const { return m_state; }
    bool PendingStart() const { return m_pendingStart; }
    const PingStatistics& Statistics() const { return m_stats; }
    int SequenceNumber() const { return m_sequence; }
    int PacketSize() const { return PingPattern::PacketSize(m_settings.dataType); }
    const QTimer& ResponseTimer() const { return timerResponse; }
    const QTimer& TransmitTimer() const { return timerTestTx; }

    // Port object callbacks.
    void RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void IcmpLastError(qint16 errCode, const QString& errStr) override;

signals:
    // Every count and time may have changed (a test started, or a reply came).
    void StatisticsChanged();
    // One more block went out: only the count of blocks sent changed.
    void BlockSent();
    // A test starts (false) or stops (true): the window locks or frees its setup controls.
    void SetupEnabled(bool enabled);
    // The window shows "Ping : local -> remote".
    void CaptionChanged(const QString& localAddr, const QString& remoteAddr);
    // The host name is being looked up at the start of a test (the window shows a busy cursor).
    void LookingUp(bool busy);

private:
    bool IsActive() const { return !m_isActive || m_isActive(); }
    // False when the runner was destroyed while window events ran (the caller must not touch it then).
    [[nodiscard]] bool SendPingBlock();
    void LearnRemoteAddress();
    void ProcessIcmpReply(const QByteArray& text, const QString& senderAddr);
    void PingReplyReceived(qint64 receiveNs);
    void UpdatePingDisplay(bool letEventsRun);
    void ResetPingStats();
    void EnterPingIdle();
    void OnResponseTimer();
    void OnTestTxTimer();
    void StopResponseTimer();
    static void RestartTimer(QTimer& timer, int intervalMs);

    classComm& m_port;
    Settings m_settings;
    std::function<bool()> m_isActive;
    bool m_attached = false;

    PingState m_state = PingIdle;
    bool m_pendingStart = false;
    int m_responseTimeout = MinResponseTimeoutMs;
    int m_transmitInterval = 0;
    // The activation's interval, kept while the response timer runs (0: none waiting).
    int m_activateIntervalMs = 0;
    double m_blocksToSend = 0;
    int m_sequence = 0;
    bool m_replyFlag = false;
    QString m_remoteText;
    double m_remoteNumber = 0;
    // Round trips come from a monotonic clock: nanoseconds since the runner was made.
    QElapsedTimer m_clock;
    qint64 m_sendNs = 0;
    PingStatistics m_stats;
    PingPattern m_pattern;
    PingPacket m_packet;
    QTimer timerResponse;
    QTimer timerTestTx;
};
