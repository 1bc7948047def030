/*
 * Runs one telnet session over a TCP socket that it owns, feeding every received byte to a
 * CliReceiver whose callbacks send bytes back and raise TextShown, LoggedIn and ReplyTaken. Open
 * arms a single-shot connect timeout, and socket signals then drive reading, error reporting and
 * close handling. After each arrival the flush timer runs while the receiver holds text. Close and
 * OnDisconnected both reset the receiver and pass the socket to ReleaseSocket, which detaches it
 * from the session. Emitted signals can run handlers that close or reopen the session, so code
 * after them checks m_socket again.
 */
#include "loader/CliSession.h"

#include <QTcpSocket>

CliSession::CliSession(QObject* parent)
    : QObject(parent),
      m_receiver(CliReceiver::Output{
                     [this](const QByteArray& bytes) { Send(bytes); },
                     [this](const QString& text) { emit TextShown(text); },
                     [this] { emit LoggedIn(); },
                     [this](CliState state, const QByteArray& text) { emit ReplyTaken(state, text); },
                 },
                 MaxUntakenBytes)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(ConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, &CliSession::OnConnectTimeout);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(HeldTextFlushMs);
    // AfterReceive restarts this timer on each arrival, so held text is shown only after
    // HeldTextFlushMs of quiet.
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { m_receiver.ShowHeld(); });
}

CliSession::~CliSession()
{
    if (m_socket) {
        // Detaching first keeps the signals that abort raises from reaching handlers of a
        // half-destroyed session.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void CliSession::SetCredentials(const QByteArray& user, const QByteArray& password)
{
    m_receiver.SetCredentials(user, password);
}

void CliSession::AddSecret(const QByteArray& secret)
{
    m_receiver.AddSecret(secret);
}

void CliSession::ClearSecrets()
{
    m_receiver.ClearSecrets();
}

void CliSession::SetState(CliState state)
{
    m_receiver.SetState(state);
}

void CliSession::SetAwaitedReply(CliState state, std::function<bool(const QByteArray&)> complete)
{
    m_receiver.SetAwaitedReply(state, std::move(complete));
}

void CliSession::Open(const RadioAddress& address)
{
    // The old socket is released and the receiver reset, so no text or timer from the previous
    // peer carries over.
    Close();
    m_address = address;
    m_socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = m_socket.get();
    connect(socket, &QTcpSocket::connected, this, [this] {
        // From here on, errors count as a broken open connection, not a failed connect.
        m_connecting = false;
        m_connectTimer.stop();
        // Turns off Nagle's algorithm so short command lines go out without delay.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit Connected();
    });
    connect(socket, &QTcpSocket::readyRead, this, &CliSession::OnReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &CliSession::OnSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &CliSession::OnDisconnected);
    m_connecting = true;
    m_connectTimer.start();
    socket->connectToHost(address.host, address.port);
}

void CliSession::Close()
{
    m_connecting = false;
    m_connectTimer.stop();
    m_flushTimer.stop();
    // What was already taken is shown; what is untaken is dropped.
    m_receiver.Reset();
    if (m_socket)
        ReleaseSocket();
}

// Lets the socket finish sending what it holds and close on its own, without telling this session.
void CliSession::ReleaseSocket()
{
    // Ownership leaves m_socket, so IsOpen and Send treat the session as closed at once. Parenting
    // to the session still deletes the socket with it.
    QTcpSocket* socket = m_socket.release();
    socket->disconnect(this);
    socket->setParent(this);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Fallback for a peer that never completes the close: after 3000 ms the socket is aborted
        // anyway.
        QTimer::singleShot(3000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

bool CliSession::IsOpen() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

void CliSession::Send(const QByteArray& bytes)
{
    if (!IsOpen() || bytes.isEmpty())
        return;
    m_socket->write(bytes);
}

void CliSession::SendLine(const QByteArray& text)
{
    Send(text + "\r\n");
}

void CliSession::OnReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_receiver.Receive(bytes);
    AfterReceive();
}

void CliSession::AfterReceive()
{
    if (m_receiver.Holding())
        m_flushTimer.start();
    else
        m_flushTimer.stop();
}

void CliSession::OnConnectTimeout()
{
    if (!m_connecting)
        return;
    // With the default 15000 ms this gives "15".
    const QString seconds = QString::number(m_connectTimer.interval() / 1000.0);
    FailConnect(QStringLiteral("The connection to %1 timed out: no answer came within %2 seconds.")
                    .arg(m_address.ToString(), seconds));
}

void CliSession::OnSocketError()
{
    if (!m_socket)
        return;
    // Every error during a connect ends it through FailConnect, which closes the session before
    // emitting ConnectFailed.
    if (m_connecting) {
        const QString address = m_address.ToString();
        switch (m_socket->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            FailConnect(QStringLiteral("The radio at %1 refused the connection.").arg(address));
            return;
        case QAbstractSocket::HostNotFoundError:
            FailConnect(QStringLiteral("The host %1 was not found.").arg(m_address.host));
            return;
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::NetworkError:
            FailConnect(QStringLiteral("The connection to %1 timed out.").arg(address));
            return;
        default:
            FailConnect(
                QStringLiteral("The connection to %1 failed: %2.").arg(address, m_socket->errorString()));
            return;
        }
    }
    // A connection that was open and broke: the same as a close by the radio.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        OnDisconnected();
}

void CliSession::FailConnect(const QString& reason)
{
    Close();
    emit ConnectFailed(reason);
}

void CliSession::OnDisconnected()
{
    // A close during the connect is reported by the error or timeout path instead.
    if (!m_socket || m_connecting)
        return;
    QTcpSocket* socket = m_socket.get();
    // Whatever came before the close is shown, even when it is not the reply the state awaits: a radio
    // that says why it ends the session (a failed login) is heard.
    const QByteArray rest = socket->readAll();
    if (!rest.isEmpty())
        m_receiver.Receive(rest);
    // Receive can emit signals whose handlers call Close or Open and replace m_socket.
    if (m_socket.get() != socket)
        return; // a handler of that text closed or reopened the session
    m_flushTimer.stop();
    m_receiver.ShowRest();
    if (m_socket.get() != socket)
        return;
    // Closed is emitted last, after the reset and release, so its handlers already see IsOpen
    // false.
    m_receiver.Reset();
    ReleaseSocket();
    emit Closed();
}
