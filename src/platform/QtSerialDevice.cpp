/*
 * Drives a serial line through QSerialPort: a port number becomes a device path (from the map, or
 * a default name), which is opened and given the "baud,parity,data,stop" settings. Qt's signals
 * become Notify events, and a 50 ms timer runs while the port is open. Each tick checks for a
 * hang-up and compares the modem pins with the last snapshot to raise change events. A vanished
 * device is marked lost once, then closed and reported from a queued call. Failures store a text
 * through Fail, which returns false. A line found to lack modem signals clears m_modemLines, so
 * later line calls succeed without touching the device.
 */
#include "platform/QtSerialDevice.h"

#include "platform/SerialDeviceMap.h"

#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {
// Each tick runs a hang-up check and a pin comparison; 50 ms gives twenty checks a second.
constexpr int LinePollMs = 50;
} // namespace

QtSerialDevice::QtSerialDevice(SerialDeviceMap* devices, QObject* parent)
    : QObject(parent), m_devices(devices)
{
    m_linePoll.setInterval(LinePollMs);
    connect(&m_linePoll, &QTimer::timeout, this, &QtSerialDevice::PollLines);
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        // Bytes stay in QSerialPort's buffer until ReadAll, so the count grows across signals.
        // With a threshold of 8, 5 bytes waiting raise nothing; a later signal with 9 waiting
        // raises ReceivedData.
        if (m_port.bytesAvailable() >= m_receiveThreshold)
            Notify(Event::ReceivedData);
    });
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        // Fires only once the whole write buffer has drained, not after each partial write.
        if (m_port.bytesToWrite() == 0)
            Notify(Event::TransmitEmpty);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        switch (error) {
        case QSerialPort::NoError:
            return;
        case QSerialPort::ResourceError:
            // The device went away; Qt repeats this for as long as the port stays open.
            if (m_port.isOpen())
                DeviceGone();
            return;
        case QSerialPort::UnsupportedOperationError:
            // A line operation the device has not got; the operation itself says so (no modem signals).
            return;
        default:
            // Qt 6 reports no framing, parity or break conditions; what it does report is passed on as is.
            m_lastError = m_port.errorString();
            Notify(Event::OtherError);
        }
    });
}

