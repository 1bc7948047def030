// The send path: transmit modes, the transmit queue, carrier and clear-to-send waits, the serial device's
// events and the 50 ms port timer that counts the waits down and polls the lines.
#include "comm/classComm.h"

#include "core/Delay.h"
#include "platform/Prompter.h"

#include <QPointer>
#include <cmath>

namespace {
const QString ComPortErrorTitle = QStringLiteral("Com Port Error");
const QString CrLf = QStringLiteral("\r\n");
const QString DcdTimeoutText =
    QStringLiteral("DCD Timeout.  Can Not Transmit Data while Receiving Data (DCD is active).");
const QString CtsTimeoutText = QStringLiteral("CTS Timeout.  Make sure RTS and CTS are connected.");
// Draining waits up to 200 checks of 5 ms, about 1 s, for the output buffer to empty before RTS is
// dropped.
constexpr int DrainChecks = 200;
constexpr float DrainCheckSeconds = 0.005f;

// Seconds of a wait as 50 ms ticks (whole part of seconds x 20).
qint32 Ticks(double seconds)
{
    // Example: 2.57 s gives floor(51.4) = 51 ticks, or 2.55 s. Zero, negative and NaN seconds all
    // give 0 because the test below is false for them, and huge values stop at the largest qint32.
    const double ticks = std::floor(seconds * 20);
    if (!(ticks > 0))
        return 0;
    return ticks > 2147483647.0 ? 2147483647 : static_cast<qint32>(ticks);
}
} // namespace

bool classComm::IsKeyedMode(qint32 mode)
{
    // These four modes key RTS and wait for CTS before sending, and drop RTS once the device
    // reports its output empty.
    return mode == 2 || mode == 3 || mode == 9 || mode == 10;
}

double classComm::TailDelaySeconds() const
{
    // Up to 110 baud the tail is 0.2 s, up to 4800 baud 0.1 s, and above that 0.075 s. It is
    // waited before RTS is dropped.
    if (workingBaudRate <= 110)
        return 0.2;
    return workingBaudRate <= 4800 ? 0.1 : 0.075;
}

bool classComm::CarrierBusy() const
{
    return dcdState && !workingIgnoreDcd;
}

qint16 classComm::GetTxTimeInTicks(qint16 len) const
{
    const double perSecond = GetBytesPerSecond();
    // Example: 100 bytes at 960 bytes per second gives floor(2000 / 960) = 2 ticks, plus 2 for a
    // short text, making 4 ticks or 200 ms. 200 bytes gives 4 + 1 = 5. An unknown rate of 0 leaves
    // only the padding.
    double ticks = perSecond > 0 ? std::floor(len * 20.0 / perSecond) : 0;
    ticks += len < 150 ? 2 : (len < 220 ? 1 : 0);
    return static_cast<qint16>(std::clamp(ticks, -32768.0, 32767.0));
}

// --- Sending -----------------------------------------------------------------------------------------------

qint32 classComm::SendString(const QByteArray& text, qint32 tmpTxMode)
{
    // Network transports skip the open check and every wait below.
    if (WorkingTransport() != Transport::Serial)
        return RawSend(text);
    if (!portOpen) {
        prompter.ShowExclamation(ComPortErrorTitle, QStringLiteral("Com Port ") +
                                                        QString::number(configured.commPortNumber) +
                                                        QStringLiteral(" Not Open!!"));
        return 0;
    }
    if (text.isEmpty())
        return 0;
    // While the carrier is busy the text joins the queue and the latest mode replaces any earlier
    // one. 0 is returned because nothing has gone out yet.
    if (CarrierBusy()) {
        dcdWaitTicks = Ticks(configured.dcdTimeout);
        txQueue += text;
        queuedTxMode = tmpTxMode;
        return 0;
    }
    if (!IsKeyedMode(tmpTxMode)) {
        if (HandshakeWithoutLines() && !ctsState) {
            // The device would hold the text for a clear-to-send that this line cannot give: wait as a
            // keyed send does, so that the wait ends in the CTS time-out, not in a silent hang.
            ctsWaitTicks = Ticks(configured.ctsTimeout);
            txQueue += text;
            return 0;
        }
        return RawSend(text);
    }
    // RTS is already up, so the line is keyed and KeyedSend goes ahead without the hold check.
    if (rtsState)
        return KeyedSend(text);
    if (serialDevice && serialDevice->Cts()) {
        // Something else holds the line: wait for its CTS to drop.
        ctsHoldTicks = Ticks(configured.ctsTimeout);
        txQueue += text;
        return 0;
    }
    return KeyedSend(text);
}

