#pragma once

#include "platform/SerialDevice.h"

#include <QFile>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

class SerialDeviceMap;

// A serial line through QSerialPort. Port number N opens the device that the map gives for ComN (without a
// map: COMN on Windows, /dev/ttyS(N-1) elsewhere), and the map keeps the device once it opened. QSerialPort
// has no modem-line events, so the lines are polled while open, and with them whether the device is still
// there.
class QtSerialDevice : public QObject, public SerialDevice
{
    Q_OBJECT
public:
    // devices may be null; when given it must outlive this object.
    explicit QtSerialDevice(SerialDeviceMap* devices = nullptr, QObject* parent = nullptr);

    static QString DeviceNameForPort(int portNumber);
    // Why opening path failed, in words a user can act on: the device missing, permission refused (naming
    // the group that owns the device), the device in use, or else Qt's own text.
    // What a refused opening means for this user, from the device file's owner, group and mode.
    struct DeviceAccess
    {
        bool userMayReadWrite = false;
        QFile::Permissions permissions;
        uint groupId = 0;
        QString owner;
        QString group;
    };
    static QString RefusedAccessText(const QString& path, const DeviceAccess& access);
    static QString OpenFailureText(const QString& path, QSerialPort::SerialPortError error,
                                   const QString& qtText);

    void SetPortNumber(int portNumber) override;
    int PortNumber() const override { return m_portNumber; }
    QString DevicePath() const override;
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
    bool HasModemLines() const override { return m_modemLines; }

    void SetBufferSizes(int inputBytes, int outputBytes) override;
    int OutputBufferSize() const override { return m_outputBufferSize; }
    int OutputBufferCount() const override;
    void SetReceiveThreshold(int bytes) override { m_receiveThreshold = bytes > 0 ? bytes : 1; }

    qint64 Write(const QByteArray& data) override;
    QByteArray ReadAll() override;

    QString LastErrorDescription() const override { return m_lastError; }
    void ClearError() override { m_lastError.clear(); }

private:
    QString PathForPort(int portNumber) const;
    bool ApplySettings();
    QString RefusedSetting(const QString& setting) const;
    bool Fail(const QString& description);
    // A modem-line operation that the line refuses as unsupported: the line has no modem signals.
    bool LineUnsupported() const;
    bool SetLine(bool (QSerialPort::*setter)(bool), bool on);
    bool HungUp() const;
    void DeviceGone();
    void PollLines();
    QSerialPort::PinoutSignals Pins() const;

    SerialDeviceMap* m_devices = nullptr;
    mutable QSerialPort m_port; // reading the lines is a non-const call in Qt
    QTimer m_linePoll;
    int m_portNumber = 0;
    QString m_openPath;
    QString m_settings = QStringLiteral("9600,n,8,1");
    int m_outputBufferSize = 16384;
    int m_receiveThreshold = 1;
    QSerialPort::PinoutSignals m_lastPins;
    QString m_lastError;
    mutable bool m_modemLines = true;
    bool m_lost = false;
};
