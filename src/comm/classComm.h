#pragma once

#include "comm/CrLfDecoder.h"
#include "comm/DmpCodec.h"
#include "comm/FrameFormat.h"
#include "comm/ObserverRegistry.h"
#include "comm/PortSettings.h"
#include "comm/RegisterOptions.h"
#include "comm/SRecordCodec.h"
#include "comm/SyncEscCodec.h"
#include "platform/PortSocket.h"
#include "platform/SerialDevice.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>

class Prompter;
class QEventLoop;
class QTimer;
class SocketDialog;

// The port object: one per logical port (Primary, Secondary). It hides which transport carries the port's
// bytes (a serial line, TCP, TCP on the fixed OIP port, or UDP); windows register with it for the events
// they want, send through it and read its state, and never touch a transport themselves.
class classComm : public QObject
{
    Q_OBJECT
public:
    static constexpr double CounterLimit = 4294967295.0;
    static constexpr int DeviceBufferBytes = 16384;
    static constexpr qint32 OipRemotePort = 6666;

    explicit classComm(Prompter& prompter, QObject* parent = nullptr);
    ~classComm() override;

    // --- Binding and persistence -----------------------------------------------------------------------
    // Binds a serial device and its port timer (either may be null), sets the serial defaults for port
    // number tmpPortNumber and clears the statistics.
    void InitCommCtrl(SerialDevice* newCommCtrl, qint16 tmpID, qint16 tmpPortNumber, QTimer* newTimerCtrl);
    void RestoreClassParameters(const QString& fileName, const QString& sectionName);
    void SaveClassParameters(const QString& fileName, const QString& sectionName) const;
    // Network keys are read and written only in full-feature mode.
    void SetFullFeatureMode(bool on) { fullFeatureMode = on; }

    // --- Port lifecycle --------------------------------------------------------------------------------
    bool OpenCommPort(bool doIpPreparation = false);
    void CloseCommPort();
    bool GetCommPortOpen() const { return portOpen; }
    // The working transport is the serial line (no network transport chosen).
    bool OnSerialLine() const { return WorkingTransport() == Transport::Serial; }
    void ResetPort();
    void ForceCommPortOpen(qint32 tmpTxModeVal, qint32 tmpBaudRate, qint16 tmpDataBits = 8,
                           qint16 tmpStopBits = 1, const QString& tmpParityStr = QStringLiteral("n"));

    // --- Temporary overrides ---------------------------------------------------------------------------
    void OverrideSettings(qint32 newBaudRate, bool tmpExtendedLengthMode = false, qint16 newDataBits = 8,
                          qint16 newStopBits = 1, const QString& newParityStr = QStringLiteral("n"));
    void RestoreSettings(bool tmpExtendedLengthMode = false);
    qint32 GetWorkingBaudRate() const { return workingBaudRate; }
    void OverrideHandshaking(qint32 newTxMode, bool tmpSimulatedDmpProtocol = false,
                             qint16 tmpSimulatedDmpFunction = 0);
    void RestoreHandshaking();
    qint32 GetWorkingTxMode() const { return workingTxMode; }
    void SetExtendedLengthMode(bool tmpFlag) { extendedLengthMode = tmpFlag; }
    bool GetExtendedLengthMode() const { return extendedLengthMode; }

    // --- Line states and statistics --------------------------------------------------------------------
    // The cached line state, only for an open serial port; false otherwise.
    bool GetDCD() const;
    bool GetCTS() const;
    bool GetDSR() const;
    bool GetRTS() const;
    bool GetDTR() const;
    // The counter while the port is open, else 0.
    double GetTxBytes() const;
    double GetRxBytes() const;
    double GetFramingErrors() const;
    double GetDribbleBytes() const;
    bool ClearCommStats();
    qint16 GetZmodemStatus() const { return 0; }
    void SetZmodemStatus(qint16 statusFlag) { (void)statusFlag; }
    double GetBytesPerSecond() const;
    qint32 GetMaxBytes2Tx() const;

