/*
 * Drives one communication port that runs over a serial line, a TCP socket or a UDP socket, chosen
 * by WorkingTransport from the working use flags. Observers register for event kinds, and
 * registering opens the port on demand. Removing the last data observer closes it again, unless a
 * forced open is active. A serial open applies a fixed setting string, opens the device, then
 * applies the working settings (forced values or configured ones), lowers RTS and DTR, and finally
 * sets the handshaking through the tx mode. Override calls change only the working values, and
 * Restore calls return them to the configured ones; statistics and line states read as zero or
 * false while the port is closed.
 */
#include "comm/classComm.h"

#include "comm/SerialFormulas.h"
#include "comm/SocketDialog.h"
#include "platform/Prompter.h"
#include "platform/SerialDevice.h"

#include "core/VersionInfo.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {
const QString ComPortErrorTitle = QStringLiteral("Com Port Error");
const QString CrLf = QStringLiteral("\r\n");
const QString SocketErrorTitle = QStringLiteral("Socket Error");
} // namespace

// ResetState runs last, so the forced settings start at mode 1, 9600 baud, 8 data bits, 1 stop bit
// and no parity.
classComm::classComm(Prompter& prompter, QObject* parent) : QObject(parent), prompter(prompter)
{
    // An observer that disappears without deregistering must not keep the port open.
    observers.SetObserverGoneHandler([this] {
        // AnyCommFormRegistered is not a pure query: with a forced open active it re-applies the
        // forced settings before answering true.
        if (!AnyCommFormRegistered())
            CloseCommPort();
    });
    sinceStart.start();
    ResetState();
}

// The gone handler is dropped first so it cannot run while the observers are cleared during
// teardown; the device and timer are only detached here, not closed or deleted.
classComm::~classComm()
{
    observers.SetObserverGoneHandler(nullptr);
    ResetState();
    UnbindSockets();
    // The device's handler lambda captures this, so it is replaced with nullptr before the object
    // goes away.
    if (serialDevice)
        serialDevice->SetEventHandler(nullptr);
    if (portTimer)
        disconnect(portTimer, nullptr, this, nullptr);
    serialDevice = nullptr;
    portTimer = nullptr;
}

// Clears the queue, all tick counters, the observers and the statistics, and returns the forced
// settings to their defaults; forceOpenActive ends up false.
void classComm::ResetState()
{
    txQueue.clear();
    dcdWaitTicks = ctsWaitTicks = ctsHoldTicks = 0;
    rxPollTicks = 0;
    txCompletePending = false;
    observers.Clear();
    txByteCount = rxByteCount = framingErrorCount = dribbleByteCount = 0;
    // CloseCommPort returns early on a closed serial port, so it is called while portOpen still
    // says open; portOpen is then set false in any case.
    if (portOpen)
        CloseCommPort();
    portOpen = false;
    forceOpenActive = false;
    forcedTxMode = 1;
    forcedBaudRate = 9600;
    forcedDataBits = 8;
    forcedStopBits = 1;
    forcedParity = QStringLiteral("n");
}

void classComm::InitCommCtrl(SerialDevice* newCommCtrl, qint16 tmpID, qint16 tmpPortNumber,
                             QTimer* newTimerCtrl)
{
    // A previous timer is disconnected only when a different one is bound; UniqueConnection keeps
    // a rebound same timer from firing PortTimerTick twice per timeout.
    if (portTimer && portTimer != newTimerCtrl)
        disconnect(portTimer, nullptr, this, nullptr);
    portTimer = newTimerCtrl;
    if (portTimer) {
        portTimer->setInterval(PortTimerMs);
        connect(portTimer, &QTimer::timeout, this, &classComm::PortTimerTick, Qt::UniqueConnection);
        portTimer->start();
    }
    if (serialDevice && serialDevice != newCommCtrl)
        serialDevice->SetEventHandler(nullptr);
    serialDevice = newCommCtrl;
    if (serialDevice) {
        serialDevice->SetEventHandler([this](SerialDevice::Event event) { OnSerialEvent(event); });
        serialDevice->SetBufferSizes(DeviceBufferBytes, DeviceBufferBytes);
        // The port is left closed after binding; it opens later through OpenCommPort, for example
        // when an observer registers.
        if (serialDevice->IsOpen())
            serialDevice->Close();
    }
    portOpen = false;
    portId = tmpID;
    // A nonzero port ID gives an opcode offset of 32, ID 0 gives none.
    opcodeOffset = tmpID != 0 ? 32 : 0;
    // Binding a serial line brings the serial defaults; the network settings stay as they are.
    PortSettings serial = PortSettings::SerialDefaults(tmpPortNumber);
    serial.tcp = configured.tcp;
    serial.udp = configured.udp;
    serial.useTcpIpPort = configured.useTcpIpPort;
    serial.useOipPort = configured.useOipPort;
    serial.useUdpIpPort = configured.useUdpIpPort;
    configured = serial;
    ClearCommStats();
}

