#include "loader/LoaderController.h"

#include "loader/AddressList.h"
#include "loader/RadioAddress.h"
#include "platform/Prompter.h"

namespace {
const QString Caption = QStringLiteral("Orbex Loader");
const QByteArray ScriptEndMarker = "Execute All: Radio Done";

QByteArray Latin1(const QString& text)
{
    return text.toLatin1();
}
} // namespace

LoaderController::LoaderController(Prompter& prompter, QObject* parent)
    : QObject(parent), m_prompter(prompter), m_sequencer(*this), m_leds(this)
{
    m_resetTimer.setSingleShot(true);
    m_resetTimer.setInterval(StationResetDelayMs);
    connect(&m_resetTimer, &QTimer::timeout, this, &LoaderController::Disconnect);

    connect(&m_session, &CliSession::TextShown, this, &LoaderController::TextAppended);
    connect(&m_session, &CliSession::LoggedIn, this, &LoaderController::AfterLogin);
    connect(&m_session, &CliSession::ReplyTaken, this, &LoaderController::OnReplyTaken);
    connect(&m_session, &CliSession::ConnectFailed, this, &LoaderController::OnConnectFailed);
    connect(&m_session, &CliSession::Closed, this, &LoaderController::OnClosed);
    connect(&m_leds, &LedFlasher::Command, this,
            [this](const QByteArray& command) { m_session.SendLine(command); });
}

LoaderController::~LoaderController() = default;

LoaderFlags LoaderController::Flags() const
{
    LoaderFlags flags;
    flags.ftpOpen = m_ftpOpen;
    flags.telnetOpen = m_telnetOpen;
    flags.proxyConnected = m_proxyConnected;
    flags.securityLogin = m_securityLogin;
    flags.executeAllRunning = m_sequencer.Running();
    return flags;
}

void LoaderController::SetInputs(const Inputs& inputs)
{
    m_inputs = inputs;
    m_sequencer.SetResetAfterCompletion(inputs.resetAfterCompletion);
}

void LoaderController::SetStationResetDelayMs(int ms)
{
    m_resetTimer.setInterval(ms);
}

void LoaderController::SetLedTickMs(int ms)
{
    m_leds.SetTickMs(ms);
}

void LoaderController::ShowError(const QString& text)
{
    // A run goes on by itself: a box would stop it until someone comes back to the screen, so its errors
    // go into the received text.
    if (m_sequencer.Running())
        emit TextAppended(QStringLiteral("Error: ") + text + QStringLiteral("\r\n"));
    else
        m_prompter.ShowExclamation(Caption, text);
}

// A server that cannot be connected to: the user is told, and a run goes on to its next radio.
void LoaderController::RefuseConnect(const QString& text)
{
    ShowError(text);
    if (m_sequencer.Running())
        Disconnect();
}

// Until the FTP work is there, every Connect is a telnet-only one.
void LoaderController::Connect()
{
    emit FlagsChanged();
    if (m_inputs.server.trimmed().isEmpty()) {
        RefuseConnect(QStringLiteral("Please enter a server name!"));
        return;
    }
    m_session.SetCredentials(Latin1(m_inputs.user), Latin1(m_inputs.password));
    if (m_proxyConnected) {
        m_session.SendLine("telnet " + Latin1(m_inputs.server));
    } else {
        QString error;
        const std::optional<RadioAddress> address = ParseRadioAddress(m_inputs.server, &error);
        if (!address) {
            RefuseConnect(error);
            return;
        }
        m_connectedTo = address->ToString();
        m_session.Open(*address);
    }
    m_session.SetState(CliState::LoggingIn);
    m_telnetOpen = true;
    m_securityLogin = false;
    emit FlagsChanged();
    emit CaptionChanged(Caption + QStringLiteral(" - ") + m_inputs.server);
}

void LoaderController::Disconnect()
{
    m_resetTimer.stop();
    // The LED sequence was meant for this radio: the rest of it must not reach the next one's login.
    m_leds.Stop();
    if (m_proxyConnected) {
        // The proxy stays connected: the radio's session ends, and the proxy is told so. What the proxy
        // says from now on is shown as it comes, as after connecting to it; a login that never finished
        // would otherwise keep it hidden for good.
        m_session.SendLine("quit");
        m_session.Send(QByteArray("\x03\x00", 2));
        m_session.SetState(CliState::Idle);
    } else {
        m_session.Close();
    }
    EndRadioSession();
}

void LoaderController::EndRadioSession()
{
    m_ftpOpen = false;
    m_telnetOpen = false;
    m_securityLogin = false;
    emit CaptionChanged(Caption + QStringLiteral(" - Not Connected"));
    emit FlagsChanged();
    if (m_sequencer.Running())
        m_sequencer.RadioEnded();
}

void LoaderController::ProxyConnect()
{
    // One connection carries either the proxy or a radio's session.
    if (m_ftpOpen || m_telnetOpen || m_proxyConnected || m_sequencer.Running())
        return;
    QString error;
    const QString port = m_inputs.proxyPort.trimmed();
    std::optional<RadioAddress> proxy;
    if (m_inputs.proxyServer.trimmed().isEmpty())
        error = QStringLiteral("Please enter the proxy's IP address.");
    else if (port.isEmpty())
        error = QStringLiteral("Please enter the proxy's port (1 to 65535).");
    else
        proxy = ParseRadioAddress(m_inputs.proxyServer.trimmed() + QLatin1Char(':') + port, &error);
    if (!proxy) {
        m_prompter.ShowExclamation(Caption, error);
        return;
    }
    m_connectedTo = proxy->ToString();
    m_session.Open(*proxy);
    m_proxyConnected = true;
    m_session.SetState(CliState::Idle);
    emit FlagsChanged();
}

