/*
 * Drives one data test over a socket it owns. Open sets the endpoints and protocol for the chosen
 * mode. StartDataTest resets the run and sends the first packet; later packets come from the
 * resend timer or, with auto repoll, from each reply. Arrivals come back through the listener
 * callbacks: a client records a response time, while a server echoes or sends a fresh packet and
 * starts its own timing at its first reply. Settings are read at each use, and a Restart carries
 * the test time on through m_carriedSeconds.
 */
#include "linktest/DataTestRunner.h"

DataTestRunner::DataTestRunner(std::unique_ptr<DataTestSocket> socket, QObject* parent)
    : QObject(parent), m_socket(std::move(socket))
{
    // Cleared again in the destructor before the socket is closed, so no callback reaches a runner
    // being destroyed.
    m_socket->SetListener(this);
    m_resendTimer.setInterval(500);
    connect(&m_resendTimer, &QTimer::timeout, this, &DataTestRunner::SendDataPacket);
}

DataTestRunner::~DataTestRunner()
{
    m_socket->SetListener(nullptr);
    m_socket->Close();
}

void DataTestRunner::SetResendDelay(int milliseconds)
{
    m_settings.resendDelayMs = milliseconds;
    // A new interval restarts a running timer; the same one must not put the next resend off.
    const int interval = std::max(milliseconds, MinResendIntervalMs);
    if (interval != m_resendTimer.interval())
        m_resendTimer.setInterval(interval);
}

qint64 DataTestRunner::MaxPacketBytes(Mode mode)
{
    // Both UDP modes get the datagram limit.
    return mode == Mode::TcpClient || mode == Mode::TcpServer ? MaxTcpPacketBytes : MaxUdpPacketBytes;
}

qint64 DataTestRunner::MaxPacketBytes(DataTestSocket::Protocol protocol)
{
    return protocol == DataTestSocket::Protocol::Tcp ? MaxTcpPacketBytes : MaxUdpPacketBytes;
}

bool DataTestRunner::FitsTransport(qint64 length)
{
    const DataTestSocket::Protocol protocol = m_socket->GetProtocol();
    const qint64 most = MaxPacketBytes(protocol);
    if (length <= most)
        return true;
    if (protocol == DataTestSocket::Protocol::Udp)
        emit SendRefused(QStringLiteral("Packet not sent: %1 bytes is more than one UDP datagram can carry "
                                        "(%2 bytes).")
                             .arg(length)
                             .arg(most));
    else
        emit SendRefused(QStringLiteral("Packet not sent: %1 bytes is more than the %2 bytes a TCP packet "
                                        "may hold in this test.")
                             .arg(length)
                             .arg(most));
    return false;
}

bool DataTestRunner::IsClientMode() const
{
    return m_settings.mode == Mode::UdpClient || m_settings.mode == Mode::TcpClient;
}

void DataTestRunner::ToggleOpen()
{
    if (m_open)
        Close();
    else
        Open();
}

void DataTestRunner::Open()
{
    m_socket->SetRemoteHost(m_settings.remoteHost);
    m_socket->SetRemotePort(m_settings.remotePort);
    m_socket->SetLocalPort(m_settings.localPort);
    switch (m_settings.mode) {
    case Mode::UdpClient:
    case Mode::UdpServer:
        m_socket->SetProtocol(DataTestSocket::Protocol::Udp);
        m_socket->Bind();
        break;
    case Mode::TcpClient:
        m_socket->SetProtocol(DataTestSocket::Protocol::Tcp);
        m_socket->Connect();
        break;
    case Mode::TcpServer:
        m_socket->SetProtocol(DataTestSocket::Protocol::Tcp);
        m_socket->Listen();
        break;
    }
    // Taken from the mode at each opening; OnPeerClosed uses it to decide whether to reopen.
    m_server = !IsClientMode();
    m_open = true;
    m_sizes.Reset();
    emit OpenChanged(true);
}

void DataTestRunner::Close()
{
    m_socket->Close();
    m_open = false;
    m_sizes.Reset();
    emit OpenChanged(false);
}

void DataTestRunner::StartDataTest(bool clear)
{
    m_sentInRun = 0;
    m_running = true;
    // The timer runs only when auto resend is on at the start of the run.
    if (m_settings.autoResend)
        m_resendTimer.start();
    else
        m_resendTimer.stop();
    if (clear) {
        ClearAll();
        m_carriedSeconds = 0;
    } else {
        // A Restart continues from the test time as shown: 3.456 s is carried on as 3.46.
        m_carriedSeconds = DataTestRound2(m_counters.TestTime());
    }
    m_startUs = DataTestNowUs();
    m_timingStarted = true;
    m_sizes.Reset();
    // The first packet goes at once; the timer's first tick comes one interval later.
    SendDataPacket();
}

