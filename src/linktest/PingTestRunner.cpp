#include "linktest/PingTestRunner.h"

#include "comm/classComm.h"
#include "core/TextHelpers.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <utility>

PingTestRunner::PingTestRunner(classComm& port, QObject* parent) : QObject(parent), m_port(port)
{
    m_clock.start();
    timerResponse.setSingleShot(false);
    timerTestTx.setSingleShot(false);
    connect(&timerResponse, &QTimer::timeout, this, &PingTestRunner::OnResponseTimer);
    connect(&timerTestTx, &QTimer::timeout, this, &PingTestRunner::OnTestTxTimer);
}

PingTestRunner::~PingTestRunner()
{
    if (m_attached)
        m_port.DeRegisterForAllIcmp(this, OnLastDeregister::Disconnect);
}

void PingTestRunner::SetActivePredicate(std::function<bool()> isActive)
{
    m_isActive = std::move(isActive);
}

// --- Attach, detach, activation ----------------------------------------------------------------------------

bool PingTestRunner::Attach()
{
    m_state = PingIdle;
    m_pendingStart = false;
    m_sequence = 0;
    m_attached = true;
    // Opening the socket may ask or tell the user something; the window can be closed meanwhile.
    const QPointer<PingTestRunner> self(this);
    const bool open = m_port.RegisterForIcmpData(this, {.makeConnection = true});
    if (!self)
        return false;
    if (!m_attached) {
        m_port.DeRegisterForAllIcmp(this, OnLastDeregister::Disconnect);
        return false;
    }
    emit CaptionChanged(m_port.GetIcmpLocalAddr(), m_port.GetIcmpHostAddr());
    return open;
}

void PingTestRunner::Detach()
{
    // A running test ends here: its timers and callbacks stop.
    StopResponseTimer();
    timerTestTx.stop();
    m_state = PingIdle;
    m_pendingStart = false;
    emit SetupEnabled(true);
    if (m_attached) {
        m_attached = false;
        m_port.DeRegisterForAllIcmp(this, OnLastDeregister::Disconnect);
    }
}

void PingTestRunner::ApplyActivateInterval()
{
    const int interval = std::max(int(m_port.GetIpResponseInterval()), MinActivateIntervalMs);
    // Setting the interval of a running QTimer restarts it: a put-off send would wait seconds, not 250 ms.
    if (timerResponse.isActive()) {
        m_activateIntervalMs = interval;
        return;
    }
    m_activateIntervalMs = 0;
    timerResponse.setInterval(interval);
}

void PingTestRunner::StopResponseTimer()
{
    timerResponse.stop();
    if (m_activateIntervalMs > 0)
        timerResponse.setInterval(std::exchange(m_activateIntervalMs, 0));
}

// --- The test ----------------------------------------------------------------------------------------------

void PingTestRunner::StartPingTest()
{
    if (!IsActive() || m_state == PingWaiting || m_state == PingAwaitingReply) {
        m_pendingStart = true;
        return;
    }
    emit LookingUp(true);
    m_port.SetIcmpHostName(m_settings.remoteAddr);
    emit LookingUp(false);

    emit CaptionChanged(m_port.GetIcmpLocalAddr(), m_port.GetIcmpHostAddr());
    ResetPingStats();
    m_remoteText = m_port.GetIcmpPeerAddr();
    m_remoteNumber = 0;

    m_pattern.Fill(m_settings.dataType);
    emit SetupEnabled(false);
    m_blocksToSend = m_settings.blocksToSend;

    m_responseTimeout = std::max(m_settings.blockDelayMs, MinResponseTimeoutMs);
    m_transmitInterval = std::max(m_settings.blockDelayMs, 0);

    m_state = PingAwaitingReply;
    if (!SendPingBlock())
        return;
    m_pendingStart = false;
}

void PingTestRunner::StopPingTest(bool afterReply)
{
    emit SetupEnabled(true);
    if (!afterReply) {
        StopResponseTimer();
        EnterPingIdle();
    } else if (m_state != PingIdle) {
        m_state = PingStopping;
    }
}

void PingTestRunner::EnterPingIdle()
{
    m_state = PingIdle;
    if (m_pendingStart) {
        m_pendingStart = false;
        StartPingTest();
    }
}

void PingTestRunner::RestartTimer(QTimer& timer, int intervalMs)
{
    timer.stop();
    timer.setInterval(intervalMs);
    // An interval of 0 means the timer stays silent, not that it fires at once.
    if (intervalMs > 0)
        timer.start();
}

