#include "platform/QtSerialDevice.h"

#include <QStringList>

namespace {
constexpr int LinePollMs = 50;
}

QtSerialDevice::QtSerialDevice(QObject* parent) : QObject(parent)
{
    m_linePoll.setInterval(LinePollMs);
    connect(&m_linePoll, &QTimer::timeout, this, &QtSerialDevice::PollLines);
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        if (m_port.bytesAvailable() >= m_receiveThreshold)
            Notify(Event::ReceivedData);
    });
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port.bytesToWrite() == 0)
            Notify(Event::TransmitEmpty);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError)
            return;
        // Qt 6 reports no framing, parity or break conditions; what it does report is passed on as is.
        m_lastError = m_port.errorString();
        Notify(Event::OtherError);
    });
}

QString QtSerialDevice::DeviceNameForPort(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

void QtSerialDevice::SetPortNumber(int portNumber)
{
    m_portNumber = portNumber;
    if (!m_port.isOpen())
        m_port.setPortName(DeviceNameForPort(portNumber));
}

bool QtSerialDevice::SetSettings(const QString& settings)
{
    const QStringList parts = settings.split(u',');
    bool okBaud = false, okData = false, okStop = false;
    if (parts.size() != 4)
        return Fail(QStringLiteral("Invalid port settings: %1").arg(settings));
    parts[0].trimmed().toInt(&okBaud);
    parts[2].trimmed().toInt(&okData);
    parts[3].trimmed().toDouble(&okStop);
    if (!okBaud || !okData || !okStop || parts[1].trimmed().size() != 1)
        return Fail(QStringLiteral("Invalid port settings: %1").arg(settings));
    m_settings = settings;
    return m_port.isOpen() ? ApplySettings() : true;
}

bool QtSerialDevice::ApplySettings()
{
    const QStringList parts = m_settings.split(u',');
    const QChar parity = parts[1].trimmed().toLower().at(0);
    QSerialPort::Parity qtParity = QSerialPort::NoParity;
    if (parity == u'e')
        qtParity = QSerialPort::EvenParity;
    else if (parity == u'o')
        qtParity = QSerialPort::OddParity;
    else if (parity == u'm')
        qtParity = QSerialPort::MarkParity;
    else if (parity == u's')
        qtParity = QSerialPort::SpaceParity;
    const double stop = parts[3].trimmed().toDouble();
    const QSerialPort::StopBits stopBits =
        stop >= 2 ? QSerialPort::TwoStop : (stop > 1 ? QSerialPort::OneAndHalfStop : QSerialPort::OneStop);
    const bool ok = m_port.setBaudRate(parts[0].trimmed().toInt()) &&
                    m_port.setDataBits(static_cast<QSerialPort::DataBits>(parts[2].trimmed().toInt())) &&
                    m_port.setParity(qtParity) && m_port.setStopBits(stopBits);
    return ok ? true : Fail(m_port.errorString());
}

bool QtSerialDevice::Open()
{
    if (m_port.isOpen())
        return true;
    m_port.setPortName(DeviceNameForPort(m_portNumber));
    if (!m_port.open(QIODevice::ReadWrite))
        return Fail(m_port.errorString());
    if (!ApplySettings()) {
        m_port.close();
        return false;
    }
    m_lastPins = Pins();
    m_linePoll.start();
    return true;
}

bool QtSerialDevice::Close()
{
    m_linePoll.stop();
    if (m_port.isOpen())
        m_port.close();
    return true;
}

bool QtSerialDevice::SetHandshaking(Handshaking handshaking)
{
    const auto flow =
        handshaking == Handshaking::RtsCts ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl;
    return m_port.setFlowControl(flow) ? true : Fail(m_port.errorString());
}

bool QtSerialDevice::SetRts(bool on)
{
    if (!m_port.isOpen())
        return Fail(QStringLiteral("Port is not open"));
    return m_port.setRequestToSend(on) ? true : Fail(m_port.errorString());
}

bool QtSerialDevice::SetDtr(bool on)
{
    if (!m_port.isOpen())
        return Fail(QStringLiteral("Port is not open"));
    return m_port.setDataTerminalReady(on) ? true : Fail(m_port.errorString());
}

bool QtSerialDevice::SetBreak(bool on)
{
    if (!m_port.isOpen())
        return Fail(QStringLiteral("Port is not open"));
    return m_port.setBreakEnabled(on) ? true : Fail(m_port.errorString());
}

QSerialPort::PinoutSignals QtSerialDevice::Pins() const
{
    return m_port.isOpen() ? m_port.pinoutSignals() : QSerialPort::PinoutSignals{};
}

bool QtSerialDevice::Rts() const
{
    return Pins().testFlag(QSerialPort::RequestToSendSignal);
}
bool QtSerialDevice::Dtr() const
{
    return Pins().testFlag(QSerialPort::DataTerminalReadySignal);
}
bool QtSerialDevice::CarrierDetect() const
{
    return Pins().testFlag(QSerialPort::DataCarrierDetectSignal);
}
bool QtSerialDevice::Cts() const
{
    return Pins().testFlag(QSerialPort::ClearToSendSignal);
}
bool QtSerialDevice::Dsr() const
{
    return Pins().testFlag(QSerialPort::DataSetReadySignal);
}

void QtSerialDevice::SetBufferSizes(int inputBytes, int outputBytes)
{
    m_port.setReadBufferSize(inputBytes);
    m_outputBufferSize = outputBytes;
}

int QtSerialDevice::OutputBufferCount() const
{
    return static_cast<int>(m_port.bytesToWrite());
}

qint64 QtSerialDevice::Write(const QByteArray& data)
{
    const qint64 written = m_port.write(data);
    if (written < 0)
        Fail(m_port.errorString());
    return written;
}

QByteArray QtSerialDevice::ReadAll()
{
    return m_port.readAll();
}

bool QtSerialDevice::Fail(const QString& description)
{
    m_lastError = description;
    return false;
}

void QtSerialDevice::PollLines()
{
    const QSerialPort::PinoutSignals pins = Pins();
    const QSerialPort::PinoutSignals changed = pins ^ m_lastPins;
    m_lastPins = pins;
    if (changed.testFlag(QSerialPort::ClearToSendSignal))
        Notify(Event::CtsChange);
    if (changed.testFlag(QSerialPort::DataSetReadySignal))
        Notify(Event::DsrChange);
    if (changed.testFlag(QSerialPort::DataCarrierDetectSignal))
        Notify(Event::CarrierChange);
}