void LoaderController::ProxyDisconnect()
{
    m_leds.Stop();
    m_resetTimer.stop();
    m_session.Close();
    m_proxyConnected = false;
    // A radio's session through the proxy went with the proxy's connection: the window must not go on
    // showing it as connected.
    if (SessionOpen())
        EndRadioSession();
    else
        emit FlagsChanged();
}

void LoaderController::SubmitCommand(const QString& command)
{
    m_session.SendLine(Latin1(command));
}

void LoaderController::StationReset()
{
    m_session.SendLine("stationreset");
    m_resetTimer.start();
}

void LoaderController::FlashLeds()
{
    m_leds.Start();
}

QString LoaderController::NormalizedScript() const
{
    QString script = m_inputs.cliScript;
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!script.endsWith(QLatin1Char('\n')))
        script += QLatin1Char('\n');
    return script;
}

void LoaderController::ExecuteAll()
{
    const QString script = NormalizedScript();
    if (script != m_inputs.cliScript) {
        m_inputs.cliScript = script;
        emit CliScriptChanged(script);
    }
    const QStringList addresses = ParseAddressList(m_inputs.addressList);
    if (addresses.isEmpty()) {
        // Nothing to run, so there is nothing to warn about either.
        m_prompter.ShowExclamation(QStringLiteral("Execute All Command Error"),
                                   QStringLiteral("Error: There are no IP Addresses entered in list."));
        return;
    }
    const quint64 shutdowns = m_shutdowns;
    if (ScriptContainsStationReset(script)) {
        const Prompter::Answer answer = m_prompter.MessageBox(
            QStringLiteral("CLI Script Error"),
            QStringLiteral("CLI command list can NOT contain \"stationreset\" command.\r\n"
                           "Use \"Reset Radios After Completion\" checkbox instead.\r\n\r\n"
                           "Do you want to continue anyways?"),
            Prompter::Icon::Exclamation, Prompter::Buttons::YesNoCancel);
        if (answer != Prompter::Answer::Yes)
            return;
    }
    // The box above lets events run: a session may have been opened, or the window closed, meanwhile.
    if (shutdowns != m_shutdowns || m_sequencer.Running() || SessionOpen())
        return;
    m_sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, addresses, m_inputs.resetAfterCompletion);
}

void LoaderController::Shutdown()
{
    ++m_shutdowns;
    if (m_sequencer.Running())
        m_sequencer.Abort(); // disconnects too
    if (SessionOpen())
        Disconnect();
    if (m_proxyConnected)
        ProxyDisconnect();
}

void LoaderController::SkipToNextRadio()
{
    m_sequencer.Skip();
}

void LoaderController::AbortScript()
{
    m_sequencer.Abort();
}

void LoaderController::AfterLogin()
{
    if (m_sequencer.Running() && m_sequencer.Kind() == ExecuteAllSequencer::RunKind::CliCommands) {
        QByteArray script = Latin1(NormalizedScript());
        script.replace("\n", "\r\n");
        m_session.Send(script);
        m_session.SendLine(ScriptEndMarker);
        m_session.SetState(CliState::RunningScript);
        return;
    }
    if (m_session.State() == CliState::Idle) {
        m_session.SetState(CliState::ReadingIpConfig);
        m_session.SendLine("ipconfig");
    }
}

void LoaderController::OnReplyTaken(CliState state, const QByteArray& text)
{
    switch (state) {
    case CliState::ReadingIpConfig:
        if (const std::optional<AddressReport> report = ParseAddressReport(text))
            emit AddressesRead(*report);
        m_session.SetState(CliState::Idle);
        break;
    case CliState::RunningScript:
        m_session.SetState(CliState::Idle);
        if (m_sequencer.Running())
            m_sequencer.RadioWorkDone();
        break;
    default:
        break;
    }
}

// A session that never opened is not shown as connected: it ends as Disconnect ends it, and a run goes on
// to its next radio at once.
void LoaderController::OnConnectFailed(const QString& reason)
{
    emit TextAppended(QStringLiteral("\r\n") + reason + QStringLiteral("\r\n"));
    if (m_telnetOpen && !m_proxyConnected) {
        Disconnect();
        return;
    }
    if (m_proxyConnected && !m_telnetOpen) {
        m_proxyConnected = false;
        emit FlagsChanged();
    }
}

// The radio's side ended the session. The flags stay as they are until Disconnect (or the run's
// countdown), but the user sees why nothing more comes.
void LoaderController::OnClosed()
{
    emit TextAppended(QStringLiteral("\r\nConnection closed by ") + m_connectedTo + QStringLiteral(".\r\n"));
    if (m_proxyConnected) {
        m_proxyConnected = false;
        emit FlagsChanged();
    }
}

bool LoaderController::SessionOpen() const
{
    return m_telnetOpen || m_ftpOpen;
}

void LoaderController::ConnectRadio(const QString& address)
{
    emit ServerChanged(address);
    // After the window has shown it: its server field may hold fewer characters than the line had.
    m_inputs.server = address;
    Connect();
}

void LoaderController::DisconnectRadio()
{
    Disconnect();
}

void LoaderController::ResetRadio()
{
    StationReset();
}

void LoaderController::AppendText(const QString& text)
{
    emit TextAppended(text);
}

void LoaderController::ShowTimeout(int secondsLeft, bool visible)
{
    emit TimeoutShown(secondsLeft, visible);
}

void LoaderController::RunStateChanged()
{
    emit FlagsChanged();
}
