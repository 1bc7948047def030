// The DMP test and the S-Record test.
#include "comm/classComm.h"
#include "terminal/TerminalFormats.h"
#include "terminal/TerminalPacketNumbers.h"
#include "terminal/formHexText.h"

#include <QCheckBox>
#include <QWidget>

namespace {
constexpr qint32 DmpTxMode = 8;
constexpr qint32 SRecordTxMode = 7;
} // namespace

void formHexText::ShowDmpControls(bool on)
{
    dmpRow->setVisible(on);
    dmpRow->setEnabled(on);
}

void formHexText::DmpTestClicked(bool checked)
{
    // The two tests exclude each other.
    if (checkSRecordTest->isChecked()) {
        checkDmpTest->setChecked(false);
        return;
    }
    if (!m_port)
        return;
    // Every call on the port may wait in a message box; the window may be closed meanwhile.
    const HandlerScope scope(*this);
    classComm& port = *m_port;
    port.DeRegisterForAll(this);
    if (Stopped(scope, port) || !RegisterForShownData(scope))
        return;
    if (checked) {
        port.OverrideHandshaking(DmpTxMode, false, 0);
        if (Stopped(scope, port))
            return;
        port.OverrideSettings(port.GetDmpBaudRate());
    } else {
        port.RestoreHandshaking();
        if (Stopped(scope, port))
            return;
        port.RestoreSettings();
    }
    if (Stopped(scope, port))
        return;
    ShowDmpControls(checked);
    if (IsSerial())
        ResizeWidthBy(checked ? DmpFieldsWidthTwips : -DmpFieldsWidthTwips);
}

void formHexText::SRecordTestClicked(bool checked)
{
    if (checkDmpTest->isChecked()) {
        checkSRecordTest->setChecked(false);
        return;
    }
    if (!m_port)
        return;
    const HandlerScope scope(*this);
    classComm& port = *m_port;
    port.DeRegisterForAll(this);
    if (Stopped(scope, port) || !RegisterForShownData(scope))
        return;
    if (checked)
        port.OverrideHandshaking(SRecordTxMode, false, 0);
    else
        port.RestoreHandshaking();
}

void formHexText::ApplyTestSettings()
{
    if (!m_port)
        return;
    const HandlerScope scope(*this);
    classComm& port = *m_port;
    if (checkDmpTest->isChecked()) {
        port.OverrideHandshaking(DmpTxMode, false, 0);
        if (Stopped(scope, port))
            return;
        port.OverrideSettings(port.GetDmpBaudRate());
        if (Stopped(scope, port))
            return;
        checkSRecordTest->setChecked(false);
    } else if (checkSRecordTest->isChecked()) {
        port.OverrideHandshaking(SRecordTxMode, false, 0);
        if (Stopped(scope, port))
            return;
        port.RestoreSettings();
        if (Stopped(scope, port))
            return;
        checkDmpTest->setChecked(false);
    } else {
        port.RestoreHandshaking();
        if (Stopped(scope, port))
            return;
        port.RestoreSettings();
    }
}

void formHexText::RxDmpData(qint16 rxDmpIndex)
{
    if (rxDmpIndex < 0 || rxDmpIndex >= classComm::MessageTableSize || checkPause->isChecked() || !m_port)
        return;
    // The port's table slot is read now: it is reused by later messages.
    const DmpMessage& message = m_port->GetDmpMessage(rxDmpIndex);
    if (!AsciiMode()) {
        if (!message.data.isEmpty())
            QueueReceived(ReceiveBatcher::Entry::Kind::Hex, message.data);
        return;
    }
    QueueReceived(ReceiveBatcher::Entry::Kind::AsciiCrLf,
                  FormatDmpRxAscii(message, checkPacketNumbers->isChecked(), TerminalPacketNumbers::rx));
}

void formHexText::RxSRecordData(qint16 rxSRecordIndex)
{
    if (rxSRecordIndex < 0 || rxSRecordIndex >= classComm::MessageTableSize || checkPause->isChecked() ||
        !m_port)
        return;
    QueueReceived(ReceiveBatcher::Entry::Kind::Ascii, FormatSRecordLine(m_port->GetSRecord(rxSRecordIndex)));
}
