/*
 * Declares the fake with its state as public fields: getters return those fields directly, and
 * tests assign fields such as modemLines, devicePath or outputCount to control what the port
 * object sees. Operations that can fail, together with the scripting calls, are defined in the
 * source file, where failing and failureDescription decide the outcome. operations and
 * settingsHistory keep the order of calls, so a test can check sequence as well as the final
 * state.
 */
#pragma once

#include "platform/SerialDevice.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

// A scriptable serial line: tests set the input lines, queue received bytes, make chosen operations fail
// and read back what the port object did (settings texts, line changes, writes).
class FakeSerialDevice : public SerialDevice
{
public:
    // The port number is only stored and read back; no operation here uses it.
    void SetPortNumber(int portNumber) override { portNumberValue = portNumber; }
    int PortNumber() const override { return portNumberValue; }
    QString DevicePath() const override { return devicePath; }
    bool SetSettings(const QString& settings) override;
    QString Settings() const override { return settingsValue; }
    bool Open() override;
    bool Close() override;
    bool IsOpen() const override { return open; }
    bool SetHandshaking(Handshaking handshaking) override;
    bool SetRts(bool on) override;
    bool Rts() const override { return rts; }
    bool SetDtr(bool on) override;
    bool Dtr() const override { return dtr; }
    bool CarrierDetect() const override { return carrier; }
    bool Cts() const override { return cts; }
    bool Dsr() const override { return dsr; }
    bool SetBreak(bool on) override;
    bool HasModemLines() const override { return modemLines; }
    void SetBufferSizes(int inputBytes, int outputBytes) override;
    int OutputBufferSize() const override { return outputBufferSize; }
    int OutputBufferCount() const override { return outputCount; }
    void SetReceiveThreshold(int bytes) override { receiveThreshold = bytes; }
    qint64 Write(const QByteArray& data) override;
    QByteArray ReadAll() override;
    QString LastErrorDescription() const override { return lastError; }
    // ClearError empties lastError but leaves failing unchanged, so the next listed operation
    // fails again.
    void ClearError() override { lastError.clear(); }

    // Scripting.
    void Receive(const QByteArray& bytes);
    void ChangeLine(Event event, bool state);
    // Raise notifies without changing any field, for events that have no line state in this fake.
    void Raise(Event event) { Notify(event); }
    // Names of operations that fail ("Open", "SetSettings", "SetRts", "SetDtr", "SetHandshaking", "Close",
    // "SetBreak", "Write"), with this description.
    QSet<QString> failing;
    QString failureDescription = QStringLiteral("Access is denied.");

    // State and history.
    int portNumberValue = 0;
    QString devicePath = QStringLiteral("/dev/ttyFAKE0");
    bool modemLines = true;
    QString settingsValue;
    QStringList settingsHistory;
    // Every name passed to Step is recorded, failed calls included.
    QStringList operations;
    bool open = false;
    bool rts = false, dtr = false, carrier = false, cts = false, dsr = false, breakOn = false;
    Handshaking handshaking = Handshaking::None;
    int inputBufferSize = 0;
    int outputBufferSize = 0;
    // Write never changes outputCount; only a test sets it.
    int outputCount = 0;
    // The threshold is only stored; no code here reads it.
    int receiveThreshold = 1;
    QByteArray written;
    QByteArray pendingInput;
    QString lastError;

private:
    bool Step(const QString& name);
};
