// The Tx line and sending.
#include "comm/classComm.h"
#include "core/HexConversions.h"
#include "core/ReceiveBox.h"
#include "platform/LocalLinkClient.h"
#include "terminal/HexEntry.h"
#include "terminal/TerminalFormats.h"
#include "terminal/TerminalPacketNumbers.h"
#include "terminal/TxPayload.h"
#include "terminal/formHexText.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "widgets/NumericField.h"

namespace {
// Sixteen byte values as hex, with a trailing space so that repeated copies join into one valid
// hex line.
const QString TestPattern = QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ");
// 512 copies of the 48-character pattern make 24,576 characters, which is 8192 byte values.
constexpr int DebugTestPatternCopies = 512;
// The same mode values that the DMP and S-Record tests pass to OverrideHandshaking.
constexpr qint32 DmpTxMode = 8;
constexpr qint32 SRecordTxMode = 7;
const QByteArray CrLf = QByteArrayLiteral("\r\n");
} // namespace

// Returning true consumes the event before the watched control sees it. Focus events are never
// consumed, and other non-key events go to the base filter.
bool formHexText::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn &&
        (watched == textTxData || watched == textLocalAddr || watched == textRemoteHost)) {
        // Selected after the click that gave the focus has placed the caret.
        QTimer::singleShot(0, this, [line = QPointer<QLineEdit>(static_cast<QLineEdit*>(watched))] {
            if (line)
                line->selectAll();
        });
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return ChildForm::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The window sees F12 before its controls.
    if (key->key() == Qt::Key_F12 && key->modifiers() == Qt::NoModifier && m_flags.FullFeatureMode) {
        AppendTestPattern();
        return true;
    }
    // Alt with a letter belongs to the menu bar and the window's accelerators (one that matched has run
    // before the key gets here); a field never types it.
    const bool altLetter = key->modifiers().testFlag(Qt::AltModifier) &&
                           !key->modifiers().testFlag(Qt::ControlModifier) && !key->text().isEmpty() &&
                           key->text().at(0).unicode() >= 0x20;
    if (altLetter && qobject_cast<QLineEdit*>(watched)) {
        key->ignore();
        return true;
    }
    // Only the Tx line and the expected-answer line get hex-entry handling; Enter in either of
    // them sends the Tx line.
    if (watched == textTxData || watched == txtExpectedRxData)
        return HandleEntryKey(static_cast<QLineEdit*>(watched), key);
    return false;
}

// Returns true when the key is consumed. In ASCII mode everything except Enter goes to the field
// unchanged.
bool formHexText::HandleEntryKey(QLineEdit* line, QKeyEvent* key)
{
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        SendTxData();
        return true;
    }
    if (AsciiMode())
        return false;
    if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && !line->hasSelectedText()) {
        QString text = line->text();
        int caret = line->cursorPosition();
        // HexEntry::Backspace edits the text and caret itself; false leaves the key to the field's
        // own backspace.
        if (!HexEntry::Backspace(text, caret))
            return false;
        line->setText(text);
        // The caret is clamped to the new length in case the text got shorter.
        line->setCursorPosition(std::min(caret, static_cast<int>(line->text().size())));
        return true;
    }
    // Keys that type a character: hex digits (upper-cased) and the space pass, everything else is dropped.
    // Keys that type nothing (arrows, Delete, shortcuts) work as usual.
    const QString typed = key->text();
    if (typed.isEmpty() || typed.at(0).unicode() < 0x20 ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const std::optional<QChar> accepted = HexEntry::AcceptKey(typed.at(0));
    // There are three outcomes. A changed character (for example 'a' becoming 'A') is inserted
    // here and the key is consumed. An unchanged one returns false and the field types it. A
    // rejected one returns true and is dropped.
    if (accepted && *accepted != typed.at(0)) {
        line->insert(QString(*accepted));
        return true;
    }
    return !accepted;
}

// Any call made while setText below is running returns at once through m_reformatting, so a
// reformat never nests.
void formHexText::ReformatHexLine(QLineEdit* line)
{
    if (m_reformatting)
        return;
    QString text = line->text();
    // A caret at the end stays at the end even if reformatting lengthened the text; otherwise the
    // caret moved by Reformat is clamped to the new length.
    const bool atEnd = line->cursorPosition() >= text.size();
    int caret = line->cursorPosition();
    HexEntry::Reformat(text, caret);
    // Unchanged text leaves the field and its caret alone.
    if (text == line->text())
        return;
    m_reformatting = true;
    line->setText(text);
    line->setCursorPosition(atEnd ? static_cast<int>(line->text().size())
                                  : std::min(caret, static_cast<int>(line->text().size())));
    m_reformatting = false;
}

void formHexText::AppendTestPattern()
{
    const int copies = m_flags.DebugTestMode ? DebugTestPatternCopies : 1;
    textTxData->setText(textTxData->text() + TestPattern.repeated(copies));
    textTxData->setCursorPosition(static_cast<int>(textTxData->text().size()));
    textTxData->setFocus(Qt::ShortcutFocusReason);
}

