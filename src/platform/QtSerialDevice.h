#pragma once

#include "platform/SerialDevice.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

// A serial line through QSerialPort. Port number N is the system's N-th serial port: COMN on Windows,
// /dev/ttyS(N-1) elsewhere. QSerialPort has no modem-line events, so the lines are polled while open.
class QtSerialDevice : public QObject, public SerialDevice
{
    Q_OBJECT
public:
    explicit QtSerialDevice(QObject* parent = nullptr);

    static QString DeviceNameForPort(int portNumber);

    void SetPortNumber(int portNumber) override;
    int PortNumber() const override { return m_portNumber; }
    bool SetSettings(const QString& settings) override;
    QString Settings() const override { return m_settings; }

    bool Open() override;
    bool Close() override;
    bool IsOpen() const override { return m_port.isOpen(); }

    bool SetHandshaking(Handshaking handshaking) override;
    bool SetRts(bool on) override;
    bool Rts() const override;
    bool SetDtr(bool on) override;
    bool Dtr() const override;
    bool CarrierDetect() const override;
    bool Cts() const override;
    bool Dsr() const override;
    bool SetBreak(bool on) override;

    void SetBufferSizes(int inputBytes, int outputBytes) override;
    int OutputBufferSize() const override { return m_outputBufferSize; }
    int OutputBufferCount() const override;
    void SetReceiveThreshold(int bytes) override { m_receiveThreshold = bytes > 0 ? bytes : 1; }

    qint64 Write(const QByteArray& data) override;
    QByteArray ReadAll() override;

    QString LastErrorDescription() const override { return m_lastError; }
    void ClearError() override { m_lastError.clear(); }

private:
    bool ApplySettings();
    bool Fail(const QString& description);
    void PollLines();
    QSerialPort::PinoutSignals Pins() const;

    mutable QSerialPort m_port; // reading the lines is a non-const call in Qt
    QTimer m_linePoll;
    int m_portNumber = 0;
    QString m_settings = QStringLiteral("9600,n,8,1");
    int m_outputBufferSize = 16384;
    int m_receiveThreshold = 1;
    QSerialPort::PinoutSignals m_lastPins;
    QString m_lastError;
};
