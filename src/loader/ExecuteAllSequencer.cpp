#include "loader/ExecuteAllSequencer.h"

#include <algorithm>

namespace {
constexpr int LedColourChanges = 10;
constexpr int LedTickMs = 500;
constexpr int CountdownTickMs = 1000;
} // namespace

// --- Execute-all sequencer ---------------------------------------------------------------------------------

ExecuteAllSequencer::ExecuteAllSequencer(SequencerHost& host, QObject* parent) : QObject(parent), m_host(host)
{
    // Each tick of the spacing timer is one step; the step itself decides whether another follows.
    m_spacing.setSingleShot(true);
    m_spacing.setInterval(DefaultSpacingMs);
    m_countdown.setInterval(CountdownTickMs);
    connect(&m_spacing, &QTimer::timeout, this, &ExecuteAllSequencer::Step);
    connect(&m_countdown, &QTimer::timeout, this, &ExecuteAllSequencer::OnCountdownTick);
}

void ExecuteAllSequencer::SetSpacingMs(int ms)
{
    m_spacing.setInterval(std::max(0, ms));
}

void ExecuteAllSequencer::SetTimeoutSeconds(int seconds)
{
    m_timeoutSeconds = std::max(1, seconds);
}

void ExecuteAllSequencer::SetTickMs(int ms)
{
    m_countdown.setInterval(std::max(0, ms));
}

QString ExecuteAllSequencer::CurrentAddress() const
{
    if (m_index < 0 || m_index >= m_addresses.size())
        return {};
    return m_addresses.at(m_index);
}

bool ExecuteAllSequencer::Start(RunKind kind, const QStringList& addresses, bool resetAfterCompletion)
{
    if (m_running || addresses.isEmpty() || kind == RunKind::None)
        return false;
    m_kind = kind;
    m_addresses = addresses;
    m_resetAfterCompletion = resetAfterCompletion;
    m_index = -1;
    m_radioFailed = false;
    m_radioEnded = false;
    m_running = true;
    m_host.RunStateChanged();
    Step();
    return true;
}

void ExecuteAllSequencer::Step()
{
    m_spacing.stop();
    HideTimeout();
    if (!m_running)
        return;

    // A session still open is the current radio's, its work finished: end it first. Its end restarts the
    // spacing timer, and only a later step connects the next radio.
    if (m_host.SessionOpen()) {
        // A session that was open before the first radio is not one of the run's radios: never reset it.
        if (m_index >= 0 && m_resetAfterCompletion && !m_radioFailed)
            m_host.ResetRadio();
        else
            EndSession();
        return;
    }

    ++m_index;
    if (m_index >= m_addresses.size()) {
        EndRun();
        return;
    }
    const QString address = m_addresses.at(m_index);
    m_radioFailed = false;
    m_radioEnded = false;
    m_host.AppendText(QStringLiteral("\r\nConnecting to ") + address + QStringLiteral(" ...\r\n"));
    // The countdown runs before the connect, since a connect that fails at once ends the radio (and stops
    // the countdown) before it returns.
    m_secondsLeft = m_timeoutSeconds;
    m_countdown.start();
    m_host.ConnectRadio(address);
}

void ExecuteAllSequencer::RadioWorkDone()
{
    // Late news of a radio that has already ended must not end the next one early.
    if (!m_running || m_radioEnded || m_index < 0)
        return;
    // The radio's minute ends with its work: the spacing before its session closes is not its time.
    m_countdown.stop();
    m_spacing.start();
}

void ExecuteAllSequencer::RadioEnded()
{
    if (!m_running || m_radioEnded)
        return;
    m_radioEnded = true;
    HideTimeout();
    m_countdown.stop();
    if (m_index >= 0)
        m_host.AppendText(QStringLiteral("\r\nScript Complete for ") + CurrentAddress() +
                          QStringLiteral("\r\n\r\n"));
    m_spacing.start();
}

void ExecuteAllSequencer::StopCountdown()
{
    m_countdown.stop();
    HideTimeout();
}

void ExecuteAllSequencer::MarkRadioFailed()
{
    if (m_running)
        m_radioFailed = true;
}

void ExecuteAllSequencer::Skip()
{
    // Between two radios there is nothing to skip: the radio before has ended, the next is not yet connected.
    if (!m_running || m_radioEnded)
        return;
    m_host.AppendText(QStringLiteral("Radio Skipped by User\r\n"));
    EndSession();
}

void ExecuteAllSequencer::Abort()
{
    if (!m_running)
        return;
    HideTimeout();
    ClearRun();
    m_host.AppendText(QStringLiteral("Script Aborted\r\n\r\n"));
    m_host.DisconnectRadio();
    // The host may have started another run from inside its disconnect; that one has not ended.
    if (!m_running) {
        m_host.RunStateChanged();
        emit RunEnded();
    }
}

void ExecuteAllSequencer::OnCountdownTick()
{
    if (!m_running) {
        m_countdown.stop();
        return;
    }
    --m_secondsLeft;
    m_host.ShowTimeout(m_secondsLeft, true);
    if (m_secondsLeft > 0)
        return;
    m_countdown.stop();
    m_host.AppendText(QStringLiteral("Radio Timeout\r\n"));
    EndSession();
}

void ExecuteAllSequencer::EndSession()
{
    const int index = m_index;
    m_host.DisconnectRadio();
    // The loader's Disconnect reports the end itself; should it not have, the run must still move on.
    if (m_running && m_index == index && !m_radioEnded)
        RadioEnded();
}

void ExecuteAllSequencer::ClearRun()
{
    m_spacing.stop();
    m_countdown.stop();
    m_running = false;
    m_kind = RunKind::None;
    m_addresses.clear();
    m_index = -1;
    m_radioFailed = false;
}

void ExecuteAllSequencer::EndRun()
{
    ClearRun();
    m_host.AppendText(QStringLiteral("Script Completed for All Radios.\r\n\r\n"));
    m_host.RunStateChanged();
    emit RunEnded();
}

void ExecuteAllSequencer::HideTimeout()
{
    m_host.ShowTimeout(m_secondsLeft, false);
}

// --- LED flasher -------------------------------------------------------------------------------------------

LedFlasher::LedFlasher(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(LedTickMs);
    connect(&m_timer, &QTimer::timeout, this, &LedFlasher::OnTick);
}

void LedFlasher::SetTickMs(int ms)
{
    m_timer.setInterval(std::max(0, ms));
}

void LedFlasher::Start()
{
    m_phase = 2;
    m_count = LedColourChanges;
    m_timer.start();
}

void LedFlasher::Stop()
{
    m_timer.stop();
    m_phase = 2;
    m_count = 0;
}

bool LedFlasher::Active() const
{
    return m_timer.isActive();
}

void LedFlasher::OnTick()
{
    // The state moves before the command goes out, so that a receiver may start the sequence again.
    if (m_count <= 0) {
        m_phase = 2;
        m_timer.stop();
        emit Command(QByteArrayLiteral("led.test normal"));
        return;
    }
    --m_count;
    if (m_phase == 1) {
        m_phase = 0;
        emit Command(QByteArrayLiteral("led.test red"));
    } else {
        m_phase = 1;
        emit Command(QByteArrayLiteral("led.test green"));
    }
}
