// Polling without a hand on the keyboard: auto resend, repoll on reply or carrier drop, the expected-answer
// check and the response times.
#include "comm/classComm.h"
#include "terminal/formHexText.h"
#include "widgets/NumericField.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>
#include <QLineEdit>

void formHexText::SetAutoResend(bool on)
{
    if (on)
        timerAutoResend.start();
    else
        timerAutoResend.stop();
}

void formHexText::AutoResendTick()
{
    // A serial port that is not open (its device lost, or it never opened) would answer every resend with
    // a "Not Open" box, each on top of the last: resending stops instead, its box visibly unticked.
    if (m_port && m_port->OnSerialLine() && !m_port->GetCommPortOpen()) {
        chkAutoResend->setChecked(false);
        return;
    }
    SendTxData();
}

void formHexText::SetResendDelay(double value)
{
    timerAutoResend.setInterval(value > MinResendIntervalMs ? static_cast<int>(value) : MinResendIntervalMs);
}

void formHexText::RxDcdChange(bool dcdFlag)
{
    const bool dropped = !dcdFlag && m_previousDcd;
    m_previousDcd = dcdFlag;
    if (dropped && chkAutoRepollOnDCD->isChecked())
        SendTxData();
}

void formHexText::CheckReceivedData(qint64 arrivalUs)
{
    if (m_responseTimes.Polls() <= 0)
        return;
    const QString expected = txtExpectedRxData->text();
    if (!chkRequireExactResponse->isChecked() || expected.isEmpty()) {
        UpdateResponseTimes(arrivalUs);
        return;
    }
    // Only text that arrived since the last search can hold an unmarked answer; the search goes on after
    // each marker it writes, so a marker is never taken for an answer.
    qsizetype from = std::max<qsizetype>(0, textRxedData->TextLength() - m_uncheckedTail);
    // A repoll on reply sends from here, and sending may wait with window events running.
    const HandlerScope scope(*this);
    for (;;) {
        const qsizetype at = textRxedData->IndexOf(expected, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        UpdateResponseTimes(arrivalUs);
        if (!scope.StillOpen())
            return;
        const QString marker = QStringLiteral(" **Received Wanted Message #") +
                               QString::number(m_responseTimes.Answers()) + QStringLiteral("** ");
        textRxedData->SetSelection(at, expected.size());
        textRxedData->ReplaceSelection(marker);
        textRxedData->MoveCaretToEnd();
        from = at + marker.size();
    }
    // An answer split over two arrivals is found when its end arrives.
    m_uncheckedTail = std::min(textRxedData->TextLength() - from, expected.size() - 1);
    m_uncheckedTail = std::max<qsizetype>(m_uncheckedTail, 0);
}

void formHexText::UpdateResponseTimes(qint64 arrivalUs)
{
    if (!m_responseTimes.RecordAnswer(arrivalUs))
        return;
    ShowCounters();
    if (chkAutoRepollOnReply->isChecked())
        SendTxData();
}

void formHexText::ShowCounters()
{
    textNumPolls->SetValue(static_cast<double>(m_responseTimes.Polls()));
    textNumPollsRxd->SetValue(static_cast<double>(m_responseTimes.Answers()));
    textMin->SetValue(m_responseTimes.Min());
    TextAvg->SetValue(m_responseTimes.Avg());
    textMax->SetValue(m_responseTimes.Max());
}

void formHexText::ResetCounters()
{
    m_responseTimes.Reset();
    m_headerCount = 0;
    ShowCounters();
}

void formHexText::ShowExpectedControls()
{
    expectedRow->setVisible(chkRequireExactResponse->isChecked());
}

void formHexText::ExpectedTextChanged()
{
    // A new expected text is looked for in everything the box holds.
    m_uncheckedTail = textRxedData->TextLength();
}

void formHexText::RxSpecial(const QByteArray& rxStr)
{
    if (checkPause->isChecked())
        return;
    QueueInsert(QString::fromLatin1(rxStr), true);
}
