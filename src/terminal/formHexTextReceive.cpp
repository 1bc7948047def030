// Received data: the port object's callbacks and the way to the receive box.
#include "comm/classComm.h"
#include "core/HexConversions.h"
#include "core/ReceiveBox.h"
#include "terminal/TerminalPacketNumbers.h"
#include "terminal/formHexText.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>

namespace {

// In ASCII mode this pair is put before CR-LF framed lines and decoded packets so that each starts
// on a fresh line of the receive box; hex mode never gets it.
const QByteArray CrLf = QByteArrayLiteral("\r\n");

// Passes everything to the real box and counts the characters put into it, so that the window knows how
// much new text the expected-answer search has to look at whatever trimming removed.
class CountingBox : public RichTextBox
{
public:
    explicit CountingBox(RichTextBox& box) : m_box(box) {}
    // Characters added through ReplaceSelection since ApplyReceived last read it; ApplyReceived
    // adds it to the unchecked tail and sets it back to 0 after every entry.
    qsizetype inserted = 0;

    qsizetype TextLength() const override { return m_box.TextLength(); }
    QString Text() const override { return m_box.Text(); }
    qsizetype MaxLength() const override { return m_box.MaxLength(); }
    int WidthTwips() const override { return m_box.WidthTwips(); }
    void RemoveLeading(qsizetype count) override { m_box.RemoveLeading(count); }
    void MoveCaretToEnd() override { m_box.MoveCaretToEnd(); }
    void ReplaceSelection(const QString& text) override
    {
        // Only growth is counted. For example, 100 characters before and 120 after add 20; a
        // replace that leaves the box no longer than before adds 0, never a negative number.
        const qsizetype before = m_box.TextLength();
        m_box.ReplaceSelection(text);
        inserted += std::max<qsizetype>(0, m_box.TextLength() - before);
    }
    QString SelectedText() const override { return m_box.SelectedText(); }
    bool IsLocked() const override { return m_box.IsLocked(); }

private:
    RichTextBox& m_box;
};

} // namespace

bool formHexText::DisplayNow() const
{
    // While polls are counted, every arrival is shown and checked at once, so that an answer is timed and a
    // repoll sent exactly when the answer arrives.
    return m_responseTimes.Polls() > 0;
}

// Hex entries are turned into hex text when queued, while ASCII entries keep their raw bytes. A
// time of day is stored only when time stamps are on, and its validity is what later decides
// whether a stamp is printed.
void formHexText::QueueReceived(ReceiveBatcher::Entry::Kind kind, QByteArray bytes, bool endsArrival)
{
    ReceiveBatcher::Entry entry;
    entry.kind = kind;
    if (kind == ReceiveBatcher::Entry::Kind::Hex)
        entry.text = ConvertStrToHexStr(bytes);
    else
        entry.bytes = std::move(bytes);
    if (m_addTimeStamp)
        entry.timeOfDay = QTime::currentTime();
    // Microseconds since the window's clock started: 2,500,000 ns gives 2500.
    entry.arrivalUs = m_clock.nsecsElapsed() / 1000;
    entry.endsArrival = endsArrival;
    m_batcher.Add(std::move(entry), DisplayNow());
}

// Inserted text goes in verbatim with no time stamp, and it ignores the ASCII or hex mode.
void formHexText::QueueInsert(const QString& text, bool endsArrival)
{
    ReceiveBatcher::Entry entry;
    entry.kind = ReceiveBatcher::Entry::Kind::Insert;
    entry.text = text;
    entry.arrivalUs = m_clock.nsecsElapsed() / 1000;
    entry.endsArrival = endsArrival;
    m_batcher.Add(std::move(entry), DisplayNow());
}

// Each entry is appended through the counting wrapper, so m_uncheckedTail grows by exactly what
// went into the box. The expected-answer check runs only after an entry that ends an arrival, and
// it gets that arrival's time so the answer can be timed.
void formHexText::ApplyReceived(std::vector<ReceiveBatcher::Entry>& entries)
{
    using Kind = ReceiveBatcher::Entry::Kind;
    CountingBox box(*textRxedData);
    // The answer check may repoll, and sending may wait with window events running.
    const HandlerScope scope(*this);
    for (ReceiveBatcher::Entry& entry : entries) {
        // Checked before every entry: the previous entry's answer check may have run window events
        // that closed the window, and the rest of the batch is then dropped.
        if (!scope.StillOpen())
            return;
        const bool stamp = entry.timeOfDay.isValid();
        switch (entry.kind) {
        case Kind::Hex:
            AppendHexText(box, entry.text, true, stamp, entry.timeOfDay);
            break;
        case Kind::Ascii:
            AppendAsciiText(box, entry.bytes, false, true, stamp, entry.timeOfDay);
            break;
        case Kind::AsciiCrLf:
            // Differs from the Ascii case only in the third argument, which is true for CR-LF
            // framed DMP lines.
            AppendAsciiText(box, entry.bytes, true, true, stamp, entry.timeOfDay);
            break;
        case Kind::Insert:
            // Inserts always land at the end, wherever the user left the caret.
            box.MoveCaretToEnd();
            box.ReplaceSelection(entry.text);
            break;
        }
        m_uncheckedTail += box.inserted;
        box.inserted = 0;
        if (entry.endsArrival)
            CheckReceivedData(entry.arrivalUs);
    }
}

void formHexText::FlushReceived()
{
    m_batcher.Flush();
}