qint32 classComm::RawSend(const QByteArray& text)
{
    // The queue goes first; without one the text is sent as it is (shared, not copied).
    QByteArray out = txQueue.isEmpty() ? text : txQueue + text;
    txQueue.clear();
    if (WorkingTransport() != Transport::Serial)
        return SendNetwork(out);
    if (!portOpen || !serialDevice)
        return 0;
    // Example: maxBytes2Tx 1024 with 1000 bytes pending and 100 to send leaves room for 24, so 24
    // are written and 76 queued. Room below 0 queues everything.
    const qint64 room = qint64(maxBytes2Tx) - serialDevice->OutputBufferCount();
    if (out.size() > room) {
        // What does not fit goes back to the queue; the transmit-empty event sends it.
        txQueue = out.mid(std::max<qint64>(room, 0));
        out.truncate(std::max<qint64>(room, 0));
    }
    if (out.isEmpty())
        return 0;
    serialDevice->ClearError();
    const qint64 written = serialDevice->Write(out);
    // On a failed write this text is lost, but any part queued above stays. The return value
    // counts only the bytes of this call.
    if (written < 0) {
        ReportTransmitFailure(QStringLiteral("Could Not Send Data For Com Port "));
        return 0;
    }
    CountTxBytes(static_cast<double>(written));
    return static_cast<qint32>(written);
}

qint32 classComm::KeyedSend(const QByteArray& text)
{
    ctsHoldTicks = 0;
    if (!serialDevice)
        return 0;
    // Raises RTS with RTS/CTS handshaking and reads RTS back from the device, so rtsState shows
    // what the line really does.
    auto keyLine = [this] {
        const bool ok =
            serialDevice->SetRts(true) && serialDevice->SetHandshaking(SerialDevice::Handshaking::RtsCts);
        rtsState = serialDevice->Rts();
        return ok;
    };
    if (!keyLine()) {
        // A device that refuses the lines is reset once, then keyed again.
        serialDevice->ClearError();
        ResetPort();
        if (!serialDevice)
            return 0;
        // The second try's result is not checked; CTS below decides whether the text goes now or
        // waits.
        keyLine();
        serialDevice->ClearError();
    }
    ctsState = serialDevice->Cts();
    if (ctsState) {
        ctsWaitTicks = ctsHoldTicks = 0;
        return RawSend(text);
    }
    // CTS is not yet up: the text waits, and TimerCtsWait or a CTS change event sends it.
    ctsWaitTicks = Ticks(configured.ctsTimeout);
    txQueue += text;
    return 0;
}

bool classComm::FlushQueue()
{
    // Both CTS counters stop whether or not anything is queued. True means the queue was handed to
    // RawSend, which may queue part of it again.
    ctsWaitTicks = ctsHoldTicks = 0;
    if (txQueue.isEmpty())
        return false;
    RawSend(QByteArray());
    return true;
}

void classComm::ReportTransmitFailure(const QString& text)
{
    // The description is read before the error is cleared, or it would be lost.
    const QString description = serialDevice ? serialDevice->LastErrorDescription() : QString();
    if (serialDevice)
        serialDevice->ClearError();
    prompter.ShowExclamation(ComPortErrorTitle,
                             text + QString::number(configured.commPortNumber) + CrLf + description);
}

void classComm::ProcessTxComplete()
{
    observers.Deliver(CommEvent::TxComplete, [](CommObserver& window) { window.TxComplete(); });
}

void classComm::DropRtsAfterTail()
{
    // The wait may run window events, so the device or the open port can be gone afterwards.
    DelaySeconds(static_cast<float>(TailDelaySeconds()), true);
    if (!serialDevice || !portOpen)
        return;
    serialDevice->SetRts(false);
    rtsState = serialDevice->Rts();
    serialDevice->SetHandshaking(SerialDevice::Handshaking::None);
    serialDevice->ClearError();
}

// --- Lines and break ---------------------------------------------------------------------------------------

void classComm::SendBreak(bool action)
{
    if (!portOpen || WorkingTransport() != Transport::Serial || !serialDevice)
        return;
    serialDevice->ClearError();
    if (!serialDevice->SetBreak(action))
        ReportFailure(QStringLiteral("Could Not Send Break For Com Port "));
}

bool classComm::SerialLinesUsable() const
{
    // Lines exist only for an open serial port with a device; network transports have none.
    return portOpen && WorkingTransport() == Transport::Serial && serialDevice;
}

void classComm::SetRtsSignal(bool tmpFlag)
{
    if (!SerialLinesUsable())
        return;
    serialDevice->SetRts(tmpFlag);
    rtsState = serialDevice->Rts();
}