// TCP wins when both a TCP flag and the UDP flag are set; the OIP flag also means TCP.
classComm::Transport classComm::WorkingTransport() const
{
    if (workingUseTcpIpPort || workingUseOipPort)
        return Transport::Tcp;
    if (workingUseUdpIpPort)
        return Transport::Udp;
    return Transport::Serial;
}

// --- Opening and closing ---------------------------------------------------------------------------------

bool classComm::OpenCommPort(bool doIpPreparation)
{
    // Opening a network transport may run a nested event loop (see AwaitTcpConnection) in which
    // this object can be deleted, so the signal is sent only if it still exists.
    const QPointer<classComm> self(this);
    const bool result = WorkingTransport() != Transport::Serial ? OpenNetwork(doIpPreparation) : OpenSerial();
    if (self)
        emit TransportChanged();
    return result;
}

bool classComm::OpenSerial()
{
    bool ok = serialDevice != nullptr;
    QString failure = ok ? QString() : QStringLiteral("No serial device is attached to this port.");
    if (ok) {
        serialDevice->ClearError();
        // A fixed 9600,n,8,1 is set before the device is opened; the real working settings follow
        // once it is open.
        ok = serialDevice->SetSettings(QStringLiteral("9600,n,8,1"));
        if (ok && !serialDevice->IsOpen()) {
            serialDevice->SetPortNumber(configured.commPortNumber);
            ok = serialDevice->Open();
        }
    }
    // The statistics restart on every open attempt, whether or not it succeeds.
    txByteCount = rxByteCount = framingErrorCount = dribbleByteCount = 0;
    if (ok) {
        workingBaudRate = forceOpenActive ? forcedBaudRate : configured.baudRate;
        workingDataBits = forceOpenActive ? forcedDataBits : configured.dataBits;
        workingStopBits = forceOpenActive ? forcedStopBits : configured.stopBits;
        workingParity = forceOpenActive ? forcedParity : configured.parityStr;
        workingTxMode = forceOpenActive ? forcedTxMode : configured.txModeValue;
        // This overwrites ok, but it is true at this point anyway; the line calls that follow are
        // skipped once one of them fails.
        ok = serialDevice->SetSettings(
            SettingsText(workingBaudRate, workingDataBits, workingStopBits, workingParity));
        ok = ok && serialDevice->SetRts(false) && serialDevice->SetDtr(false) &&
             serialDevice->SetHandshaking(SerialDevice::Handshaking::None);
        // The line states are read back from the device rather than taken from what was requested.
        rtsState = serialDevice->Rts();
        dtrState = serialDevice->Dtr();
        RecomputeThroughput();
    }
    // With a device present, ReportOpenFailure gets the device's error text; without one, the
    // message is built here from the port number and the fixed failure text.
    if (!ok) {
        if (serialDevice) {
            failure = serialDevice->LastErrorDescription();
            serialDevice->ClearError();
            ReportOpenFailure(failure);
        } else {
            prompter.ShowExclamation(ComPortErrorTitle, QStringLiteral("Could Not Open Com Port ") +
                                                            QString::number(configured.commPortNumber) +
                                                            CrLf + failure);
        }
        // A device left open by a later failed step is closed, so a failed open never leaves it
        // half set up.
        if (serialDevice && serialDevice->IsOpen())
            serialDevice->Close();
        portOpen = false;
        return portOpen;
    }
    portOpen = true;
    // portOpen is already true here, and the result of ApplyTxMode does not change it.
    ApplyTxMode(workingTxMode, QStringLiteral("Could Not Open Com Port "));
    ReadLineStates();
    RecomputeThroughput();
    return portOpen;
}

