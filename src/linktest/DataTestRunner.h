#pragma once

#include "linktest/DataTestCounters.h"
#include "linktest/DataTestPayload.h"
#include "platform/DataTestSocket.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// The work of one data test window without its widgets: opens and closes the socket in one of the four
// modes, runs the client's polling (auto resend, auto repoll on reply, packets to send, variable sizes),
// echoes as a server, and keeps the counters. The window keeps Settings current as its controls change, and
// the runner reads each setting when it uses it, so a change takes effect in a running test; the window
// shows Counters(). Tests and the benchmark drive it directly.
class DataTestRunner : public QObject, private DataTestSocketListener
{
    Q_OBJECT
public:
    enum class Mode
    {
        UdpClient = 0,
        UdpServer = 1,
        TcpClient = 2,
        TcpServer = 3
    };
    enum class EchoMode
    {
        EchoReceived = 0,
        EchoNew = 1
    };
    static constexpr int MinResendIntervalMs = 50;
    // The most data one packet may hold. UDP: the largest payload of an IPv4 datagram; a larger one cannot
    // be sent at all. TCP: our own bound. Every send fills a buffer of the packet's length, and an echoing
    // server fills one for every packet it receives, so the length must stay a small, fixed amount of
    // memory: 1 MiB is far beyond what a link test needs (the size list stops at 32767) and within the
    // 4 MiB a connection may hold unsent, so a single packet never exceeds what the socket takes at once.
    static constexpr qint64 MaxUdpPacketBytes = 65507;
    static constexpr qint64 MaxTcpPacketBytes = 1024 * 1024;
    static qint64 MaxPacketBytes(Mode mode);
    static qint64 MaxPacketBytes(DataTestSocket::Protocol protocol);

    struct Settings
    {
        Mode mode = Mode::UdpClient;
        QString remoteHost;
        quint16 localPort = 0;
        quint16 remotePort = 0;
        DataTestPayload::DataType dataType = DataTestPayload::DataType::Random;
        qint64 bytesPerPacket = 10;
        int resendDelayMs = 50;
        quint64 packetsToSend = 10; // 0: until Stop
        bool autoRepoll = false;
        bool autoResend = false;
        bool variableSizes = false;
        EchoMode echoMode = EchoMode::EchoReceived;
        bool jumpToNext = false;
        int jumpIndex = 0;
    };

    // The runner takes the socket over (and sets itself as its listener).
    explicit DataTestRunner(std::unique_ptr<DataTestSocket> socket, QObject* parent = nullptr);
    ~DataTestRunner() override;

    Settings& Config() { return m_settings; }
    const Settings& Config() const { return m_settings; }
    // The resend timer's interval follows the packet delay (at least 50 ms).
    void SetResendDelay(int milliseconds);
    void SetSizes(const QList<qint16>& sizes) { m_sizes.SetSizes(sizes); }
    const QList<qint16>& Sizes() const { return m_sizes.Sizes(); }

    // Connect / Listen / Disconnect.
    void ToggleOpen();
    void Open();
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsServer() const { return m_server; }
    bool IsClientMode() const;

    void Start() { StartDataTest(true); }
    void Restart() { StartDataTest(false); }
    void StartDataTest(bool clear);
    void Stop();
    void ClearAll();
    void SendDataPacket();
    bool IsRunning() const { return m_running; }

    const DataTestCounters& Counters() const { return m_counters; }
    DataTestSocket& Socket() { return *m_socket; }
    // The length of the packet last sent by the variable size list (shown as bytes per packet).
    qint64 CurrentBytesPerPacket() const { return m_settings.bytesPerPacket; }

    // A run that used up its packets and has "Jump to test #" checked hands over through this.
    void SetJumpHandler(std::function<void(int)> handler) { m_jump = std::move(handler); }

signals:
    // The run ended (Stop or packets used up): the window enables its buttons again.
    void RunStopped();
    // An accepted TCP client (the window shows its address and port), or the socket opened or closed.
    void PeerChanged(const QString& address, quint16 port);
    void OpenChanged(bool open);
    // A packet was not sent because its length is more than the transport carries; why, for the user. A
    // client's run stops with it.
    void SendRefused(const QString& reason);

private:
    void OnDataArrival(qint64 bytesTotal) override;
    void OnConnectionRequest(int requestId) override;
    void OnPeerClosed() override;
    void UpdateResponseTimes();
    double TestTimeNow() const;
    // False (and the user told) when length is more than the open socket's transport carries.
    bool FitsTransport(qint64 length);

    std::unique_ptr<DataTestSocket> m_socket;
    Settings m_settings;
    DataTestCounters m_counters;
    DataTestSizeCycle m_sizes;
    QTimer m_resendTimer;
    QByteArray m_sendBuffer;
    std::function<void(int)> m_jump;
    quint64 m_sentInRun = 0;
    qint64 m_startUs = 0;
    bool m_timingStarted = false;
    double m_carriedSeconds = 0;
    qint64 m_lastSendUs = 0;
    bool m_open = false;
    bool m_server = false;
    bool m_running = false;
};