void classComm::SetDtrSignal(bool tmpFlag)
{
    if (!SerialLinesUsable())
        return;
    serialDevice->SetDtr(tmpFlag);
    dtrState = serialDevice->Dtr();
}

void classComm::ToggleRtsSignal(float tmpDelay)
{
    // Without a serial line there is no pulse to time: nothing is done, nothing is waited.
    if (!SerialLinesUsable())
        return;
    // rtsState is read back from the device after each change, so the second call flips whatever
    // state the line actually reached.
    SetRtsSignal(!rtsState);
    DelaySeconds(tmpDelay, true);
    SetRtsSignal(!rtsState);
}

void classComm::ToggleDtrSignal(float tmpDelay)
{
    if (!SerialLinesUsable())
        return;
    SetDtrSignal(!dtrState);
    DelaySeconds(tmpDelay, true);
    SetDtrSignal(!dtrState);
}

// --- Device events -----------------------------------------------------------------------------------------

void classComm::ReadReceivedData()
{
    if (!serialDevice)
        return;
    const QByteArray data = serialDevice->ReadAll();
    CountRxBytes(static_cast<double>(data.size()));
    ProcessRx(data);
}

void classComm::DeliverLine(CommEvent kind, bool state)
{
    observers.Deliver(kind, [&](CommObserver& window) {
        // Any kind other than CtsChange and DcdChange reaches RxDsrChange.
        if (kind == CommEvent::CtsChange)
            window.RxCtsChange(state);
        else if (kind == CommEvent::DcdChange)
            window.RxDcdChange(state);
        else
            window.RxDsrChange(state);
    });
}

void classComm::OnSerialEvent(SerialDevice::Event event)
{
    if (!serialDevice)
        return;
    // Handlers below may wait with window events running; keep this object alive meanwhile.
    const QPointer<classComm> self(this);
    using Event = SerialDevice::Event;
    switch (event) {
    case Event::ReceivedData: {
        const qint64 now = sinceStart.elapsed();
        // Streaming means the previous arrival was under 100 ms ago. A pending poll is only pushed
        // back to 2 ticks (100 ms). A new stream raises the threshold to a fifth of the byte rate,
        // so 960 bytes per second gives 192 bytes, and PortTimerTick later sets it back to 1 and
        // reads the rest.
        const bool streaming = lastRxTimeMs >= 0 && now - lastRxTimeMs < 100;
        if (rxPollTicks > 0) {
            rxPollTicks = 2;
        } else if (streaming) {
            // Data is streaming in: gather about 200 ms of it per read.
            rxPollTicks = 2;
            serialDevice->SetReceiveThreshold(std::max(1, static_cast<int>(std::lround(bytesPerSecond / 5))));
        }
        lastRxTimeMs = now;
        ReadReceivedData();
        break;
    }
    case Event::TransmitEmpty: {
        // Queued text goes out first, and no completion is reported for this event.
        if (FlushQueue())
            break;
        if (!IsKeyedMode(workingTxMode)) {
            ProcessTxComplete();
            break;
        }
        // A keyed send waits up to about 1 s for the buffer to drain. Only a buffer empty at first
        // look gets the tail delay before RTS drops; otherwise RTS drops at once after draining.
        bool emptyAtFirstLook = serialDevice->OutputBufferCount() == 0;
        for (int check = 0;
             check < DrainChecks && self && serialDevice && serialDevice->OutputBufferCount() > 0; ++check)
            DelaySeconds(DrainCheckSeconds, true);
        if (!self)
            return;
        if (emptyAtFirstLook)
            DropRtsAfterTail();
        else if (serialDevice && portOpen) {
            serialDevice->SetRts(false);
            rtsState = serialDevice->Rts();
            serialDevice->SetHandshaking(SerialDevice::Handshaking::None);
        }
        if (self)
            ProcessTxComplete();
        break;
    }
    case Event::CtsChange:
        ctsState = serialDevice->Cts();
        DeliverLine(CommEvent::CtsChange, ctsState);
        // A CTS change ends a wait at once instead of at the next tick: rising CTS sends the
        // queue, and falling CTS ends a hold.
        if (self && ctsWaitTicks > 0 && ctsState)
            TimerCtsWait();
        else if (self && ctsHoldTicks > 0 && !ctsState)
            TimerCtsHold();
        break;
    case Event::DsrChange:
        dsrState = serialDevice->Dsr();
        DeliverLine(CommEvent::DsrChange, dsrState);
        break;
    case Event::CarrierChange:
        dcdState = serialDevice->CarrierDetect();
        DeliverLine(CommEvent::DcdChange, dcdState);
        // The carrier went away during a wait: the queued text is sent at once with its saved
        // mode, and completion is reported.
        if (self && !dcdState && dcdWaitTicks > 0) {
            dcdWaitTicks = 0;
            const QByteArray waiting = std::exchange(txQueue, QByteArray());
            SendString(waiting, queuedTxMode);
            if (self)
                ProcessTxComplete();
        }
        break;
    case Event::Break:
        observers.Deliver(CommEvent::RxBreak, [](CommObserver& window) { window.RxBreakSignal(); });
        break;
    case Event::FramingError:
    case Event::ParityError:
        // Framing and parity errors are counted together; OtherError is ignored.
        CountFramingError();
        break;
    case Event::OtherError:
        break;
    case Event::DeviceLost:
        HandleDeviceLost();
        break;
    }
}