void classComm::CloseCommPort()
{
    // The network branch runs whether or not portOpen is set; only the serial branch returns early
    // on a closed port.
    if (WorkingTransport() != Transport::Serial) {
        CloseNetwork();
        emit TransportChanged();
        return;
    }
    if (!portOpen)
        return;
    bool ok = serialDevice != nullptr;
    if (ok) {
        serialDevice->ClearError();
        ok = serialDevice->SetRts(false) && serialDevice->SetDtr(false) &&
             serialDevice->SetHandshaking(SerialDevice::Handshaking::None);
        rtsState = serialDevice->Rts();
        dtrState = serialDevice->Dtr();
        if (serialDevice->IsOpen())
            ok = serialDevice->Close() && ok;
    }
    portOpen = false;
    emit TransportChanged();
    if (!ok)
        ReportFailure(QStringLiteral("Could Not Close Com Port "));
}

void classComm::ResetPort()
{
    // Only an open port is cycled, and it reopens with IP preparation.
    if (!portOpen)
        return;
    CloseCommPort();
    OpenCommPort(true);
}

void classComm::ForceCommPortOpen(qint32 tmpTxModeVal, qint32 tmpBaudRate, qint16 tmpDataBits,
                                  qint16 tmpStopBits, const QString& tmpParityStr)
{
    forceOpenActive = true;
    forcedTxMode = tmpTxModeVal;
    forcedBaudRate = tmpBaudRate;
    forcedDataBits = tmpDataBits;
    forcedStopBits = tmpStopBits;
    // Only the first letter of the parity is kept, lowercased: "Even" becomes "e".
    forcedParity = tmpParityStr.left(1).toLower();
    // On a port that is already open the forced values are stored but not applied here;
    // AnyCommFormRegistered applies them later.
    if (!portOpen)
        OpenCommPort(true);
}

// --- Overrides ---------------------------------------------------------------------------------------------

void classComm::OverrideSettings(qint32 newBaudRate, bool tmpExtendedLengthMode, qint16 newDataBits,
                                 qint16 newStopBits, const QString& newParityStr)
{
    // Device settings change only on an open serial port; the frame length mode is stored on every
    // call.
    if (portOpen && WorkingTransport() == Transport::Serial)
        ApplySerialSettings(newBaudRate, newDataBits, newStopBits, newParityStr.left(1).toLower(),
                            QStringLiteral("Could Not Set Baud Rate For Com Port "));
    extendedLengthMode = tmpExtendedLengthMode;
}

void classComm::RestoreSettings(bool tmpExtendedLengthMode)
{
    // The use flags are restored first, so the transport check below sees the configured
    // transport.
    RestoreTcpUseIpPort();
    RestoreTcpUseOipPort();
    RestoreUdpUseIpPort();
    if (portOpen && WorkingTransport() == Transport::Serial)
        ApplySerialSettings(configured.baudRate, configured.dataBits, configured.stopBits,
                            configured.parityStr,
                            QStringLiteral("Could Not Restore Baud Rate For Com Port "));
    extendedLengthMode = tmpExtendedLengthMode;
}

bool classComm::ApplySerialSettings(qint32 newBaud, qint16 newDataBits, qint16 newStopBits,
                                    const QString& newParity, const QString& failureText)
{
    // When all four values match the working ones, the device is not touched and the call counts
    // as a success.
    if (newBaud == workingBaudRate && newDataBits == workingDataBits && newStopBits == workingStopBits &&
        newParity == workingParity)
        return true;
    // The working values take the requested ones before the device call, so they hold them even
    // when the device rejects them.
    workingBaudRate = newBaud;
    workingDataBits = newDataBits;
    workingStopBits = newStopBits;
    workingParity = newParity;
    bool ok = serialDevice != nullptr;
    if (ok) {
        serialDevice->ClearError();
        ok = serialDevice->SetSettings(SettingsText(newBaud, newDataBits, newStopBits, newParity));
    }
    RecomputeThroughput();
    if (!ok)
        ReportFailure(failureText);
    return ok;
}

