#pragma once

#include "core/ModeFlags.h"
#include "widgets/ChildForm.h"
#include "comm/CommObserver.h"
#include "linktest/PingPacket.h"
#include "linktest/PingPattern.h"
#include "linktest/PingStatistics.h"

#include <QElapsedTimer>
#include <QTimer>

class classComm;
class ControlDragDrop;
class NumericField;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

// The ping test window: sends one ICMP echo request per block to a remote unit through the Primary port
// object's ICMP socket, matches each reply to the outstanding request and shows the counts, the round trips
// and the share of blocks answered. It tests only while it is the active child window.
class formPingTest : public ChildForm, public CommObserver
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
    static constexpr int BlockDelayStepMs = 125;
    static constexpr int MinResponseTimeoutMs = 6000;
    static constexpr int WaitingRetryMs = 250;
    static constexpr int MinActivateIntervalMs = 4000;
    static constexpr double MaxBlocksToSend = 4294967295.0;

    formPingTest(classComm& primary, const ModeFlags& flags, Prompter& prompter, QWidget* parent = nullptr);
    ~formPingTest() override;

    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override;
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override;

    // Window operations (the buttons call them).
    void StartPingTest();
    // afterReply: the Stop button; the test ends when the outstanding reply arrives or a timer fires.
    void StopPingTest(bool afterReply);
    void SavePingResults();

    PingState State() const { return m_state; }
    bool PendingStart() const { return m_pendingStart; }
    const PingStatistics& Statistics() const { return m_stats; }
    int SequenceNumber() const { return m_sequence; }
    int PacketSize() const { return m_packetSize; }
    int PacketsPerBlock() const { return m_packetsPerBlock; }
    int BlockDelayMs() const { return m_blockDelay; }
    QString PingTestFile() const { return m_pingTestFile; }

    // Port object callbacks.
    void RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void IcmpLastError(qint16 errCode, const QString& errStr) override;

protected:
    void OnOpen() override;
    void OnClose() override;
    void OnActivate() override;
    bool IsResizable() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetPingCaption(const QString& localAddr, const QString& remoteAddr);
    void FillFieldsIntoControls();
    void OnDataTypeChosen();
    void OnNumPacketsChanged();
    void OnBlockDelayChanged();
    void SendPingBlock();
    void LearnRemoteAddress();
    void ProcessIcmpReply(const QByteArray& text, const QString& senderAddr);
    void PingReplyReceived(qint64 receiveNs);
    void UpdatePingDisplay(bool letEventsRun);
    void ResetPingStats();
    void EnterPingIdle();
    void EnablePingSetup(bool enabled);
    void OnResponseTimer();
    void OnTestTxTimer();
    static void RestartTimer(QTimer& timer, int intervalMs);

    classComm& m_port;
    ModeFlags m_flags;
    Prompter& m_prompter;

    // Settings, moved to and from the controls at load and unload.
    QString m_remoteAddrSetting = QStringLiteral("192.168.1.1");
    double m_blocksSetting = 0;
    int m_blockDelaySetting = 0;
    int m_dataTypeSetting = 0;
    int m_numPacketsSetting = 0;
    QString m_pingTestFile;

    PingState m_state = PingIdle;
    bool m_pendingStart = false;
    bool m_registered = false;
    int m_dataType = 0;
    int m_packetSize = PingPattern::BinaryPacketSize;
    int m_maxPackets = PingPattern::MaxPackets(PingPattern::BinaryPattern);
    int m_packetsPerBlock = 1;
    int m_blockDelay = 0;
    int m_responseTimeout = MinResponseTimeoutMs;
    int m_transmitInterval = 0;
    double m_blocksToSend = 0;
    int m_sequence = 0;
    bool m_replyFlag = false;
    QString m_remoteText;
    double m_remoteNumber = 0;
    // Round trips come from a monotonic clock: nanoseconds since the window was made.
    QElapsedTimer m_clock;
    qint64 m_sendNs = 0;
    PingStatistics m_stats;
    PingPattern m_pattern;
    PingPacket m_packet;

    QLineEdit* textRemoteAddr = nullptr;
    QComboBox* comboArrayType = nullptr;
    QLabel* labelPacketSize = nullptr;
    QScrollBar* scrollNumPackets = nullptr;
    QLabel* labelNumPackets = nullptr;
    QLabel* labelBlockSize = nullptr;
    NumericField* textNumOfBlocks = nullptr;
    QScrollBar* scrollBlockDelay = nullptr;
    QLabel* labelBlockDelay = nullptr;
    QLabel* labelMinTime = nullptr;
    QLabel* labelMaxTime = nullptr;
    QLabel* labelAvgTime = nullptr;
    QLabel* labelBlocksTxed = nullptr;
    QLabel* labelBlocksRxed = nullptr;
    QLabel* labelPingQuality = nullptr;
    QPushButton* buttonStart = nullptr;
    QPushButton* buttonStop = nullptr;
    QPushButton* buttonSave = nullptr;
    QPushButton* buttonClose = nullptr;
    ControlDragDrop* dragDrop = nullptr;
    QTimer timerResponse;
    QTimer timerTestTx;
};