// The send time is recorded for response timing before anything else, even when the line then goes
// to the link or is not sent at all.
void formHexText::SendTxData()
{
    if (!m_port)
        return;
    m_responseTimes.RecordSend(m_clock.nsecsElapsed() / 1000);
    ShowCounters();

    QString text = textTxData->text();
    if (chkAddHeader->isChecked()) {
        // With a header, count 5 and text "AB" send "5AB", and the next header is 6; 32767 is
        // followed by 0.
        text = QString::number(m_headerCount) + text;
        // A 16-bit count that starts again at 0 rather than overflowing.
        m_headerCount = m_headerCount >= 32767 ? 0 : m_headerCount + 1;
    }
    // The DMP checkbox forces DMP framing whatever mode the port is set to.
    const qint32 txMode = checkDmpTest->isChecked() ? DmpTxMode : m_port->GetTxModeValue();

    // While the link is up, a checked box sends the line to the peer instead of the port; with the
    // box unchecked, empty lines from the link are not sent.
    if (m_ddeDestination && m_ddeDestination->IsLinked()) {
        if (checkDdeEnable->isChecked()) {
            SendToDdeSource(text);
            return;
        }
        if (text.isEmpty())
            return;
    }
    if (AsciiMode())
        SendAscii(text.toLatin1(), txMode);
    else
        SendHex(text, txMode);
}

void formHexText::EnsureTcpConnected()
{
    if (IsTcp() && !m_port->GetTcpConnected())
        ToggleIpConnection();
}

// The buffer is sized to the text length, an upper bound on the byte count. Nothing is sent when
// no hex byte parses. The log shows the typed text, not the framed bytes, and only when the port
// reports bytes sent.
void formHexText::SendHex(const QString& text, qint32 txMode)
{
    if (text.isEmpty())
        return;
    ByteValueArray values(0, static_cast<int>(text.size()));
    const int count = ConvertHexStrToBuffer(values, text, 0);
    if (count <= 0)
        return;
    ByteValueArray frame;
    int length = count;
    const ByteValueArray* out = &values;
    // Sync/escape framing and packet numbers exclude each other; numbering writes into the byte
    // values in place.
    if (IsSyncEscMode(txMode)) {
        length = m_port->MessSyncEsc(frame, values, count);
        out = &frame;
    } else if (checkPacketNumbers->isChecked()) {
        NumberHexPackets(values, count, TerminalPacketNumbers::tx);
    }
    // Connecting and sending may wait with window events running; a window closed meanwhile logs nothing.
    const HandlerScope scope(*this);
    qint32 sent = 0;
    if (IsTcp()) {
        EnsureTcpConnected();
        // Connecting may have run window events that closed the window, so the port is not used
        // after that.
        if (!scope.StillOpen())
            return;
        sent = m_port->SendBufTcp(*out, length);
    } else if (IsUdp()) {
        sent = m_port->SendBufUdp(*out, length);
    } else {
        sent = m_port->SendBuffer(*out, length, txMode);
    }
    if (!scope.StillOpen())
        return;
    if (sent > 0)
        AppendHexText(*textTxedData, QStringLiteral("\r\n") + text, true, false);
}

void formHexText::TcpSendRefused(bool tmpRefused)
{
    // A label rather than a box: with Auto Resend, refusals come many times a second.
    labelTxRefused->setVisible(tmpRefused);
}

// Returns the port's byte count, or 0 when the window closed while connecting; the callers here
// ignore it.
qint32 formHexText::SendOnTransport(const QByteArray& text, qint32 txMode)
{
    if (IsTcp()) {
        const HandlerScope scope(*this);
        EnsureTcpConnected();
        return scope.StillOpen() ? m_port->SendStrTcp(text) : 0;
    }
    if (IsUdp())
        return m_port->SendStrUdp(text);
    return m_port->SendString(text, txMode);
}

// The mapped mode picks S-Record, DMP or a plain line. A plain line always goes out with CR-LF,
// even when empty, but only a non-empty one is logged.
void formHexText::SendAscii(QByteArray text, qint32 txMode)
{
    const qint32 mapped = MapAsciiTxMode(txMode);
    if (mapped == SRecordTxMode) {
        SendSRecord(QString::fromLatin1(text));
        return;
    }
    if (mapped == DmpTxMode) {
        SendDmp(text);
        return;
    }
    if (checkPacketNumbers->isChecked())
        text = NumberAsciiLine(text, TerminalPacketNumbers::tx);
    const HandlerScope scope(*this);
    SendOnTransport(text + CrLf, mapped);
    if (scope.StillOpen() && !text.isEmpty())
        AppendAsciiText(*textTxedData, CrLf + text, false, true, false);
}

void formHexText::SendDmp(const QByteArray& text)
{
    // The station stays a double, while the device and function are cut to 16 bits.
    const double station = textDmpID->Value();
    const auto device = static_cast<qint16>(textDmpPort->Value());
    const auto function = static_cast<qint16>(textDmpFunc->Value());
    const QByteArray frame = m_port->MessDmp(text, station, function, device);
    const HandlerScope scope(*this);
    SendOnTransport(frame, DmpTxMode);
    if (!scope.StillOpen())
        return;
    AppendAsciiText(*textTxedData, FormatDmpTxLog(station, device, function, text), false, true, false);
}

void formHexText::SendSRecord(const QString& line)
{
    qint32 address = 0;
    std::vector<qint16> bytes;
    // ParseSRecordLine fills the address and data bytes, and the port's record text gets "S1" in
    // front of it.
    ParseSRecordLine(line, address, bytes);
    const QByteArray record =
        QByteArrayLiteral("S1") + m_port->MessSRecord(address, bytes.data(), static_cast<int>(bytes.size()));
    const HandlerScope scope(*this);
    SendOnTransport(record + CrLf, SRecordTxMode);
    if (!scope.StillOpen())
        return;
    AppendAsciiText(*textTxedData, CrLf + record, false, true, false);
}