void classComm::OverrideHandshaking(qint32 newTxMode, bool tmpSimulatedDmpProtocol,
                                    qint16 tmpSimulatedDmpFunction)
{
    // Nothing is sent to the device unless the mode actually changes on an open serial port; the
    // simulation flags are stored on every call.
    if (portOpen && WorkingTransport() == Transport::Serial && workingTxMode != newTxMode) {
        workingTxMode = newTxMode;
        ApplyTxMode(newTxMode, QStringLiteral("Could Not Override Handshaking For Com Port "));
    }
    simulatedDmpProtocol = tmpSimulatedDmpProtocol;
    simulatedDmpFunction = tmpSimulatedDmpFunction;
}

void classComm::RestoreHandshaking()
{
    // On a network transport only the working mode is reset, as there are no lines to set.
    if (WorkingTransport() != Transport::Serial) {
        workingTxMode = configured.txModeValue;
        return;
    }
    if (portOpen && workingTxMode != configured.txModeValue) {
        workingTxMode = configured.txModeValue;
        ApplyTxMode(configured.txModeValue, QStringLiteral("Could Not Restore Handshaking For Com Port "));
    }
}

bool classComm::ApplyTxMode(qint32 mode, const QString& failureText)
{
    // Each mode sets the handshaking, the RTS and DTR lines and whether the carrier must be free before
    // sending. Lines marked configured follow the port's DTR and carrier settings.
    using Hs = SerialDevice::Handshaking;
    Hs handshaking = Hs::None;
    bool rts = false;
    bool dtr = configured.dtrEnabled;
    bool ignoreCarrier = configured.ignoreDcd;
    // For example, mode 11 gives RTS/CTS handshaking with RTS and DTR raised and the carrier
    // ignored; modes 0 to 3 keep RTS low, DTR as configured and the configured carrier rule;
    // unknown modes lower DTR and require the carrier.
    switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
        break;
    case 4:
    case 5:
        handshaking = Hs::RtsCts;
        rts = true;
        break;
    case 6:
        rts = true;
        dtr = true;
        ignoreCarrier = true;
        break;
    case 7:
    case 9:
        dtr = true;
        ignoreCarrier = true;
        break;
    case 8:
    case 10:
        rts = true;
        ignoreCarrier = true;
        break;
    case 11:
        handshaking = Hs::RtsCts;
        rts = true;
        dtr = true;
        ignoreCarrier = true;
        break;
    case 12:
        handshaking = Hs::RtsCts;
        rts = true;
        ignoreCarrier = true;
        break;
    default:
        dtr = false;
        ignoreCarrier = false;
        break;
    }
    // The carrier rule is kept even when no device is bound and the call fails.
    workingIgnoreDcd = ignoreCarrier;
    if (!serialDevice) {
        ReportFailure(failureText);
        return false;
    }
    serialDevice->ClearError();
    const bool ok =
        serialDevice->SetRts(rts) && serialDevice->SetDtr(dtr) && serialDevice->SetHandshaking(handshaking);
    rtsState = serialDevice->Rts();
    dtrState = serialDevice->Dtr();
    if (!ok)
        ReportFailure(failureText);
    return ok;
}

QString classComm::SettingsText(qint32 baud, qint16 bits, qint16 stops, const QString& parity) const
{
    // The order is baud, parity, data bits, stop bits: 19200, "e", 7, 1 gives "19200,e,7,1", and
    // an empty parity becomes "n".
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(parity.isEmpty() ? QStringLiteral("n") : parity)
        .arg(bits)
        .arg(stops);
}

void classComm::ReadLineStates()
{
    if (!serialDevice)
        return;
    // Cached line states; the Get functions report them only while a serial port is open.
    ctsState = serialDevice->Cts();
    dcdState = serialDevice->CarrierDetect();
    dsrState = serialDevice->Dsr();
}

void classComm::RecomputeThroughput()
{
    bytesPerSecond = GetBytesPerSecond();
    // Without a device, DeviceBufferBytes stands in for the device's output buffer size.
    maxBytes2Tx =
        MaxBytes2TxStep(bytesPerSecond, serialDevice ? serialDevice->OutputBufferSize() : DeviceBufferBytes);
}

void classComm::ReportFailure(const QString& text)
{
    QString description;
    if (serialDevice) {
        description = serialDevice->LastErrorDescription();
        serialDevice->ClearError();
    } else {
        description = QStringLiteral("No serial device is attached to this port.");
    }
    // The message is the caller's text, the port number, a CR LF line break and the device's error
    // description.
    prompter.ShowExclamation(ComPortErrorTitle,
                             text + QString::number(configured.commPortNumber) + CrLf + description);
}

