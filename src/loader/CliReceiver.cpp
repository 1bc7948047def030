/*
 * Turns each arrival of socket bytes into shown text, answers and handed-on replies for a CLI
 * session. Receive passes the bytes through the telnet filter, sends its answers, appends the data
 * to the untaken buffer and calls Evaluate, which checks the current state's markers or
 * awaited-reply rule. When these are met, Take empties the buffer, resets the markers and shows
 * the text through the secret masker. Each step records the generation before a callback and stops
 * if the callback ran Reset. The masker's list is rebuilt on every change: the added secrets
 * followed by the password.
 */
#include "loader/CliReceiver.h"

#include <utility>

CliReceiver::CliReceiver(Output output, qint64 maxUntaken)
    : m_output(std::move(output)), m_maxUntaken(maxUntaken)
{
}

void CliReceiver::SetCredentials(const QByteArray& user, const QByteArray& password)
{
    m_user = user;
    m_password = password;
    // The password is one of the masked secrets, so the masker's list must be rebuilt when it
    // changes.
    UpdateSecrets();
}

void CliReceiver::AddSecret(const QByteArray& secret)
{
    // Empty and repeated secrets are ignored, so the list holds each secret once.
    if (secret.isEmpty() || m_secrets.contains(secret))
        return;
    m_secrets.append(secret);
    UpdateSecrets();
}

void CliReceiver::ClearSecrets()
{
    m_secrets.clear();
    UpdateSecrets();
}

void CliReceiver::UpdateSecrets()
{
    QList<QByteArray> all = m_secrets;
    all.append(m_password);
    m_masker.SetSecrets(all);
}

void CliReceiver::SetState(CliState state)
{
    m_state = state;
    // The markers are cleared but the untaken text stays, so text that came before the change is
    // searched again for the new state's markers.
    ResetMarkers();
}

void CliReceiver::SetAwaitedReply(CliState state, std::function<bool(const QByteArray&)> complete)
{
    m_awaited[state] = std::move(complete);
}

void CliReceiver::Receive(const QByteArray& bytes)
{
    QByteArray data;
    QByteArray answers;
    m_telnet.Feed(bytes, data, answers);
    const quint64 generation = m_generation;
    if (!answers.isEmpty() && m_output.send) {
        m_output.send(answers);
        // The send callback may close the session, which runs Reset; the dropped data must then
        // not be evaluated.
        if (generation != m_generation)
            return;
    }
    if (data.isEmpty())
        return;
    m_untaken.append(data);
    Evaluate();
}

// The look: which of the current state's awaited texts are all there, without taking anything.
void CliReceiver::Evaluate()
{
    const quint64 generation = m_generation;
    switch (m_state) {
    case CliState::Idle:
        Take();
        return;
    case CliState::LoggingIn: {
        // In this order: a banner holding both prompts gets the user name only.
        const QByteArray* answer = Found(m_login) ? &m_user : Found(m_passwordPrompt) ? &m_password : nullptr;
        if (answer) {
            const QByteArray line = *answer + "\r\n";
            // Taking first puts the shown prompt ahead of the answer, and the check after it
            // catches a show callback that reset or moved the state.
            Take();
            if (generation == m_generation && m_state == CliState::LoggingIn && m_output.send)
                m_output.send(line);
            return;
        }
        if (Found(m_loginSuccessful)) {
            Take();
            if (generation != m_generation)
                return;
            // Idle is set after the take, so later arrivals in Idle are shown at once.
            m_state = CliState::Idle;
            if (m_output.loggedIn)
                m_output.loggedIn();
            return;
        }
        break;
    }
    case CliState::ReadingIpConfig:
    case CliState::RunningScript: {
        // The report is complete at the prompt after it: a prompt left over from before the command (the
        // one after the login, when it came in a later piece) does not end it.
        const bool complete =
            m_state == CliState::RunningScript
                ? Found(m_scriptDone)
                : Found(m_ethernetSection) &&
                      Found(m_prompt, m_ethernetSection.at + m_ethernetSection.lower.size());
        if (complete) {
            TakeReply();
            return;
        }
        break;
    }
    default: {
        const auto rule = m_awaited.find(m_state);
        // The rule sees the whole untaken text, from the last take on.
        if (rule != m_awaited.end() && rule->second && rule->second(m_untaken)) {
            if (generation != m_generation)
                return; // the rule itself closed the session
            TakeReply();
            return;
        }
        break;
    }
    }
    if (generation != m_generation)
        return;
    // Reached only when nothing was complete; e.g. with a limit of 4096 and 5000 bytes untaken,
    // all 5000 are shown with a notice naming 5000.
    if (m_untaken.size() > m_maxUntaken) {
        // The awaited reply is not coming in any reasonable size: show what came and say so, rather than
        // hold on to it without end. The state stays; the owner's time-out moves things on.
        const QByteArray notice = "\r\n[" + QByteArray::number(m_untaken.size()) +
                                  " bytes received while waiting for " + Awaited().toLatin1() +
                                  "; it did not come]\r\n";
        Take(notice);
    }
}

