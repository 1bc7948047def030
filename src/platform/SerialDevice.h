#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// What a port object needs of a serial line with modem signals. Operations that can fail return false and
// leave a description in LastErrorDescription() until ClearError(). The program's implementation is
// QtSerialDevice; tests script a fake.
class SerialDevice
{
public:
    enum class Handshaking
    {
        None,
        RtsCts
    };
    enum class Event
    {
        ReceivedData,
        TransmitEmpty,
        CtsChange,
        DsrChange,
        CarrierChange,
        Break,
        FramingError,
        ParityError,
        OtherError,
        // The device went away while open (adapter pulled, the other end of a pty closed); the device has
        // closed itself and tells this once.
        DeviceLost,
    };

    virtual ~SerialDevice() = default;

    virtual void SetPortNumber(int portNumber) = 0;
    virtual int PortNumber() const = 0;
    // The device the port number stands for (/dev/ttyUSB0, a pty...): the one open while open.
    virtual QString DevicePath() const = 0;
    // Baud, parity letter, data bits and stop bits joined by commas ("9600,n,8,1").
    virtual bool SetSettings(const QString& settings) = 0;
    virtual QString Settings() const = 0;

    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual bool SetHandshaking(Handshaking handshaking) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual bool Rts() const = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool Dtr() const = 0;
    virtual bool CarrierDetect() const = 0;
    virtual bool Cts() const = 0;
    virtual bool Dsr() const = 0;
    virtual bool SetBreak(bool on) = 0;
    // False for a line without modem signals (a pty, an adapter without them): its lines read false and
    // setting RTS or DTR does nothing, so clear-to-send never comes.
    virtual bool HasModemLines() const { return true; }

    virtual void SetBufferSizes(int inputBytes, int outputBytes) = 0;
    virtual int OutputBufferSize() const = 0;
    // Bytes handed to the device that have not left it yet.
    virtual int OutputBufferCount() const = 0;
    // How many received bytes make a ReceivedData event (1 = every arrival).
    virtual void SetReceiveThreshold(int bytes) = 0;

    virtual qint64 Write(const QByteArray& data) = 0;
    virtual QByteArray ReadAll() = 0;

    virtual QString LastErrorDescription() const = 0;
    virtual void ClearError() = 0;

    // Events reach the one handler set here (the port object that owns the device).
    void SetEventHandler(std::function<void(Event)> handler) { m_eventHandler = std::move(handler); }

protected:
    void Notify(Event event)
    {
        if (m_eventHandler)
            m_eventHandler(event);
    }

private:
    std::function<void(Event)> m_eventHandler;
};