// --- Line states and statistics ----------------------------------------------------------------------------

bool classComm::GetDCD() const
{
    return portOpen && WorkingTransport() == Transport::Serial && dcdState;
}
bool classComm::GetCTS() const
{
    return portOpen && WorkingTransport() == Transport::Serial && ctsState;
}
bool classComm::GetDSR() const
{
    return portOpen && WorkingTransport() == Transport::Serial && dsrState;
}
bool classComm::GetRTS() const
{
    return portOpen && WorkingTransport() == Transport::Serial && rtsState;
}
bool classComm::GetDTR() const
{
    return portOpen && WorkingTransport() == Transport::Serial && dtrState;
}

double classComm::GetTxBytes() const
{
    // A closed port reads zero, but the counts themselves are kept until the next open or
    // ClearCommStats.
    return portOpen ? txByteCount : 0;
}
double classComm::GetRxBytes() const
{
    return portOpen ? rxByteCount : 0;
}
double classComm::GetFramingErrors() const
{
    return portOpen ? framingErrorCount : 0;
}
double classComm::GetDribbleBytes() const
{
    return portOpen ? dribbleByteCount : 0;
}

bool classComm::ClearCommStats()
{
    txByteCount = rxByteCount = framingErrorCount = dribbleByteCount = 0;
    // The counters are always cleared; the return value only reports whether the port is open.
    return portOpen;
}

void classComm::AddSaturating(double& counter, double count)
{
    const double sum = counter + count;
    // The result is capped at CounterLimit: adding 10 to a counter already 5 below the cap leaves
    // it at the cap.
    counter = sum > CounterLimit ? CounterLimit : sum;
}

double classComm::GetBytesPerSecond() const
{
    // An open port uses its working settings, a closed one the configured settings.
    if (portOpen)
        return BytesPerSecond(workingBaudRate, workingDataBits, workingStopBits, workingParity);
    return BytesPerSecond(configured.baudRate, configured.dataBits, configured.stopBits,
                          configured.parityStr);
}

qint32 classComm::GetMaxBytes2Tx() const
{
    // Computed fresh on each call through MaxBytesInTenSeconds, not read from the cached
    // maxBytes2Tx.
    return MaxBytesInTenSeconds(GetBytesPerSecond(),
                                serialDevice ? serialDevice->OutputBufferSize() : DeviceBufferBytes);
}

// --- Network branches --------------------------------------------------------------------------------------

qint32 classComm::SendNetwork(const QByteArray& text)
{
    if (WorkingTransport() == Transport::Tcp) {
        // A completion is marked as pending only when some observer listens for TxComplete.
        if (!observers.IsEmpty(CommEvent::TxComplete))
            txCompletePending = true;
        SendStrTcp(text);
    } else {
        // The UDP sender itself counts nothing; as the port's transport its bytes are the port's.
        const qint32 sent = SendStrUdp(text);
        if (sent > 0)
            CountTxBytes(sent);
    }
    // The full text size is returned whichever transport ran, even when UDP reported fewer bytes
    // sent.
    return static_cast<qint32>(text.size());
}

bool classComm::OpenNetwork(bool doIpPreparation)
{
    // OIP preparation happens only on request, and before the connect, so the connect uses the OIP
    // host and port.
    if (doIpPreparation && workingUseOipPort)
        PrepareOipConnection();
    if (WorkingTransport() == Transport::Tcp) {
        ConnectTcp(workingTcpRemoteHost, workingTcpRemotePort, workingTcpLocalPort, true, false);
        portOpen = GetTcpConnected();
    } else {
        OpenUdp(workingUdpRemoteHost, workingUdpRemotePort, workingUdpLocalPort);
        portOpen = GetUdpOpened();
    }
    // The attempt was made; whether it worked is portOpen.
    return true;
}

void classComm::CloseNetwork()
{
    if (WorkingTransport() == Transport::Tcp) {
        DisconnectTcp();
        // portOpen follows the socket state after the disconnect rather than being set to false.
        portOpen = GetTcpConnected();
    } else {
        CloseUdp();
        portOpen = GetUdpOpened();
    }
}

