// The TCP and UDP address fields and the connect button.
#include "comm/classComm.h"
#include "terminal/formHexText.h"
#include "widgets/NumericField.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
// The button's caption doubles as its state: ToggleIpConnection compares the button text with this
// exact string, mnemonic included, to choose between connecting and disconnecting.
const QString ConnectCaption = QStringLiteral("C&onnect");
const QString DisconnectCaption = QStringLiteral("Disc&onnect");
// Connecting to any other remote port starts timerTcpDelay and sets m_discardCount to 0;
// connecting to this one sets the count to TcpDiscardLimit instead.
constexpr qint32 TelnetPort = 23;
} // namespace

// The field's earlier lock is restored afterwards, so a field locked by an open connection stays
// locked.
void formHexText::ShowLocalPort(qint32 port)
{
    // Locked while it is set, so that its change event does not reopen the socket.
    const bool wasLocked = textLocalPort->IsLocked();
    textLocalPort->SetLocked(true);
    textLocalPort->SetValue(port);
    textLocalPort->SetLocked(wasLocked);
}

// Only the local port, remote host and remote port are locked; the local address field is left as
// it is.
void formHexText::LockAddressFields(bool locked)
{
    textLocalPort->SetLocked(locked);
    textRemoteHost->setReadOnly(locked);
    textRemotePort->SetLocked(locked);
}

// Copies the fields into the state that the Open and Connect calls are given; m_localAddress is
// not read from any field.
void formHexText::ReadAddressFields()
{
    m_localPort = static_cast<qint32>(textLocalPort->Value());
    m_remoteAddress = textRemoteHost->text();
    m_remotePort = static_cast<qint32>(textRemotePort->Value());
}

// For TCP the button caption chooses between connecting and going back to listening; for UDP every
// click reopens the socket with the fields' values.
void formHexText::ToggleIpConnection()
{
    if (!m_port)
        return;
    // Connecting and listening wait with window events running (the socket dialog, a message box): the
    // window may have closed meanwhile.
    const HandlerScope scope(*this);
    classComm& port = *m_port;
    m_lastPeerForHeader.clear();
    m_lastPeerForCaption.clear();
    // While connected the field shows the connection's own local port (a client's is a temporary one);
    // listening again goes back to the configured port.
    if (IsTcp() && m_port->GetTcpConnected())
        ShowLocalPort(m_localPort);
    ReadAddressFields();
    if (IsTcp()) {
        if (buttonTcpUdp->text() == ConnectCaption) {
            // The fields just read give the remote end, and the configured local port is passed
            // along.
            port.ConnectTcp(m_remoteAddress, m_remotePort, m_localPort, true, true);
            if (Stopped(scope, port))
                return;
            if (port.GetTcpConnected()) {
                textLocalPort->SetLocked(true);
                buttonTcpUdp->setText(DisconnectCaption);
                m_lastPeerForCaption = port.GetTcpPeerAddr();
                // For example, remote port 502 starts the delay timer with a discard count of 0,
                // while port 23 skips the timer and sets the count to 9.
                if (m_remotePort != TelnetPort) {
                    timerTcpDelay.start();
                    m_discardCount = 0;
                } else {
                    m_discardCount = TcpDiscardLimit;
                }
            } else {
                // Connecting closed the listener; a connect that failed (and said so) leaves the terminal
                // listening on its configured port again, not deaf behind a "Connect" button.
                port.OpenTcp(m_remoteAddress, m_remotePort, m_localPort, true);
                if (Stopped(scope, port))
                    return;
            }
        } else {
            // The caption is reset before any reopen, so it reads "Connect" even if the reopen
            // below waits or fails.
            buttonTcpUdp->setText(ConnectCaption);
            LockAddressFields(false);
            if (port.GetTcpConnected())
                port.OpenTcp(m_remoteAddress, m_remotePort, m_localPort, true);
        }
    } else if (IsUdp()) {
        // The address fields are unlocked again after the socket reopens, so UDP settings stay
        // editable between clicks.
        port.OpenUdp(m_remoteAddress, m_remotePort, m_localPort);
        if (Stopped(scope, port))
            return;
        LockAddressFields(false);
    }
    // Catches a close during the disconnect branch's OpenTcp, which has no check of its own.
    if (Stopped(scope, port))
        return;
    UpdateIpCaption();
}