void DataTestRunner::Stop()
{
    m_resendTimer.stop();
    m_running = false;
    emit RunStopped();
}

void DataTestRunner::ClearAll()
{
    m_counters.Clear();
}

void DataTestRunner::SendDataPacket()
{
    const int state = m_socket->State();
    // A timer tick after Stop, or before the socket is usable, sends nothing.
    if (state != DataTestSocket::Connected && state != DataTestSocket::Open)
        return;
    if (!m_running)
        return;
    // A packetsToSend of 0 never ends the run; with 10, the eleventh call stops it.
    if (m_settings.packetsToSend == 0 || m_sentInRun < m_settings.packetsToSend) {
        if (m_settings.variableSizes)
            m_settings.bytesPerPacket = m_sizes.Next(m_settings.bytesPerPacket);
        const qint64 length = m_settings.bytesPerPacket;
        // No bytes to send is no packet: there is nothing for the peer to answer.
        if (length <= 0)
            return;
        // A length the transport cannot carry would never go out, and the run would wait for ever.
        if (!FitsTransport(length)) {
            Stop();
            return;
        }
        m_sendBuffer.resize(length);
        DataTestPayload::Fill(m_sendBuffer, m_settings.dataType);
        // A failed send is not counted; the run goes on and the next tick or reply tries again.
        if (m_socket->Send(m_sendBuffer) < 0)
            return;
        m_lastSendUs = DataTestNowUs();
        ++m_sentInRun;
        m_counters.AddSent(length);
        return;
    }
    Stop();
    if (m_settings.jumpToNext && m_jump)
        m_jump(m_settings.jumpIndex);
}

double DataTestRunner::TestTimeNow() const
{
    if (!m_timingStarted)
        return m_carriedSeconds;
    // With 3.46 s carried on and 1.5 s since the start, the time is 4.96 s.
    return static_cast<double>(DataTestNowUs() - m_startUs) / 1e6 + m_carriedSeconds;
}

void DataTestRunner::OnDataArrival(qint64 bytesTotal)
{
    // Everything buffered is read at once, whatever bytesTotal says.
    const QByteArray data = m_socket->ReadAll();
    Q_UNUSED(bytesTotal);
    const qint64 n = data.size();
    if (n < 1)
        return;
    // The arrival is counted even on a closed runner, which then answers nothing.
    m_counters.AddReceived(n, TestTimeNow());
    if (!m_open)
        return;
    if (!m_server) {
        // Without auto repoll only the response time is recorded, and the next packet waits for
        // the timer.
        if (!m_settings.autoRepoll) {
            UpdateResponseTimes();
            return;
        }
        if (m_settings.autoResend)
            m_resendTimer.start(); // the delay counts from this reply
        UpdateResponseTimes();
        SendDataPacket();
        return;
    }
    qint64 replyLength = n;
    qint64 taken = -1;
    // EchoNew sends random bytes of bytesPerPacket, whatever data type is set.
    if (m_settings.echoMode == EchoMode::EchoReceived) {
        taken = m_socket->Send(data);
    } else {
        if (m_settings.variableSizes)
            m_settings.bytesPerPacket = m_sizes.Next(m_settings.bytesPerPacket);
        replyLength = std::max<qint64>(m_settings.bytesPerPacket, 0);
        // A zero or oversized reply length sends nothing, and the arrival goes unanswered in the
        // counters.
        if (replyLength > 0 && FitsTransport(replyLength)) {
            m_sendBuffer.resize(replyLength);
            DataTestPayload::FillRandom(m_sendBuffer);
            taken = m_socket->Send(m_sendBuffer);
        }
    }
    if (taken < 0)
        return;
    // A server's timing starts at its first reply, and the bytes that prompted it are left out of
    // the throughput.
    if (m_counters.TxPackets() == 0) {
        m_startUs = DataTestNowUs();
        m_timingStarted = true;
        m_carriedSeconds = 0;
        m_counters.SetFirstReceivedBytes(n);
    }
    m_counters.AddSent(replyLength);
}

void DataTestRunner::UpdateResponseTimes()
{
    if (m_counters.TxPackets() == 0)
        return;
    // The time since the last send, in milliseconds: 1500 µs gives 1.5.
    m_counters.AddResponseTime(static_cast<double>(DataTestNowUs() - m_lastSendUs) / 1000.0);
}

void DataTestRunner::OnConnectionRequest(int requestId)
{
    // A refused connection changes nothing.
    if (!m_socket->Accept(requestId))
        return;
    m_open = true;
    emit PeerChanged(m_socket->RemoteHostIp(), m_socket->RemotePeerPort());
}

void DataTestRunner::OnPeerClosed()
{
    m_socket->Close();
    m_open = false;
    // Open emits OpenChanged(true), so a server never reports itself closed here.
    if (m_server)
        Open(); // a server is ready for its next client at once
    else
        emit OpenChanged(false);
}