void classComm::PrepareOipConnection()
{
    // When host, OIP remote port and local port already match, the socket is left as it is.
    if (workingTcpRemoteHost == configured.tcp.remoteHost && workingTcpRemotePort == OipRemotePort &&
        workingTcpLocalPort == configured.tcp.localPort)
        return;
    workingTcpRemoteHost = configured.tcp.remoteHost;
    workingTcpRemotePort = OipRemotePort;
    // Changing the target closes the socket and clears both TCP flags, so the next connect starts
    // fresh.
    CloseTcpSocket();
    tcpListening = false;
    tcpConnected = false;
}

// --- What the transports share -----------------------------------------------------------------------------

void classComm::ShowSocketDialog(int protocol, bool blocking, bool makingConnection, const QString& host,
                                 qint32 remotePort)
{
    SocketDialogRequest request;
    request.protocol = protocol;
    request.blocking = blocking;
    request.makingConnection = makingConnection;
    request.portNumber = portId;
    request.message = QStringLiteral("Connecting to Host (Remote)") + CrLf + QStringLiteral("Address: ") +
                      host + CrLf + QStringLiteral("Port: ") + QString::number(remotePort);
    // With a dialog bound, the dialog runs the connection step itself and nothing below runs.
    if (socketDialog) {
        socketDialog->Run(*this, request);
        return;
    }
    // No window to show: do its step here. A connection is awaited as the dialog would, or the caller
    // would always find it still on its way.
    switch (protocol) {
    case SocketDialogRequest::Tcp:
        if (makingConnection) {
            MakeTcpConnection(false);
            AwaitTcpConnection();
        } else {
            SetupTcpConnection(false);
        }
        break;
    case SocketDialogRequest::Udp:
        SetupUdpConnection();
        break;
    default:
        SetupIcmpConnection();
        break;
    }
}

void classComm::AwaitTcpConnection()
{
    // Returns at once when no connect is pending, and never nests a second wait inside the first.
    if (!tcpConnectPending || tcpConnectWait)
        return;
    const QPointer<classComm> self(this);
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The wait ends when ConnectWaitMs passes or when EndTcpConnectWait quits the loop, whichever
    // comes first.
    giveUp.start(ConnectWaitMs);
    tcpConnectWait = &loop;
    // As modal as the dialog: socket and timer events run, clicks elsewhere do not.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The object may have been deleted during the wait, so tcpConnectWait is cleared only if it
    // still exists.
    if (self)
        tcpConnectWait = nullptr;
}

void classComm::EndTcpConnectWait()
{
    // Clearing the pending flag first keeps a wait that starts afterwards from running at all.
    tcpConnectPending = false;
    if (tcpConnectWait)
        tcpConnectWait->quit();
}

void classComm::ShowUnableToConnect()
{
    prompter.MessageBox(SocketErrorTitle, QStringLiteral("Unable to Connect to the Remote Host!"),
                        Prompter::Icon::None, Prompter::Buttons::Ok);
}

void classComm::ShowSocketEventError(int code, const QString& description)
{
    prompter.ShowExclamation(QString::fromUtf8(VersionInfo::ProductName),
                             QString::number(code) + QStringLiteral(" - ") + description);
}

void classComm::ShowRelistenFailure(const QString& description)
{
    prompter.ShowExclamation(SocketErrorTitle,
                             QStringLiteral("Could Not Open Socket for Listening!") + CrLf + description);
}

quint16 classComm::ToSocketPort(qint32 port)
{
    // The socket holds 0 to 65535; anything else keeps its low 16 bits, as a 16-bit port field would.
    return static_cast<quint16>(port & 0xFFFF);
}

QByteArray classComm::BufferText(const ByteValueArray& buffer, qint32 length)
{
    // A negative length gives an empty array; each value keeps only its low 8 bits, so 0x1FF
    // becomes 0xFF.
    QByteArray text(std::max(length, 0), '\0');
    for (qint32 i = 0; i < length; ++i)
        text[i] = static_cast<char>(buffer.Get(i) & 0xFF);
    return text;
}

QByteArray classComm::LeftOf(const QByteArray& text, qint32 length)
{
    // A negative length means the whole text.
    return length < 0 ? text : text.left(length);
}

