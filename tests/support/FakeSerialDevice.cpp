/*
 * Every operation that can fail first goes through Step, which appends its name to operations and,
 * when that name is listed in failing, copies failureDescription into lastError and returns false
 * before the state field is touched. SetBufferSizes and ReadAll bypass Step, so they are not
 * recorded and cannot be made to fail. Receive and ChangeLine change state first and only then
 * call Notify, so an observer that reads on notification already sees the new bytes or line level.
 */
#include "support/FakeSerialDevice.h"

bool FakeSerialDevice::Step(const QString& name)
{
    operations << name;
    if (!failing.contains(name))
        return true;
    // lastError stays set until ClearError, even across later calls that succeed.
    lastError = failureDescription;
    return false;
}

bool FakeSerialDevice::SetSettings(const QString& settings)
{
    if (!Step(QStringLiteral("SetSettings")))
        return false;
    settingsValue = settings;
    settingsHistory << settings;
    return true;
}

bool FakeSerialDevice::Open()
{
    if (!Step(QStringLiteral("Open")))
        return false;
    open = true;
    return true;
}

bool FakeSerialDevice::Close()
{
    if (!Step(QStringLiteral("Close")))
        return false;
    open = false;
    return true;
}

bool FakeSerialDevice::SetHandshaking(Handshaking value)
{
    if (!Step(QStringLiteral("SetHandshaking")))
        return false;
    handshaking = value;
    return true;
}

bool FakeSerialDevice::SetRts(bool on)
{
    if (!Step(QStringLiteral("SetRts")))
        return false;
    rts = on;
    return true;
}

bool FakeSerialDevice::SetDtr(bool on)
{
    if (!Step(QStringLiteral("SetDtr")))
        return false;
    dtr = on;
    return true;
}

bool FakeSerialDevice::SetBreak(bool on)
{
    if (!Step(QStringLiteral("SetBreak")))
        return false;
    breakOn = on;
    return true;
}

void FakeSerialDevice::SetBufferSizes(int inputBytes, int outputBytes)
{
    inputBufferSize = inputBytes;
    outputBufferSize = outputBytes;
}

qint64 FakeSerialDevice::Write(const QByteArray& data)
{
    if (!Step(QStringLiteral("Write")))
        return -1;
    written += data;
    return data.size();
}

// The swap hands back the queued bytes and leaves pendingInput empty, so a second read returns
// nothing until Receive queues more.
QByteArray FakeSerialDevice::ReadAll()
{
    QByteArray data;
    data.swap(pendingInput);
    return data;
}

void FakeSerialDevice::Receive(const QByteArray& bytes)
{
    pendingInput += bytes;
    Notify(Event::ReceivedData);
}

// Events other than the three line changes only notify and leave every line field as it was.
void FakeSerialDevice::ChangeLine(Event event, bool state)
{
    if (event == Event::CtsChange)
        cts = state;
    else if (event == Event::DsrChange)
        dsr = state;
    else if (event == Event::CarrierChange)
        carrier = state;
    Notify(event);
}