bool PingTestRunner::SendPingBlock()
{
    // The window's events run here: it may be closed (detached) or even destroyed before they return.
    const QPointer<PingTestRunner> self(this);
    UpdatePingDisplay(true);
    if (!self)
        return false;
    if (!m_attached || m_state == PingIdle || m_state == PingStopping)
        return true;
    if (m_stats.BlocksSent() >= PingStatistics::MaxBlocksSent ||
        (m_blocksToSend > 0 && m_stats.BlocksSent() >= m_blocksToSend)) {
        StopPingTest(false);
        return true;
    }

    if (IsActive()) {
        m_sequence = (m_sequence + 1) & 0xFFFF;
        // The pattern holds MaxPackets() packets of its type: a block never reaches past them.
        const int packets =
            std::clamp(m_settings.packetsPerBlock, 1, PingPattern::MaxPackets(m_settings.dataType));
        const int dataLength = packets * PacketSize();
        if (m_settings.dataType == PingPattern::RandomBinaryData)
            m_pattern.Randomize(dataLength);
        const int length = m_packet.BuildRequest(static_cast<quint16>(m_sequence), m_pattern, dataLength);
        const QString remote = m_settings.remoteAddr;
        if (remote != m_port.GetIcmpHostAddr() && remote != m_port.GetIcmpHostName())
            m_port.SetIcmpHostName(remote);

        m_state = PingAwaitingReply;
        // Timed from just before the send: on loopback the reply can be complete before the send returns.
        m_sendNs = m_clock.nsecsElapsed();
        m_port.SendBufIcmp(m_packet.Work(), length);
        if (m_state != PingIdle) {
            if (m_remoteNumber == 0)
                LearnRemoteAddress();
            m_stats.CountSent();
            emit BlockSent();
            m_activateIntervalMs = 0; // the send sets the interval now
            RestartTimer(timerResponse, m_responseTimeout);
        }
    } else {
        m_state = PingWaiting;
        m_activateIntervalMs = 0;
        RestartTimer(timerResponse, WaitingRetryMs);
    }
    m_replyFlag = false;
    RestartTimer(timerTestTx, m_transmitInterval);
    return true;
}

// Replies must come from the address the requests go to. The socket knows it once the host name is looked
// up; the sender of the last datagram read may be a host of an earlier test, so it only stands in.
void PingTestRunner::LearnRemoteAddress()
{
    QString address = m_port.GetIcmpHostAddr();
    if (address.isEmpty())
        address = m_port.GetIcmpPeerAddr();
    if (address.isEmpty())
        return; // still looking up: no reply matches until it is known
    m_remoteText = address;
    m_remoteNumber = ConvertIpStrToIpVal(address, 4);
    emit CaptionChanged(m_port.GetIcmpLocalAddr(), m_remoteText);
}

void PingTestRunner::RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    (void)tmpPeerPort;
    if (m_attached)
        ProcessIcmpReply(rxStr, tmpPeerAddrStr);
}

void PingTestRunner::IcmpLastError(qint16 errCode, const QString& errStr)
{
    (void)errCode, (void)errStr;
    StopPingTest(false);
}

void PingTestRunner::ProcessIcmpReply(const QByteArray& text, const QString& senderAddr)
{
    // The round trip ends when the reply reached the program, not when its event reached the runner.
    const qint64 nowNs = m_clock.nsecsElapsed();
    qint64 receiveNs = nowNs - std::max<qint64>(m_port.GetIcmpDataAgeNs(), 0);
    // A stamp from before the send (an older datagram's, or the wall clock stepped under the stamps) cannot
    // end this block's round trip: then it ends now, when the reply reached the runner.
    if (receiveNs < m_sendNs)
        receiveNs = nowNs;
    if (m_remoteNumber == 0 && m_state != PingIdle)
        LearnRemoteAddress();
    if (text.size() <= PingPacket::IpHeaderBytes + PingPacket::HeaderBytes ||
        ConvertIpStrToIpVal(senderAddr, 4) != m_remoteNumber ||
        (m_state != PingAwaitingReply && m_state != PingStopping))
        return;
    // A duplicate of the answer already counted (a network may deliver one twice) is not a second answer.
    if (!m_replyFlag &&
        PingPacket::IsEchoReply(text, PingPacket::Identifier, static_cast<quint16>(m_sequence)))
        PingReplyReceived(receiveNs);
}

void PingTestRunner::PingReplyReceived(qint64 receiveNs)
{
    double roundTrip = 0;
    if (m_stats.BlocksSent() > 0) {
        roundTrip = double(receiveNs - m_sendNs) / 1e9;
        m_stats.CountReply(roundTrip);
        m_replyFlag = true;
        UpdatePingDisplay(false);
    }
    if (m_state == PingStopping) {
        EnterPingIdle();
    } else if (roundTrip * 1000.0 >= m_transmitInterval) {
        (void)SendPingBlock();
    }
}

void PingTestRunner::UpdatePingDisplay(bool letEventsRun)
{
    emit StatisticsChanged();
    // Lets Stop and the other controls work while replies keep the test busy.
    if (letEventsRun)
        QCoreApplication::processEvents();
}

void PingTestRunner::ResetPingStats()
{
    m_stats.Reset();
    UpdatePingDisplay(false);
}

void PingTestRunner::OnResponseTimer()
{
    if (!IsActive())
        return;
    StopResponseTimer();
    if (m_state == PingStopping)
        EnterPingIdle();
    else if (m_state == PingWaiting || m_state == PingAwaitingReply)
        (void)SendPingBlock();
}

void PingTestRunner::OnTestTxTimer()
{
    if (!IsActive())
        return;
    timerTestTx.stop();
    if (m_state == PingStopping) {
        EnterPingIdle();
    } else if (m_state == PingWaiting || m_state == PingAwaitingReply) {
        if (m_replyFlag)
            (void)SendPingBlock();
        else
            timerTestTx.start();
    }
}
