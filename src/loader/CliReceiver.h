#pragma once

#include "loader/CliState.h"
#include "loader/SecretMasker.h"
#include "loader/TelnetFilter.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>

// The receive side of a CLI session without its socket: telnet filtering, the untaken text, the state
// machine with its look-then-take rule and the masking of secrets in what is shown. The session feeds it
// what the socket delivers; the fuzz target feeds it bytes directly.
//
// What it does goes out through Output, in the order it happens: shown text, then an answer to send, then
// LoggedIn or ReplyTaken. Nothing received makes it send anything but the telnet refusals and, in
// LoggingIn, the user name or password (once for each arrival that brings the prompt).
class CliReceiver
{
public:
    struct Output
    {
        std::function<void(const QByteArray&)> send;
        std::function<void(const QString&)> show;
        std::function<void()> loggedIn;
        std::function<void(CliState, const QByteArray&)> replyTaken;
    };
    // Shown in place of a NUL byte, which would otherwise end or vanish from the text on screen.
    static constexpr char NulStandIn[] = "^@";

    explicit CliReceiver(Output output, qint64 maxUntaken);

    void SetCredentials(const QByteArray& user, const QByteArray& password);
    void AddSecret(const QByteArray& secret);
    void ClearSecrets();

    CliState State() const { return m_state; }
    void SetState(CliState state);
    void SetAwaitedReply(CliState state, std::function<bool(const QByteArray& untaken)> complete);
    QByteArray Untaken() const { return m_untaken; }

    // One arrival of bytes from the socket.
    void Receive(const QByteArray& bytes);
    // The connection ended: what is untaken is taken and shown, and the held tail with it.
    void ShowRest();
    // Shows the tail held back for masking (the flush timer of the session).
    void ShowHeld();
    bool Holding() const { return m_masker.Holding(); }
    // A new connection, or a closed one: untaken text and half-read telnet sequences are dropped; the
    // held tail is shown first, since it was already taken.
    void Reset();

private:
    // A marker searched for incrementally: each arrival scans only the new bytes (and the marker's length
    // before them), so a reply that comes a byte at a time costs linear time.
    struct Marker
    {
        QByteArray lower;
        qsizetype scanned = 0;
        qsizetype at = -1; // where it was found
        bool found = false;
    };

    void Evaluate();
    bool Found(Marker& marker, qsizetype from = 0);
    void TakeReply();
    void Take(const QByteArray& notice = {});
    void Show(const QByteArray& text);
    void ResetMarkers();
    void UpdateSecrets();
    QString Awaited() const;

    Output m_output;
    qint64 m_maxUntaken;
    CliState m_state = CliState::Start;
    QByteArray m_untaken;
    TelnetFilter m_telnet;
    SecretMasker m_masker;
    QByteArray m_user;
    QByteArray m_password;
    QList<QByteArray> m_secrets;
    std::map<CliState, std::function<bool(const QByteArray&)>> m_awaited;
    Marker m_login{"login:"};
    Marker m_passwordPrompt{"password:"};
    Marker m_loginSuccessful{"200 login successful"};
    Marker m_ethernetSection{"200-ethernet interface 1"};
    Marker m_prompt{">"};
    Marker m_scriptDone{"execute all: radio done"};
    // Grows whenever Reset drops the text, so a step that a callback interrupted by closing stops.
    quint64 m_generation = 0;
};
