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

void formHexText::RegisterForTerminalData()
{
    // Network terminals keep their TCP or UDP registrations throughout; only a serial terminal watches the
    // logical port's raw data and carrier.
    if (!IsSerial())
        return;
    m_port->RegisterForRawData(this);
    // Each registration opens a closed port and reports its failure: one failed opening is one message.
    if (m_port->GetCommPortOpen())
        m_port->RegisterForDcdChange(this);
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
    m_port->DeRegisterForAll(this);
    if (checked) {
        m_port->RegisterForDmpData(this);
        m_port->OverrideHandshaking(DmpTxMode, false, 0);
        m_port->OverrideSettings(m_port->GetDmpBaudRate());
        ShowDmpControls(true);
        if (IsSerial())
            ResizeWidthBy(DmpFieldsWidthTwips);
    } else {
        RegisterForTerminalData();
        m_port->RestoreHandshaking();
        m_port->RestoreSettings();
        ShowDmpControls(false);
        if (IsSerial())
            ResizeWidthBy(-DmpFieldsWidthTwips);
    }
}

void formHexText::SRecordTestClicked(bool checked)
{
    if (checkDmpTest->isChecked()) {
        checkSRecordTest->setChecked(false);
        return;
    }
    if (!m_port)
        return;
    m_port->DeRegisterForAll(this);
    if (checked) {
        m_port->RegisterForSRecord(this);
        m_port->OverrideHandshaking(SRecordTxMode, false, 0);
    } else {
        RegisterForTerminalData();
        m_port->RestoreHandshaking();
    }
}

void formHexText::ApplyTestSettings()
{
    if (!m_port)
        return;
    if (checkDmpTest->isChecked()) {
        m_port->OverrideHandshaking(DmpTxMode, false, 0);
        m_port->OverrideSettings(m_port->GetDmpBaudRate());
        checkSRecordTest->setChecked(false);
    } else if (checkSRecordTest->isChecked()) {
        m_port->OverrideHandshaking(SRecordTxMode, false, 0);
        m_port->RestoreSettings();
        checkDmpTest->setChecked(false);
    } else {
        m_port->RestoreHandshaking();
        m_port->RestoreSettings();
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