void classComm::UnbindSockets()
{
    // The connect wait is ended first, so no nested loop is still waiting on a socket that is
    // about to close.
    EndTcpConnectWait();
    for (PortSocket* socket : {tcpSocket, udpSocket, icmpSocket}) {
        if (socket) {
            // The listener is removed before closing, so nothing the close triggers reaches this
            // object.
            socket->SetListener(nullptr);
            socket->Close();
        }
    }
    tcpSocket = udpSocket = icmpSocket = nullptr;
}

// --- Registry ----------------------------------------------------------------------------------------------

bool classComm::Register(CommEvent kind, CommObserver* Frm, RegisterOptions options)
{
    // With closePortFirst set, the port is cycled, and reopened below, before the observer is
    // added.
    if (options.closePortFirst)
        CloseCommPort();
    if (!portOpen)
        OpenCommPort(true);
    // An observer is added only if the port is open; the result is whether any observer of this
    // kind exists, which can be true even when Frm itself was not added.
    if (portOpen)
        observers.Add(kind, Frm);
    return !observers.IsEmpty(kind);
}

bool classComm::DeRegister(CommEvent kind, CommObserver* Frm)
{
    const bool found = observers.Remove(kind, Frm);
    // The port closes when no data observer is left and no forced open is active.
    if (!AnyCommFormRegistered())
        CloseCommPort();
    return found;
}

bool classComm::AnyCommFormRegistered()
{
    // Only data observers keep the port open; with a forced open active, the forced settings are
    // re-applied and the port stays open even with no observers.
    if (observers.AnyDataObserver())
        return true;
    if (!forceOpenActive)
        return false;
    // Keep the forced settings in force; the current frame and simulation modes stay as they are.
    OverrideHandshaking(forcedTxMode, simulatedDmpProtocol, simulatedDmpFunction);
    OverrideSettings(forcedBaudRate, extendedLengthMode, forcedDataBits, forcedStopBits, forcedParity);
    return true;
}

void classComm::DeRegisterForAll(CommObserver* Frm)
{
    // Covers all twelve kinds, and each deregistration may close the port.
    DeRegisterForDecodedData(Frm);
    DeRegisterForDecodedDataRS485(Frm);
    DeRegisterForDmpData(Frm);
    DeRegisterForRawData(Frm);
    DeRegisterForTxComplete(Frm);
    DeRegisterForRxBreak(Frm);
    DeRegisterForSRecord(Frm);
    DeRegisterForRxCrLf(Frm);
    DeRegisterForCtsChange(Frm);
    DeRegisterForDcdChange(Frm);
    DeRegisterForDsrChange(Frm);
    DeRegisterForCtsTimeout(Frm);
}

// Builds a Register and DeRegister pair for one event kind.
#define OTF_REGISTRY_PAIR(Name, Kind)                                                                        \
    bool classComm::RegisterFor##Name(CommObserver* Frm, RegisterOptions options)                            \
    {                                                                                                        \
        return Register(CommEvent::Kind, Frm, options);                                                      \
    }                                                                                                        \
    bool classComm::DeRegisterFor##Name(CommObserver* Frm)                                                   \
    {                                                                                                        \
        return DeRegister(CommEvent::Kind, Frm);                                                             \
    }

// DmpData is written out by hand below because its registration builds the baud list first.
OTF_REGISTRY_PAIR(DecodedData, DecodedData)
OTF_REGISTRY_PAIR(DecodedDataRS485, DecodedDataRS485)
OTF_REGISTRY_PAIR(RawData, RawData)
OTF_REGISTRY_PAIR(TxComplete, TxComplete)
OTF_REGISTRY_PAIR(RxBreak, RxBreak)
OTF_REGISTRY_PAIR(SRecord, SRecord)
OTF_REGISTRY_PAIR(RxCrLf, RxCrLf)
OTF_REGISTRY_PAIR(CtsChange, CtsChange)
OTF_REGISTRY_PAIR(DcdChange, DcdChange)
OTF_REGISTRY_PAIR(DsrChange, DsrChange)
OTF_REGISTRY_PAIR(CtsTimeout, CtsTimeout)

#undef OTF_REGISTRY_PAIR

bool classComm::RegisterForDmpData(CommObserver* Frm, RegisterOptions options)
{
    // The baud list is built before Register, so it exists before the port may open.
    BuildDmpBaudList();
    return Register(CommEvent::DmpData, Frm, options);
}

bool classComm::DeRegisterForDmpData(CommObserver* Frm)
{
    return DeRegister(CommEvent::DmpData, Frm);
}
