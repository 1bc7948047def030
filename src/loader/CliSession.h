#pragma once

#include "loader/CliReceiver.h"
#include "loader/CliState.h"
#include "loader/RadioAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

// The telnet command-line session with one radio (or a telnet proxy): the socket, the text received but
// not yet taken, and the receive handler's state machine.
//
// Received bytes first lose any telnet option negotiation (IAC sequences; a DO or WILL is refused with WONT
// or DONT, as a plain client does), then join the untaken text. On every arrival the handler looks at all
// untaken text without taking it; when the current state's awaited text is all there (letter case
// ignored), it takes the whole untaken text, shows it (TextShown) and acts. In Idle everything is taken and
// shown as it comes. Untaken text is capped: past MaxUntakenBytes it is taken and shown with a line that
// says the awaited reply did not come, so a reply that never completes costs bounded memory.
//
// Secrets (the login password, later the security passwords and keys) are masked in everything shown,
// also when the radio's echo of one arrives in pieces.
class CliSession : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxUntakenBytes = 4 * 1024 * 1024;
    // A radio that neither accepts nor refuses is given up after this long, so Connect never hangs.
    static constexpr int ConnectTimeoutMs = 15000;
    // How long the end of a shown text that could begin a secret waits for the rest of its echo.
    static constexpr int HeldTextFlushMs = 200;

    explicit CliSession(QObject* parent = nullptr);
    ~CliSession() override;

    // What the login dialogue answers to "Login:" and "Password:". The password is also a secret.
    void SetCredentials(const QByteArray& user, const QByteArray& password);
    // Further texts that are never shown in clear (empty texts are ignored). ClearSecrets forgets all but
    // the login password.
    void AddSecret(const QByteArray& secret);
    void ClearSecrets();

    // Opens the socket to a radio or a proxy. Returns at once; Connected or ConnectFailed follow. An open
    // socket is closed first.
    void Open(const RadioAddress& address);
    void SetConnectTimeoutMs(int ms) { m_connectTimer.setInterval(ms); }
    // Closes the socket (nothing when it is closed). Untaken text is dropped.
    void Close();
    bool IsOpen() const;

    // Sends bytes as they are, or a text followed by CR LF. Nothing is sent on a closed socket.
    void Send(const QByteArray& bytes);
    void SendLine(const QByteArray& text);

    CliState State() const { return m_receiver.State(); }
    void SetState(CliState state);

    // The awaited reply of a state that the later loader work defines (checkpoint, package check, security,
    // neighbours): complete() is given the untaken text and says whether the reply is all there. When it
    // is, the session takes and shows the text and emits ReplyTaken(state, text). States 2, 3, 4 and 11
    // have their rules built in.
    void SetAwaitedReply(CliState state, std::function<bool(const QByteArray& untaken)> complete);

    // The untaken text (what a look sees).
    QByteArray Untaken() const { return m_receiver.Untaken(); }

signals:
    void Connected();
    void ConnectFailed(const QString& reason);
    // The radio (or the network) closed the connection.
    void Closed();
    // Text taken from the socket, secrets masked, ready to be appended to the received text.
    void TextShown(const QString& text);
    // "200 Login successful" was taken; the state is Idle. The owner runs its after-login step.
    void LoggedIn();
    // A state's awaited reply was taken (ReadingIpConfig, RunningScript and those set by SetAwaitedReply).
    // The state is left as it was: the owner sets the next one.
    void ReplyTaken(CliState state, const QByteArray& text);

private:
    void OnReadyRead();
    void OnSocketError();
    void OnDisconnected();
    void OnConnectTimeout();
    void FailConnect(const QString& reason);
    void ReleaseSocket();
    void AfterReceive();

    CliReceiver m_receiver;
    std::unique_ptr<QTcpSocket> m_socket;
    RadioAddress m_address;
    QTimer m_connectTimer;
    QTimer m_flushTimer;
    bool m_connecting = false;
};