    // --- Observer registry -----------------------------------------------------------------------------
    bool RegisterForDecodedData(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForDecodedDataRS485(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForDmpData(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForRawData(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForTxComplete(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForRxBreak(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForSRecord(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForRxCrLf(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForCtsChange(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForDcdChange(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForDsrChange(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForCtsTimeout(CommObserver* Frm, RegisterOptions options = {});
    bool DeRegisterForDecodedData(CommObserver* Frm);
    bool DeRegisterForDecodedDataRS485(CommObserver* Frm);
    bool DeRegisterForDmpData(CommObserver* Frm);
    bool DeRegisterForRawData(CommObserver* Frm);
    bool DeRegisterForTxComplete(CommObserver* Frm);
    bool DeRegisterForRxBreak(CommObserver* Frm);
    bool DeRegisterForSRecord(CommObserver* Frm);
    bool DeRegisterForRxCrLf(CommObserver* Frm);
    bool DeRegisterForCtsChange(CommObserver* Frm);
    bool DeRegisterForDcdChange(CommObserver* Frm);
    bool DeRegisterForDsrChange(CommObserver* Frm);
    bool DeRegisterForCtsTimeout(CommObserver* Frm);
    void DeRegisterForAll(CommObserver* Frm);
    bool AnyCommFormRegistered();
    const ObserverRegistry& Observers() const { return observers; }

    // --- Settings a window reads and writes ------------------------------------------------------------
    // The configured settings as a whole: what the settings file holds and the Port Settings dialog edits.
    const PortSettings& ConfiguredSettings() const { return configured; }
    // Takes new configured settings (the dialog's OK) and makes the working transport choice, host and
    // ports follow them. The caller closes the port first and opens it again after.
    void ApplyConfiguredSettings(const PortSettings& settings);
    qint16 GetCommPortNumber() const { return configured.commPortNumber; }
    void SetCommPortNumber(qint16 value) { configured.commPortNumber = value; }
    qint32 GetBaudRate() const { return configured.baudRate; }
    void SetBaudRate(qint32 value) { configured.baudRate = value; }
    qint16 GetDataBits() const { return configured.dataBits; }
    void SetDataBits(qint16 value) { configured.dataBits = value; }
    qint16 GetStopBits() const { return configured.stopBits; }
    void SetStopBits(qint16 value) { configured.stopBits = value; }
    QString GetParityStr() const { return configured.parityStr; }
    void SetParityStr(const QString& value) { configured.parityStr = PortSettings::NormalParity(value); }
    bool GetDtrEnabled() const { return configured.dtrEnabled; }
    void SetDtrEnabled(bool value) { configured.dtrEnabled = value; }
    qint32 GetTxModeValue() const { return configured.txModeValue; }
    void SetTxModeValue(qint32 value) { configured.txModeValue = value; }
    bool GetIgnoreDcd() const { return configured.ignoreDcd; }
    void SetIgnoreDcd(bool value) { configured.ignoreDcd = value; }
    double GetDcdTimeout() const { return configured.dcdTimeout; }
    void SetDcdTimeout(double value) { configured.dcdTimeout = value; }
    qint16 GetSyncChar() const { return configured.syncChar; }
    void SetSyncChar(qint16 value) { configured.syncChar = value; }
    qint16 GetEscChar() const { return configured.escChar; }
    void SetEscChar(qint16 value) { configured.escChar = value; }
    double GetCtsTimeout() const { return configured.ctsTimeout; }
    void SetCtsTimeout(double value) { configured.ctsTimeout = value; }
    qint16 GetIpResponseInterval() const { return configured.ipResponseInterval; }
    void SetIpResponseInterval(qint16 value)
    {
        configured.ipResponseInterval = PortSettings::NormalIpResponseInterval(value);
    }
    qint32 GetDmpBaudRate() const { return configured.dmpBaudRate; }
    qint16 GetPortId() const { return portId; }
    qint16 GetOpcodeOffset() const { return opcodeOffset; }
    bool GetForceOpenActive() const { return forceOpenActive; }
    bool GetSimulatedDmpProtocol() const { return simulatedDmpProtocol; }
    qint16 GetSimulatedDmpFunction() const { return simulatedDmpFunction; }

    // Network settings as stored; the transports keep working copies of them.
    QString GetSavedTcpRemoteHost() const { return configured.tcp.remoteHost; }
    qint32 GetSavedTcpRemotePort() const { return configured.tcp.remotePort; }
    qint32 GetSavedTcpLocalPort() const { return configured.tcp.localPort; }
    QString GetWorkingTcpRemoteHost() const { return workingTcpRemoteHost; }
    qint32 GetWorkingTcpRemotePort() const { return workingTcpRemotePort; }
    qint32 GetWorkingTcpLocalPort() const { return workingTcpLocalPort; }
    bool GetTcpUseIpPort() const { return configured.useTcpIpPort; }
    bool GetTcpUseOipPort() const { return configured.useOipPort; }
    bool GetUdpUseIpPort() const { return configured.useUdpIpPort; }
    bool GetWorkingTcpUseIpPort() const { return workingUseTcpIpPort; }
    bool GetWorkingTcpUseOipPort() const { return workingUseOipPort; }
    bool GetWorkingUdpUseIpPort() const { return workingUseUdpIpPort; }
    QString GetSavedUdpRemoteHost() const { return configured.udp.remoteHost; }
    qint32 GetSavedUdpRemotePort() const { return configured.udp.remotePort; }
    qint32 GetSavedUdpLocalPort() const { return configured.udp.localPort; }

    // --- Receive processing (classCommReceive.cpp) -----------------------------------------------------
    static constexpr int MaxItemsPerChunk = 32;
    static constexpr int MessageTableSize = 65;

    // The receive entry of every transport: raw data to its observers, then each decoder that has
    // observers, in a fixed order, at most 32 items each per chunk.
    void ProcessRx(const QByteArray& rxStr);
    // The message tables as a window reads them by the index a callback passed (opcode offset + ring
    // index). An index outside this port's slots gives an empty entry.
    const DmpMessage& GetDmpMessage(int rxDmpIndex) const;
    const SRecord& GetSRecord(int rxSRecordIndex) const;

    // Counters, saturating at CounterLimit.
    void CountRxBytes(double count) { AddSaturating(rxByteCount, count); }
    void CountTxBytes(double count) { AddSaturating(txByteCount, count); }
    void CountFramingError() { AddSaturating(framingErrorCount, 1); }
    void CountDribbleBytes(double count) { AddSaturating(dribbleByteCount, count); }

    // --- Frames (classCommFrames.cpp) ------------------------------------------------------------------
    // The width and characters of frames in force: the working data bits of a serial port, 8 bits on a
    // network transport or before any serial settings were applied.
    FrameFormat CurrentFrameFormat() const;
    qint16 GetCompensatedSyncChar() const
    {
        return static_cast<qint16>(CurrentFrameFormat().CompensatedSync());
    }
    qint16 GetCompensatedEscChar() const
    {
        return static_cast<qint16>(CurrentFrameFormat().CompensatedEsc());
    }
    int MessSyncEsc(ByteValueArray& outBuf, const ByteValueArray& srcBuf, int srcLen) const;
    int MessSyncEscRS485(ByteValueArray& outBuf, qint32 dstAddr, const ByteValueArray& srcBuf,
                         int srcLen) const;
    QByteArray MessDmp(const QByteArray& srcStr, double srcID = 1, qint16 srcFunc = 'w',
                       qint16 srcPort = -1) const;
    QByteArray MessSRecord(qint32 address, const qint16* data, int dataLength) const;

    // Opcode messages; a dstAddr of 0 or more sends the RS485 form to that address.
    qint32 SendOpcodeOnlyMessage(qint16 tmpOpCode, qint32 tmpTxMode, qint32 dstAddr = -1);
    qint32 SendOpcodeAndByteMessage(qint16 tmpOpCode, qint16 tmpdata, qint32 tmpTxMode, qint32 dstAddr = -1);
    qint32 SendOpcodeAndIntegerMessage(qint16 tmpOpCode, qint32 tmpdata, qint32 tmpTxMode,
                                       qint32 dstAddr = -1);
    qint32 SendOpcodeAndLongMessage(qint16 tmpOpCode, double tmpdata, qint32 tmpTxMode, qint32 dstAddr = -1);
    qint32 SendOpcodeAndDataMessage(qint16 tmpOpCode, const ByteValueArray& data, int dataLength,
                                    qint32 tmpTxMode, qint32 dstAddr = -1);
    // One character per value (its low byte), sent with SendString.
    qint32 SendBuffer(const ByteValueArray& buf, qint32 len, qint32 tmpTxMode);
    qint32 SendCharacter(qint16 dataChar, qint32 tmpTxMode);

    // DMP baud rates: the configured one first, then two of 9600, 19200 and 38400.
    void OverrideDmpSettings();
    qint32 FindNextDmpBaud();
    void SetDmpBaudRate(qint32 tmpBaudRate);

    // --- Network transports (classCommTcp.cpp, classCommUdp.cpp, classCommIcmp.cpp) --------------------
    // Sockets and the dialog are not owned: each must outlive the port object or be unbound first. Without a
    // dialog the setup step it would run is done directly; an outgoing connection is then awaited here.
    static constexpr qint64 MaxRxChunk = 20480;
    // How long an outgoing TCP connection is awaited, here and by the socket dialog, before giving up.
    static constexpr int ConnectWaitMs = 50000;
    void SetSocketDialog(SocketDialog* dialog) { socketDialog = dialog; }

    // TCP: one stream socket, a client or a listener that accepts one connection.
    void InitTcpCtrl(PortSocket* newTcpCtrl);
    void SetupTcpConnection(bool makingConnection);
    void MakeTcpConnection(bool tmpBlocking);
    bool OpenTcp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort,
                 bool showErrors = true);
    bool ConnectTcp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort,
                    bool tmpBlocking = true, bool showErrors = true);
    void DisconnectTcp();
    bool GetTcpConnected() const;
    bool GetTcpWasConnected() const { return tcpWasConnected; }
    // A connect was started and neither its connection nor an error has come yet.
    bool GetTcpConnectPending() const { return tcpConnectPending; }
    QString GetTcpLocalName() const;
    QString GetTcpLocalAddr() const;
    qint32 GetTcpLocalPort() const;
    QString GetTcpPeerName() const;
    QString GetTcpPeerAddr() const;
    qint32 GetTcpPeerPort() const;
    QString GetTcpHostName() const;
    QString GetTcpHostAddr() const;
    qint32 GetTcpRemotePort() const;
    void SetTcpLocalPort(qint32 tmpPort);
    void SetTcpRemotePort(qint32 tmpPort);
    void SetTcpHostName(const QString& tmpHost);
    void SetTcpHostAddr(const QString& tmpHost);
    void ResetTcpWorkingHostAndPorts();
    void OverrideTcpUseIpPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                              bool newTcpUseIpPort, bool tmpOverridingPort);
    void OverrideTcpUseOipPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                               bool newTcpUseOipPort, bool tmpOverridingPort);
    void RestoreTcpUseIpPort();
    void RestoreTcpUseOipPort();
    bool RegisterForTcpData(CommObserver* Frm, RegisterOptions options = {});
    bool RegisterForTcpConnect(CommObserver* Frm, RegisterOptions options = {});
    bool DeRegisterForTcpData(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    bool DeRegisterForTcpConnect(CommObserver* Frm,
                                 OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    void DeRegisterForAllTcp(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    // tmpLen < 0: the whole text. Returns the bytes the socket took: 0 also while the peer leaves so much
    // unread that the socket refuses more (observers hear of that through TcpSendRefused).
    qint32 SendStrTcp(const QByteArray& tmpStr, qint32 tmpLen = -1);
    bool GetTcpSendRefused() const { return tcpSendRefused; }
    qint32 SendBufTcp(const ByteValueArray& buffer, qint32 length);

    // UDP: one datagram socket, also the logical port's transport when chosen.
    void InitUdpCtrl(PortSocket* newUdpCtrl);
    void SetupUdpConnection();
    bool OpenUdp(const QString& tmpRemoteHost, qint32 tmpRemotePort, qint32 tmpLocalPort);
    void CloseUdp();
    bool GetUdpOpened() const;
    QString GetUdpLocalName() const;
    QString GetUdpLocalAddr() const;
    qint32 GetUdpLocalPort() const;
    QString GetUdpPeerName() const;
    QString GetUdpPeerAddr() const;
    qint32 GetUdpPeerPort() const;
    QString GetUdpHostName() const;
    QString GetUdpHostAddr() const;
    qint32 GetUdpRemotePort() const;
    QString GetWorkingUdpRemoteHost() const { return workingUdpRemoteHost; }
    qint32 GetWorkingUdpRemotePort() const { return workingUdpRemotePort; }
    qint32 GetWorkingUdpLocalPort() const { return workingUdpLocalPort; }
    void SetUdpLocalPort(qint32 tmpPort);
    void SetUdpRemotePort(qint32 tmpPort);
    void SetUdpHostName(const QString& tmpHost);
    void SetUdpHostAddr(const QString& tmpHost);
    void ResetUdpWorkingHostAndPorts();
    void OverrideUdpUseIpPort(const QString& newRemoteHost, qint32 newRemotePort, qint32 newLocalPort,
                              bool newUdpUseIpPort, bool tmpOverridingPort);
    void RestoreUdpUseIpPort();
    bool RegisterForUdpData(CommObserver* Frm, RegisterOptions options = {});
    bool DeRegisterForUdpData(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    void DeRegisterForAllUdp(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    // Returns the bytes the socket took; nothing goes out while the socket is closed.
    qint32 SendStrUdp(const QByteArray& tmpStr, qint32 tmpLen = -1);
    qint32 SendBufUdp(const ByteValueArray& buffer, qint32 length);

    // ICMP: whole ICMP messages out, whole IP datagrams (header included) in; only for registered windows.
    void InitIcmpCtrl(PortSocket* newIcmpCtrl);
    void SetupIcmpConnection();
    bool OpenIcmp(bool useWorking = false);
    void CloseIcmp();
    bool GetIcmpOpened() const;
    QString GetIcmpLocalName() const;
    QString GetIcmpLocalAddr() const;
    qint32 GetIcmpLocalPort() const;
    QString GetIcmpPeerName() const;
    QString GetIcmpPeerAddr() const;
    qint32 GetIcmpPeerPort() const;
    QString GetIcmpHostName() const;
    QString GetIcmpHostAddr() const;
    qint32 GetIcmpRemotePort() const;
    QString GetWorkingIcmpRemoteHost() const { return workingIcmpRemoteHost; }
    void SetIcmpLocalPort(qint32 tmpPort);
    void SetIcmpRemotePort(qint32 tmpPort);
    void SetIcmpHostName(const QString& tmpHost);
    void SetIcmpHostAddr(const QString& tmpHost);
    bool RegisterForIcmpData(CommObserver* Frm, RegisterOptions options = {});
    bool DeRegisterForIcmpData(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    void DeRegisterForAllIcmp(CommObserver* Frm, OnLastDeregister lastLeaves = OnLastDeregister::Disconnect);
    qint32 SendStrIcmp(const QByteArray& tmpStr, qint32 tmpLen = -1);
    // How long ago the datagram being delivered reached the program (nanoseconds, -1 when not known).
    qint64 GetIcmpDataAgeNs() const;
    qint32 SendBufIcmp(const ByteValueArray& buffer, qint32 length);

    // --- Transmit path, line signals and the port timer (classCommTransmit.cpp) -------------------------
    static constexpr int PortTimerMs = 50;

    // Sends text with a transmit mode; returns the count handed to the transport.
    qint32 SendString(const QByteArray& text, qint32 tmpTxMode);
    void SendBreak(bool action);
    void SetRtsSignal(bool tmpFlag);
    void SetDtrSignal(bool tmpFlag);
    void ToggleRtsSignal(float tmpDelay = 0);
    void ToggleDtrSignal(float tmpDelay = 0);
    qint16 GetTxTimeInTicks(qint16 len) const;
    void ProcessTxComplete();
    // One tick of the 50 ms port timer; a bound timer calls it, tests may call it directly.
    void PortTimerTick();
    // What the serial device reports.
    void OnSerialEvent(SerialDevice::Event event);
    QByteArray GetTxQueue() const { return txQueue; }

    // --- What the port runs on (classCommDevice.cpp) ----------------------------------------------------
    // "Primary" for port id 0, else "Secondary".
    QString LogicalPortName() const;
    // The transport and its settings in a few words: "TCP 10.0.0.5:23", "OIP 10.0.0.5:6666",
    // "UDP 10.0.0.5:23", "Com1 /dev/ttyUSB0 9600 8N1"; the working values while open, else the configured.
    QString DescribeTransport() const;

signals:
    // The port opened or closed (also when its device was lost), or its settings changed: what
    // DescribeTransport says may have changed.
    void TransportChanged();
    // New configured settings were applied (the settings dialog's OK).
    void SettingsApplied();

private:
    enum class Transport
    {
        Serial,
        Tcp,
        Udp
    };
    Transport WorkingTransport() const;
    bool Register(CommEvent kind, CommObserver* Frm, RegisterOptions options);
    bool DeRegister(CommEvent kind, CommObserver* Frm);
    void ResetState();
    static void AddSaturating(double& counter, double count);

    // Serial branch of opening and closing, and the overrides' device work.
    bool OpenSerial();
    void CloseSerial();
    bool ApplySerialSettings(qint32 newBaud, qint16 newDataBits, qint16 newStopBits, const QString& newParity,
                             const QString& failureText);
    bool ApplyTxMode(qint32 mode, const QString& failureText);
    QString SettingsText(qint32 baud, qint16 bits, qint16 stops, const QString& parity) const;
    void ReadLineStates();
    void RecomputeThroughput();
    void ReportFailure(const QString& text);
    // The open failure box: which logical port and device, why, and where to change it.
    void ReportOpenFailure(const QString& reason);
    // "Primary port, Com1 = /dev/ttyUSB0".
    QString PortAndDeviceLine() const;
    // The device went away while open: closed without touching its lines, and said once.
    void HandleDeviceLost();
    // A handshaking mode on a line without modem signals: clear-to-send never comes.
    bool HandshakeWithoutLines() const;

    // Receive processing.
    template <typename Decoder, typename Deliver>
    void RunDecoder(Decoder& decoder, const QByteArray& chunk, Deliver&& deliver);

    // Transmit path.
    static bool IsKeyedMode(qint32 mode);
    // An open port on a serial line: the only kind whose modem lines can be set.
    bool SerialLinesUsable() const;
    double TailDelaySeconds() const;
    bool CarrierBusy() const;
    qint32 RawSend(const QByteArray& text);
    qint32 KeyedSend(const QByteArray& text);
    bool FlushQueue();
    void ReadReceivedData();
    void ReportTransmitFailure(const QString& text);
    void DropRtsAfterTail();
    void TimerLineChanges();
    void TimerCarrierWait();
    void TimerCtsWait();
    void TimerCtsHold();
    void DeliverLine(CommEvent kind, bool state);
    qint32 SendOpcodeFrame(ByteValueArray& src, int plainLength, int rs485Length, qint32 tmpTxMode,
                           qint32 dstAddr);
    void ApplyDmpBaud();
    void BuildDmpBaudList();

    // Network branches of opening, closing and sending.
    qint32 SendNetwork(const QByteArray& text);
    bool OpenNetwork(bool doIpPreparation);
    void CloseNetwork();
    void PrepareOipConnection();

    // Each socket reports to its own relay, which hands the event to that transport's handler.
    class TcpEvents final : public PortSocketListener
    {
    public:
        explicit TcpEvents(classComm& port) : port(port) {}
        void OnSocketConnected() override;
        void OnSocketDisconnected() override;
        void OnSocketDataArrival() override;
        void OnSocketReadyToSend() override;
        void OnSocketError(int code, const QString& description) override;

    private:
        classComm& port;
    };
    class UdpEvents final : public PortSocketListener
    {
    public:
        explicit UdpEvents(classComm& port) : port(port) {}
        void OnSocketConnected() override {}
        void OnSocketDisconnected() override;
        void OnSocketDataArrival() override;
        void OnSocketReadyToSend() override {}
        void OnSocketError(int code, const QString& description) override;

    private:
        classComm& port;
    };
    class IcmpEvents final : public PortSocketListener
    {
    public:
        explicit IcmpEvents(classComm& port) : port(port) {}
        void OnSocketConnected() override {}
        void OnSocketDisconnected() override;
        void OnSocketDataArrival() override;
        void OnSocketReadyToSend() override {}
        void OnSocketError(int code, const QString& description) override;

    private:
        classComm& port;
    };

    // Shared by the transports: the socket dialog (or its step done directly), the sockets' view of port
    // numbers, the texts of a failed socket set-up.
    void ShowSocketDialog(int protocol, bool blocking, bool makingConnection, const QString& host,
                          qint32 remotePort);
    void AwaitTcpConnection();
    void EndTcpConnectWait();
    bool SameTcpSettings(const QString& host, qint32 remotePort, qint32 localPort) const;
    void CloseTcpSocket();
    void SetTcpSendRefused(bool refused);
    void ShowUnableToConnect();
    void ShowSocketEventError(int code, const QString& description);
    void ShowRelistenFailure(const QString& description);
    static quint16 ToSocketPort(qint32 port);
    static QByteArray BufferText(const ByteValueArray& buffer, qint32 length);
    static QByteArray LeftOf(const QByteArray& text, qint32 length);
    void UnbindSockets();
    bool RegisterTcp(CommEvent kind, CommObserver* Frm, RegisterOptions options);
    bool DeRegisterTcp(CommEvent kind, CommObserver* Frm, OnLastDeregister lastLeaves);
    void OverrideTcpChoice(bool& workingFlag, bool& overridingFlag, const QString& newRemoteHost,
                           qint32 newRemotePort, qint32 newLocalPort, bool newFlag, bool tmpOverridingPort);
    void RestoreTcpChoice(bool savedFlag, bool& workingFlag, bool& overridingFlag, qint32 restoredRemotePort);

    Prompter& prompter;
    bool fullFeatureMode = true;
    ObserverRegistry observers;

    // Identity and bindings.
    qint16 portId = 0;
    qint16 opcodeOffset = 0;
    SerialDevice* serialDevice = nullptr;
    QTimer* portTimer = nullptr;

    // Configured settings. A port object never bound to a serial device has no serial defaults.
    PortSettings configured;

    // The working transport choice, host and ports.
    bool workingUseTcpIpPort = false;
    bool workingUseOipPort = false;
    bool workingUseUdpIpPort = false;
    QString workingTcpRemoteHost = QStringLiteral("127.0.0.1");
    qint32 workingTcpRemotePort = 23;
    qint32 workingTcpLocalPort = 23;
    QString workingUdpRemoteHost = QStringLiteral("127.0.0.1");
    qint32 workingUdpRemotePort = 23;
    qint32 workingUdpLocalPort = 23;
    bool tcpListening = false;
    bool tcpConnected = false;
    bool tcpWasConnected = false;
    bool tcpOverridingPort = false;
    bool tcpSendRefused = false; // the peer stopped taking data; cleared when it took everything
    bool oipOverridingPort = false;
    bool udpOverridingPort = false;
    bool udpOpened = false;
    QString savedIcmpRemoteHost = QStringLiteral("127.0.0.1");
    qint32 savedIcmpRemotePort = 0;
    qint32 savedIcmpLocalPort = 0;
    QString workingIcmpRemoteHost = QStringLiteral("127.0.0.1");
    qint32 workingIcmpRemotePort = 0;
    qint32 workingIcmpLocalPort = 0;
    bool icmpOpened = false;

    // Sockets, the dialog shown while one is set up, and the wait for an outgoing connection.
    PortSocket* tcpSocket = nullptr;
    PortSocket* udpSocket = nullptr;
    PortSocket* icmpSocket = nullptr;
    SocketDialog* socketDialog = nullptr;
    TcpEvents tcpEvents{*this};
    UdpEvents udpEvents{*this};
    IcmpEvents icmpEvents{*this};
    bool tcpConnectPending = false; // a connect was started and neither its connect nor an error came yet
    QEventLoop* tcpConnectWait = nullptr;

    // Applied serial state.
    qint32 workingBaudRate = 0;
    qint16 workingDataBits = 0;
    qint16 workingStopBits = 0;
    QString workingParity;
    qint32 workingTxMode = 0;
    bool workingIgnoreDcd = false;
    bool forceOpenActive = false;
    qint32 forcedTxMode = 1;
    qint32 forcedBaudRate = 9600;
    qint16 forcedDataBits = 8;
    qint16 forcedStopBits = 1;
    QString forcedParity = QStringLiteral("n");
    bool portOpen = false;
    bool rtsState = false;
    bool dtrState = false;
    bool dcdState = false;
    bool dsrState = false;
    bool ctsState = false;
    double bytesPerSecond = 0;
    qint32 maxBytes2Tx = 0;
    bool extendedLengthMode = false;
    bool simulatedDmpProtocol = false;
    qint16 simulatedDmpFunction = 0;

    // Decoders, one set per port; their rings are this port's message tables.
    SyncEscDecoder syncEscDecoder{SyncEscDecoder::Form::Plain};
    SyncEscDecoder rs485Decoder{SyncEscDecoder::Form::Rs485};
    DmpDecoder dmpDecoder;
    CrLfDecoder crLfDecoder;
    SRecordDecoder sRecordDecoder;
    std::array<qint32, 3> dmpBaudList{};
    int dmpBaudIndex = 0;

    // Transmit state.
    QByteArray txQueue;
    qint32 queuedTxMode = 0;
    qint32 dcdWaitTicks = 0;
    qint32 ctsWaitTicks = 0;
    qint32 ctsHoldTicks = 0;
    qint16 rxPollTicks = 0;
    QElapsedTimer sinceStart; // monotonic: receive gaps must not jump at midnight
    qint64 lastRxTimeMs = -1;
    bool txCompletePending = false;

    // Statistics, each saturating at CounterLimit.
    double txByteCount = 0;
    double rxByteCount = 0;
    double framingErrorCount = 0;
    double dribbleByteCount = 0;
};