void formHexText::RxRawData(const QByteArray& rxStr)
{
    // While paused, data is dropped, not held back for later.
    if (checkPause->isChecked())
        return;
    QueueReceived(AsciiMode() ? ReceiveBatcher::Entry::Kind::Ascii : ReceiveBatcher::Entry::Kind::Hex, rxStr);
}

void formHexText::RxCrLfData(const QByteArray& rxStr)
{
    if (checkPause->isChecked())
        return;
    // Hex mode gets no line break here; the raw bytes are shown as they came.
    if (AsciiMode())
        QueueReceived(ReceiveBatcher::Entry::Kind::Ascii, CrLf + rxStr);
    else
        QueueReceived(ReceiveBatcher::Entry::Kind::Hex, rxStr);
}

// Hex mode shows the op code byte followed by rxLength data bytes, with CR-LF after the hex text.
// ASCII mode shows the data bytes only, with CR-LF before them. For example, op code 0x12 with 2
// bytes 0x34 0x56 becomes the bytes 12 34 56 in hex mode. A negative rxLength adds no data bytes.
void formHexText::RxDecodedData(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData)
{
    if (checkPause->isChecked())
        return;
    QByteArray data;
    data.reserve(std::max<qint16>(rxLength, 0) + 1);
    if (!AsciiMode())
        data.append(static_cast<char>(rxOpCode));
    for (int i = 0; i < rxLength; ++i)
        data.append(static_cast<char>(rxData.Get(i)));
    if (AsciiMode()) {
        QueueReceived(ReceiveBatcher::Entry::Kind::Ascii, CrLf + data);
        return;
    }
    ReceiveBatcher::Entry entry;
    entry.kind = ReceiveBatcher::Entry::Kind::Hex;
    entry.text = ConvertStrToHexStr(data) + QStringLiteral("\r\n");
    if (m_addTimeStamp)
        entry.timeOfDay = QTime::currentTime();
    entry.arrivalUs = m_clock.nsecsElapsed() / 1000;
    m_batcher.Add(std::move(entry), DisplayNow());
}

void formHexText::RxTcpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    ReceiveNetworkData(rxStr, tmpPeerAddrStr, tmpPeerPort, true);
}

void formHexText::RxUdpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    ReceiveNetworkData(rxStr, tmpPeerAddrStr, tmpPeerPort, false);
}

void formHexText::ReceiveNetworkData(const QByteArray& rxStr, const QString& peerAddr, qint32 peerPort,
                                     bool tcp)
{
    if (checkPause->isChecked() || rxStr.isEmpty() || !m_port)
        return;
    QByteArray kept = rxStr;
    if (tcp && timerTcpDelay.isActive()) {
        // The first characters after a connect are the far end's greeting; up to 9 of them are dropped.
        const qint64 total = qint64(m_discardCount) + rxStr.size();
        if (total <= TcpDiscardLimit) {
            m_discardCount = static_cast<int>(total);
            kept.clear();
        } else {
            kept = rxStr.right(static_cast<qsizetype>(total - TcpDiscardLimit));
            m_discardCount = TcpDiscardLimit;
        }
    }

    // What is queued is shown at once while polls are counted, and a repoll on reply may wait in the send
    // with window events running.
    const HandlerScope scope(*this);
    // A header goes in whenever the sending address changes; a change of port alone adds none. It
    // ends the arrival only when no data follows, so the answer check still runs once per arrival.
    if (peerAddr != m_lastPeerForHeader) {
        m_lastPeerForHeader = peerAddr;
        QueueInsert(QStringLiteral("\r\n[") + peerAddr + QStringLiteral("] - \r\n"), kept.isEmpty());
        if (!scope.StillOpen())
            return;
    }
    if (tcp) {
        if (peerAddr != m_lastPeerForCaption) {
            m_lastPeerForCaption = peerAddr;
            UpdateIpCaption();
        }
    } else {
        // A port that arrives as a negative value is mapped back into 0..65535: -1 becomes 65535
        // and -25536 becomes 40000.
        const qint32 senderPort = peerPort < 0 ? peerPort + 65536 : peerPort;
        // UDP follows both address and port, because replies go to the last sender; TCP only
        // retitles the window.
        if (peerAddr != m_lastPeerForCaption || senderPort != m_port->GetUdpRemotePort()) {
            // A UDP terminal answers whoever sent last.
            m_lastPeerForCaption = peerAddr;
            m_port->SetUdpRemotePort(senderPort);
            m_port->SetUdpHostAddr(peerAddr);
            UpdateIpCaption();
        }
    }
    if (!kept.isEmpty())
        QueueReceived(AsciiMode() ? ReceiveBatcher::Entry::Kind::Ascii : ReceiveBatcher::Entry::Kind::Hex,
                      kept);

    if (m_flags.DebugTestMode && scope.StillOpen()) {
        // The TCP echo is what survived the greeting discard, or the whole input when all of it
        // was discarded; the UDP echo is always the whole input.
        const QByteArray& echo = kept.isEmpty() ? rxStr : kept;
        if (tcp)
            m_port->SendStrTcp(echo);
        else
            m_port->SendStrUdp(rxStr);
    }
}

void formHexText::ClearRx()
{
    // Pending entries are applied first and then wiped with the rest, so nothing from before the
    // clear shows up after it.
    m_batcher.Flush();
    textRxedData->Clear();
    m_uncheckedTail = 0;
    TerminalPacketNumbers::rx = 0;
}

// Clears the sent-data log and starts transmit packet numbering again from 0.
void formHexText::ClearTx()
{
    textTxedData->Clear();
    TerminalPacketNumbers::tx = 0;
}