// Port 1 gives COM1 on Windows and /dev/ttyS0 elsewhere.
QString QtSerialDevice::DeviceNameForPort(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString QtSerialDevice::OpenFailureText(const QString& path, QSerialPort::SerialPortError error,
                                        const QString& qtText)
{
    const QFileInfo device(path);
    // A path that no longer exists is reported as missing even when Qt gave another error.
    if (error == QSerialPort::DeviceNotFoundError || !device.exists())
        return QStringLiteral("%1 does not exist: is the adapter plugged in?").arg(path);
    if (error == QSerialPort::PermissionError)
        return RefusedAccessText(path, {device.isReadable() && device.isWritable(), device.permissions(),
                                        device.groupId(), device.owner(), device.group()});
    return QStringLiteral("%1: %2").arg(path, qtText);
}

QString QtSerialDevice::RefusedAccessText(const QString& path, const DeviceAccess& access)
{
    // Qt says "permission" also when another program holds the device's lock; a device this user may read
    // and write is busy, not forbidden.
    if (access.userMayReadWrite)
        return QStringLiteral("%1 is in use, by the other port of this program or by another program: "
                              "close it there, then try again.")
            .arg(path);
    // Joining the device's group helps only where the group may read and write it, and never root's.
    const QFile::Permissions groupReadWrite = QFile::ReadGroup | QFile::WriteGroup;
    // Group advice needs both group read and write bits, a group other than id 0, and a group
    // name. For example, mode rw-rw---- with owner root and group dialout (id 20) gets the usermod
    // hint; otherwise the owner:group text follows.
    if ((access.permissions & groupReadWrite) == groupReadWrite && access.groupId != 0 &&
        !access.group.isEmpty())
        return QStringLiteral("Permission to use %1 was refused: add your user to the group %2 "
                              "(sudo usermod -aG %2 $USER), then log out and log in again.")
            .arg(path, access.group);
    return QStringLiteral(
               "Permission to use %1 was refused: its owner and group (%2:%3) do not let your user "
               "open it. Ask the administrator for access (on Debian, serial devices belong to the "
               "group dialout).")
        .arg(path, access.owner, access.group);
}

QString QtSerialDevice::PathForPort(int portNumber) const
{
    return m_devices ? m_devices->PathFor(portNumber) : DeviceNameForPort(portNumber);
}

void QtSerialDevice::SetPortNumber(int portNumber)
{
    m_portNumber = portNumber;
}

QString QtSerialDevice::DevicePath() const
{
    return m_port.isOpen() ? m_openPath : PathForPort(m_portNumber);
}

bool QtSerialDevice::SetSettings(const QString& settings)
{
    // Only the form is checked: four comma-separated fields, e.g. "9600,n,8,1", where baud and
    // data bits are integers, parity is one character and stop bits is a number. Values that pass
    // here may still be refused by ApplySettings. When the port is open they apply at once;
    // otherwise they wait for Open.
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
    // The check is case-insensitive; any letter other than e, o, m or s, such as n, means no
    // parity.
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
    // 2 or more gives two stop bits, 1.5 gives one and a half, and 1 or less gives one.
    const double stop = parts[3].trimmed().toDouble();
    const QSerialPort::StopBits stopBits =
        stop >= 2 ? QSerialPort::TwoStop : (stop > 1 ? QSerialPort::OneAndHalfStop : QSerialPort::OneStop);
    // The message names the setting the line refused: a pty, for one, takes no parity.
    if (!m_port.setBaudRate(parts[0].trimmed().toInt()))
        return Fail(RefusedSetting(QStringLiteral("%1 baud").arg(parts[0].trimmed())));
    // The integer is cast straight to Qt's enum; a count Qt refuses fails here with the setting
    // named.
    if (!m_port.setDataBits(static_cast<QSerialPort::DataBits>(parts[2].trimmed().toInt())))
        return Fail(RefusedSetting(QStringLiteral("%1 data bits").arg(parts[2].trimmed())));
    if (!m_port.setParity(qtParity))
        return Fail(RefusedSetting(QStringLiteral("parity %1").arg(parity.toUpper())));
    if (!m_port.setStopBits(stopBits))
        return Fail(RefusedSetting(QStringLiteral("%1 stop bits").arg(parts[3].trimmed())));
    return true;
}

QString QtSerialDevice::RefusedSetting(const QString& setting) const
{
    return QStringLiteral("%1 does not take %2: %3").arg(m_port.portName(), setting, m_port.errorString());
}

bool QtSerialDevice::Open()
{
    if (m_port.isOpen())
        return true;
    // The path is resolved again on every open, so SetPortNumber takes effect at the next Open.
    // m_openPath is recorded only after success.
    const QString path = PathForPort(m_portNumber);
    m_port.setPortName(path);
    // Reset so that a newly opened device is probed afresh for modem lines and is no longer
    // treated as lost.
    m_modemLines = true;
    m_lost = false;
    if (!m_port.open(QIODevice::ReadWrite))
        return Fail(OpenFailureText(path, m_port.error(), m_port.errorString()));
    m_openPath = path;
    // ApplySettings has already stored the reason; the port is closed again so it does not stay
    // open with wrong settings.
    if (!ApplySettings()) {
        m_port.close();
        return false;
    }
    // A device that opened stays this number's, whatever is plugged in later.
    if (m_devices)
        m_devices->KeepPath(m_portNumber, path);
    // The first poll compares against the state at opening rather than against no pins, so it
    // reports no change that did not happen.
    m_lastPins = Pins(); // also finds out whether the line has modem signals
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

void QtSerialDevice::DeviceGone()
{
    // Qt repeats ResourceError and poll keeps reporting the hang-up; only the first call schedules
    // the close.
    if (m_lost)
        return;
    m_lost = true;
    m_linePoll.stop();
    m_lastError = QStringLiteral("%1 was removed or closed.").arg(m_openPath);
    // Closed and told once Qt has finished reporting: closing inside its own error report is not safe.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because Close, or a reopen that resets m_lost, may run before this
            // queued call does.
            if (!m_lost || !m_port.isOpen())
                return;
            m_port.close();
            Notify(Event::DeviceLost);
        },
        Qt::QueuedConnection);
}

