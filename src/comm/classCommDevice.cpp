// What the port runs on, in words: the logical port and its device in failure messages, the loss of a
// device while open, and the transport line that windows show.
#include "comm/classComm.h"

#include "platform/Prompter.h"

#include <QPointer>

namespace {
// Title shared by the open-failure box and the device-lost box, so both show under the same
// heading.
const QString ComPortErrorTitle = QStringLiteral("Com Port Error");
const QString CrLf = QStringLiteral("\r\n");
const QString PortSettingsHint =
    QStringLiteral("Check the port's device and settings in Tools > Port Settings.");

// Builds the serial description used by DescribeTransport. For example, number 3, an empty device,
// 9600 baud, 8 data bits, parity "n" and 1 stop bit give "Com3 9600 8N1". An empty parity is shown
// as "N", and any other parity is upper-cased.
QString SerialLine(qint16 number, const QString& device, qint32 baud, qint16 dataBits, const QString& parity,
                   qint16 stopBits)
{
    QString text = QStringLiteral("Com") + QString::number(number);
    // The device path goes between the Com number and the rate only when there is one, so a port
    // with no device keeps a single space there.
    if (!device.isEmpty())
        text += u' ' + device;
    return text + QStringLiteral(" %1 %2%3%4")
                      .arg(baud)
                      .arg(dataBits)
                      .arg(parity.isEmpty() ? QStringLiteral("N") : parity.toUpper())
                      .arg(stopBits);
}
} // namespace

QString classComm::LogicalPortName() const
{
    // Only portId 0 is named Primary; every other id reads as Secondary.
    return portId == 0 ? QStringLiteral("Primary") : QStringLiteral("Secondary");
}

QString classComm::PortAndDeviceLine() const
{
    QString line =
        LogicalPortName() + QStringLiteral(" port, Com") + QString::number(configured.commPortNumber);
    // The " = path" part is added only while a serial device object exists. Without one the line
    // ends at the Com number, for example "Secondary port, Com2".
    if (serialDevice)
        line += QStringLiteral(" = ") + serialDevice->DevicePath();
    return line;
}

void classComm::ReportOpenFailure(const QString& reason)
{
    prompter.ShowExclamation(ComPortErrorTitle, QStringLiteral("Could Not Open Com Port ") +
                                                    QString::number(configured.commPortNumber) + CrLf +
                                                    PortAndDeviceLine() + CrLf + reason + CrLf +
                                                    PortSettingsHint);
}

void classComm::HandleDeviceLost()
{
    // Returns quietly unless an open serial port with a device is in use. Once the port has been
    // marked closed below, any further loss signal shows no second box.
    if (!portOpen || WorkingTransport() != Transport::Serial || !serialDevice)
        return;
    // Nothing is asked of a device that is gone: each failing step would be one more box.
    const QString device = PortAndDeviceLine();
    // Queued transmit data is dropped and every wait and poll counter is zeroed, so nothing that
    // was pending for the lost device survives into a later opening.
    txQueue.clear();
    dcdWaitTicks = ctsWaitTicks = ctsHoldTicks = 0;
    rxPollTicks = 0;
    if (serialDevice->IsOpen())
        serialDevice->Close();
    // The device error is cleared after closing, so the next open attempt does not begin with the
    // loss error still set.
    serialDevice->ClearError();
    portOpen = false;
    rtsState = dtrState = dcdState = dsrState = ctsState = false;
    // A receiver of TransportChanged may destroy this object. The guarded pointer is then null,
    // and the method returns before it touches any member or shows the box.
    const QPointer<classComm> self(this);
    emit TransportChanged();
    if (!self)
        return;
    prompter.ShowExclamation(
        ComPortErrorTitle, QStringLiteral("Com Port ") + QString::number(configured.commPortNumber) +
                               QStringLiteral(" Was Lost") + CrLf + device + CrLf +
                               QStringLiteral("The device was removed or closed; the port is closed now.") +
                               CrLf +
                               QStringLiteral("Plug the device in again, then close and reopen the window."));
}

bool classComm::HandshakeWithoutLines() const
{
    // Transmit modes 4, 5, 11 and 12 count as handshaking. The result is true only when one of
    // them is in use and an existing device reports no modem lines; without a device it is false.
    const bool handshaking =
        workingTxMode == 4 || workingTxMode == 5 || workingTxMode == 11 || workingTxMode == 12;
    return handshaking && serialDevice && !serialDevice->HasModemLines();
}

QString classComm::DescribeTransport() const
{
    // While the port is open, the working values describe it. While it is closed, the saved values
    // show what the next opening would use.
    const bool open = portOpen;
    const bool oip = open ? GetWorkingTcpUseOipPort() : GetTcpUseOipPort();
    const bool tcp = open ? GetWorkingTcpUseIpPort() : GetTcpUseIpPort();
    const bool udp = open ? GetWorkingUdpUseIpPort() : GetUdpUseIpPort();
    // OIP is checked before TCP, TCP before UDP, and serial comes last when none of the three is
    // chosen. When closed, OIP shows the fixed OipRemotePort rather than the saved TCP port.
    if (oip) {
        return QStringLiteral("OIP %1:%2")
            .arg(open ? GetWorkingTcpRemoteHost() : GetSavedTcpRemoteHost())
            .arg(open ? GetWorkingTcpRemotePort() : OipRemotePort);
    }
    if (tcp) {
        return QStringLiteral("TCP %1:%2")
            .arg(open ? GetWorkingTcpRemoteHost() : GetSavedTcpRemoteHost())
            .arg(open ? GetWorkingTcpRemotePort() : GetSavedTcpRemotePort());
    }
    if (udp) {
        return QStringLiteral("UDP %1:%2")
            .arg(open ? GetWorkingUdpRemoteHost() : GetSavedUdpRemoteHost())
            .arg(open ? GetWorkingUdpRemotePort() : GetSavedUdpRemotePort());
    }
    QString device;
    if (serialDevice) {
        // A closed device follows the configured number, which the settings may have changed.
        if (!open && serialDevice->PortNumber() != GetCommPortNumber())
            serialDevice->SetPortNumber(GetCommPortNumber());
        device = serialDevice->DevicePath();
    }
    // An open serial port reports the configured Com number together with the working rate, data
    // bits, parity and stop bits that were actually applied.
    if (open)
        return SerialLine(configured.commPortNumber, device, workingBaudRate, workingDataBits, workingParity,
                          workingStopBits);
    return SerialLine(GetCommPortNumber(), device, GetBaudRate(), GetDataBits(), GetParityStr(),
                      GetStopBits());
}