// Takes and shows the awaited reply, then hands it on with the state it answered.
void CliReceiver::TakeReply()
{
    const quint64 generation = m_generation;
    const CliState state = m_state;
    // Copied before Take, which leaves the buffer empty.
    const QByteArray text = m_untaken;
    Take();
    if (generation == m_generation && m_output.replyTaken)
        m_output.replyTaken(state, text);
}

bool CliReceiver::Found(Marker& marker, qsizetype from)
{
    if (marker.found)
        return true;
    // Backs up by the marker's length less one, so a marker split across arrivals is still found;
    // e.g. "login:" with 100 scanned resumes at 95. A later from wins, and the start is clamped to
    // the buffer's size.
    from = qMin(qMax(from, marker.scanned - marker.lower.size() + 1), m_untaken.size());
    const qsizetype at = m_untaken.sliced(from).toLower().indexOf(marker.lower);
    marker.scanned = m_untaken.size();
    marker.found = at >= 0;
    // Turned back into a position in the whole untaken text.
    marker.at = at >= 0 ? from + at : -1;
    return marker.found;
}

void CliReceiver::Take(const QByteArray& notice)
{
    QByteArray text;
    // The buffer is emptied and the markers reset before the show callback runs.
    text.swap(m_untaken);
    ResetMarkers();
    Show(text + notice);
}

void CliReceiver::Show(const QByteArray& text)
{
    const QByteArray masked = m_masker.Pass(text);
    if (masked.isEmpty() || !m_output.show)
        return;
    QString shown = QString::fromLatin1(masked);
    // Replaced only when a NUL is there, sparing the search on most text.
    if (masked.contains('\0'))
        shown.replace(QChar(u'\0'), QLatin1String(NulStandIn));
    m_output.show(shown);
}

void CliReceiver::ShowHeld()
{
    const QByteArray held = m_masker.Flush();
    if (held.isEmpty() || !m_output.show)
        return;
    QString shown = QString::fromLatin1(held);
    shown.replace(QChar(u'\0'), QLatin1String(NulStandIn));
    m_output.show(shown);
}

void CliReceiver::ShowRest()
{
    if (!m_untaken.isEmpty()) {
        const quint64 generation = m_generation;
        Take();
        if (generation != m_generation)
            return;
    }
    ShowHeld();
}

void CliReceiver::Reset()
{
    // Raised first, so any step waiting on a callback sees the change and stops.
    ++m_generation;
    m_untaken.clear();
    m_telnet.Reset();
    ResetMarkers();
    ShowHeld();
}

void CliReceiver::ResetMarkers()
{
    for (Marker* marker :
         {&m_login, &m_passwordPrompt, &m_loginSuccessful, &m_ethernetSection, &m_prompt, &m_scriptDone}) {
        marker->scanned = 0;
        marker->at = -1;
        marker->found = false;
    }
}

QString CliReceiver::Awaited() const
{
    switch (m_state) {
    case CliState::LoggingIn:
        return QStringLiteral("\"Login:\", \"Password:\" or \"200 Login successful\"");
    case CliState::ReadingIpConfig:
        return QStringLiteral("the address report (\"200-Ethernet Interface 1\" and \">\")");
    case CliState::RunningScript:
        return QStringLiteral("the end of the script (\"Execute All: Radio Done\")");
    default:
        break;
    }
    // A step with a rule is named by its state's number.
    if (m_awaited.count(m_state))
        return QStringLiteral("the reply of step %1").arg(static_cast<int>(m_state));
    return QStringLiteral("a reply (none is awaited in state %1)").arg(static_cast<int>(m_state));
}