// A dropped connection first reopens the listener on the configured port and only then restores
// the "Connect" caption, so the fields unlock only when nothing is connected.
void formHexText::TcpConnect(bool tmpConnected)
{
    if (!m_port)
        return;
    const HandlerScope scope(*this);
    classComm& port = *m_port;
    if (tmpConnected) {
        buttonTcpUdp->setText(DisconnectCaption);
    } else {
        port.OpenTcp(m_remoteAddress, m_remotePort, m_localPort, true);
        if (Stopped(scope, port))
            return;
        buttonTcpUdp->setText(ConnectCaption);
    }
    LockAddressFields(tmpConnected);
    UpdateIpCaption();
}

// Does nothing while the local port is locked, that is while connected or while ShowLocalPort is
// writing the field, so that a programmatic change never reopens the socket.
void formHexText::ApplyIpFields()
{
    if (!m_port || IsSerial() || textLocalPort->IsLocked())
        return;
    ReadAddressFields();
    if (IsTcp())
        m_port->OpenTcp(m_remoteAddress, m_remotePort, m_localPort, true);
    else
        m_port->OpenUdp(m_remoteAddress, m_remotePort, m_localPort);
}

// While open, the live connection or socket values are shown; otherwise the configured and working
// values are shown. A remote port of 0 falls back first to the configured remote port and then to
// the working one.
void formHexText::UpdateIpCaption()
{
    if (!m_port || IsSerial())
        return;
    classComm& port = *m_port;
    qint32 localPort = 0;
    QString remoteAddress;
    qint32 remotePort = 0;
    QString remoteName;
    // Returns the first non-empty text, or an empty string when every candidate is empty.
    auto firstOf = [](std::initializer_list<QString> texts) {
        for (const QString& text : texts) {
            if (!text.isEmpty())
                return text;
        }
        return QString();
    };
    if (IsTcp()) {
        if (port.GetTcpConnected()) {
            localPort = port.GetTcpLocalPort();
            remoteAddress = port.GetTcpPeerAddr();
            remotePort = port.GetTcpPeerPort();
            // The host name is preferred, then the peer address, then the peer name.
            remoteName = firstOf({port.GetTcpHostName(), remoteAddress, port.GetTcpPeerName()});
        } else {
            localPort = port.GetWorkingTcpLocalPort();
            remoteAddress = port.GetTcpHostAddr();
            remotePort = port.GetWorkingTcpRemotePort();
            remoteName = firstOf({port.GetTcpHostName(), remoteAddress});
        }
        if (remotePort == 0)
            remotePort = port.GetTcpRemotePort();
        if (remotePort == 0)
            remotePort = port.GetWorkingTcpRemotePort();
    } else {
        if (port.GetUdpOpened()) {
            localPort = port.GetUdpLocalPort();
            remoteAddress = firstOf({port.GetUdpPeerAddr(), port.GetUdpHostAddr(), port.GetUdpLocalAddr()});
            remotePort = port.GetUdpPeerPort();
            remoteName = firstOf(
                {port.GetUdpHostName(), port.GetUdpHostAddr(), remoteAddress, port.GetUdpLocalAddr()});
        } else {
            localPort = port.GetWorkingUdpLocalPort();
            remoteAddress = firstOf({port.GetUdpHostAddr(), port.GetUdpLocalAddr()});
            remotePort = port.GetWorkingUdpRemotePort();
            remoteName = firstOf({port.GetUdpHostName(), remoteAddress});
        }
        if (remotePort == 0)
            remotePort = port.GetUdpRemotePort();
        if (remotePort == 0)
            remotePort = port.GetWorkingUdpRemotePort();
    }
    setWindowTitle(Title() + QStringLiteral(" : ") + m_localAddress + QStringLiteral(":") +
                   QString::number(localPort) + QStringLiteral(" -> ") + remoteAddress + QStringLiteral(":") +
                   QString::number(remotePort));
    ShowLocalPort(localPort);
    textRemoteHost->setText(remoteName.isEmpty() ? QStringLiteral("127.0.0.1") : remoteName);
    textRemotePort->SetValue(remotePort);
}