// --- Port timer --------------------------------------------------------------------------------------------

void classComm::PortTimerTick()
{
    // On TCP the timer only fires a pending transmit-complete; nothing is polled.
    if (WorkingTransport() == Transport::Tcp) {
        if (txCompletePending) {
            txCompletePending = false;
            ProcessTxComplete();
        }
        return;
    }
    if (!portOpen || WorkingTransport() != Transport::Serial || !serialDevice)
        return;
    // Each step may show a message or reset the port, so the object and the device are checked
    // again before the next step.
    const QPointer<classComm> self(this);
    if (rxPollTicks > 0 && --rxPollTicks == 0) {
        serialDevice->SetReceiveThreshold(1);
        ReadReceivedData();
    }
    if (self && serialDevice)
        TimerLineChanges();
    if (self && serialDevice && dcdWaitTicks > 0)
        TimerCarrierWait();
    if (self && serialDevice && ctsWaitTicks > 0)
        TimerCtsWait();
    if (self && serialDevice && ctsHoldTicks > 0)
        TimerCtsHold();
}

void classComm::TimerLineChanges()
{
    // Lines are polled as well as reported by events. Windows hear only of a state that differs
    // from the stored one, so a change already handled by an event is not told twice.
    const bool cts = serialDevice->Cts();
    const bool dcd = serialDevice->CarrierDetect();
    const bool dsr = serialDevice->Dsr();
    if (cts != ctsState) {
        ctsState = cts;
        DeliverLine(CommEvent::CtsChange, cts);
    }
    if (dcd != dcdState) {
        dcdState = dcd;
        DeliverLine(CommEvent::DcdChange, dcd);
    }
    if (dsr != dsrState) {
        dsrState = dsr;
        DeliverLine(CommEvent::DsrChange, dsr);
    }
}

void classComm::TimerCarrierWait()
{
    if (!CarrierBusy()) {
        dcdWaitTicks = 0;
        const QByteArray waiting = std::exchange(txQueue, QByteArray());
        SendString(waiting, queuedTxMode);
        return;
    }
    // Example: a 3 s timeout gives 60 ticks, so after about 60 ticks of busy carrier the queue is
    // dropped and the message shown.
    if (--dcdWaitTicks > 0)
        return;
    txQueue.clear();
    prompter.ShowExclamation(ComPortErrorTitle, DcdTimeoutText);
}

void classComm::TimerCtsWait()
{
    if (ctsState) {
        // CTS is up: the queue goes out, or, with nothing queued, RTS is dropped after the tail
        // delay.
        if (!FlushQueue())
            DropRtsAfterTail();
        return;
    }
    if (--ctsWaitTicks > 0)
        return;
    // On a time-out RTS drops and the queue goes before the message. After the message the port is
    // reset and CtsTimeout windows are told.
    serialDevice->SetRts(false);
    rtsState = serialDevice->Rts();
    txQueue.clear();
    const QPointer<classComm> self(this);
    prompter.ShowExclamation(ComPortErrorTitle, CtsTimeoutText);
    if (!self)
        return;
    ResetPort();
    observers.Deliver(CommEvent::CtsTimeout, [](CommObserver& window) { window.TxCtsTimeout(); });
}

void classComm::TimerCtsHold()
{
    if (!ctsState) {
        // The other station has let go of the line.
        ctsHoldTicks = 0;
        const QByteArray waiting = std::exchange(txQueue, QByteArray());
        const QPointer<classComm> self(this);
        // KeyedSend may queue the text again if its own CTS wait starts; completion is reported
        // either way.
        KeyedSend(waiting);
        if (self)
            ProcessTxComplete();
        return;
    }
    if (--ctsHoldTicks > 0)
        return;
    // At the end of a hold the queue is dropped and the port reset before the message. No
    // CtsTimeout event is sent here.
    txQueue.clear();
    const QPointer<classComm> self(this);
    ResetPort();
    if (self)
        prompter.ShowExclamation(ComPortErrorTitle, CtsTimeoutText);
}