bool QtSerialDevice::SetHandshaking(Handshaking handshaking)
{
    const auto flow =
        handshaking == Handshaking::RtsCts ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl;
    return m_port.setFlowControl(flow) ? true : Fail(m_port.errorString());
}

bool QtSerialDevice::LineUnsupported() const
{
    // Only UnsupportedOperationError counts. The error is cleared so that the next check starts
    // clean.
    if (m_port.error() != QSerialPort::UnsupportedOperationError)
        return false;
    m_modemLines = false;
    m_port.clearError();
    return true;
}

bool QtSerialDevice::SetLine(bool (QSerialPort::*setter)(bool), bool on)
{
    if (!m_port.isOpen())
        return Fail(QStringLiteral("Port is not open"));
    // A line without modem signals has no RTS or DTR to set; the modes that need none work all the same.
    if (!m_modemLines)
        return true;
    // Cleared first so that LineUnsupported sees only this setter's error, not a stale one.
    m_port.clearError();
    if ((m_port.*setter)(on) || LineUnsupported())
        return true;
    return Fail(m_port.errorString());
}

bool QtSerialDevice::SetRts(bool on)
{
    return SetLine(&QSerialPort::setRequestToSend, on);
}

bool QtSerialDevice::SetDtr(bool on)
{
    return SetLine(&QSerialPort::setDataTerminalReady, on);
}

bool QtSerialDevice::SetBreak(bool on)
{
    if (!m_port.isOpen())
        return Fail(QStringLiteral("Port is not open"));
    return m_port.setBreakEnabled(on) ? true : Fail(m_port.errorString());
}

QSerialPort::PinoutSignals QtSerialDevice::Pins() const
{
    // A closed, lost or signal-less line reports no pins, so Rts, Dtr, Cts, Dsr and CarrierDetect
    // all return false.
    if (!m_port.isOpen() || !m_modemLines || m_lost)
        return {};
    m_port.clearError();
    const QSerialPort::PinoutSignals pins = m_port.pinoutSignals();
    return LineUnsupported() ? QSerialPort::PinoutSignals{} : pins;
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
    // Only the input size reaches QSerialPort; the output size is just stored and reported back.
    m_port.setReadBufferSize(inputBytes);
    m_outputBufferSize = outputBytes;
}

int QtSerialDevice::OutputBufferCount() const
{
    return static_cast<int>(m_port.bytesToWrite());
}

qint64 QtSerialDevice::Write(const QByteArray& data)
{
    // A failure records its text but raises no event; the caller sees -1.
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

bool QtSerialDevice::HungUp() const
{
#ifdef Q_OS_UNIX
    // Asked for no events, poll still reports a hang-up or an error: a pty whose other end closed says so
    // only this way, as Qt reports nothing until something is written.
    pollfd device{static_cast<int>(m_port.handle()), 0, 0};
    // revents is read only when poll returns a positive count. POLLNVAL also catches a handle that
    // is no longer valid.
    return ::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void QtSerialDevice::PollLines()
{
    if (HungUp()) {
        DeviceGone();
        return;
    }
    // Comes after the hang-up check, so a line without modem signals is still watched for removal.
    if (!m_modemLines)
        return;
    const QSerialPort::PinoutSignals pins = Pins();
    // XOR keeps the bits that flipped. For example, last CTS|DSR and now DSR leaves CTS, so only
    // CtsChange is raised. RTS and DTR flips raise nothing.
    const QSerialPort::PinoutSignals changed = pins ^ m_lastPins;
    m_lastPins = pins;
    if (changed.testFlag(QSerialPort::ClearToSendSignal))
        Notify(Event::CtsChange);
    if (changed.testFlag(QSerialPort::DataSetReadySignal))
        Notify(Event::DsrChange);
    if (changed.testFlag(QSerialPort::DataCarrierDetectSignal))
        Notify(Event::CarrierChange);
}
