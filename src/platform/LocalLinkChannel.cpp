#include "platform/LocalLinkChannel.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

LocalLinkChannel::LocalLinkChannel(QLocalSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &LocalLinkChannel::ReadAvailable);
    // The end of the connection is acted on from the event loop: it may be noticed inside a write, and the
    // sender of a frame should not find its receivers gone under it.
    connect(socket, &QLocalSocket::disconnected, this, &LocalLinkChannel::EndSoon);
    connect(socket, &QLocalSocket::errorOccurred, this, [this] {
        if (m_socket && m_socket->state() == QLocalSocket::UnconnectedState)
            EndSoon();
    });
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &LocalLinkChannel::ReadAvailable, Qt::QueuedConnection);
}

LocalLinkChannel::~LocalLinkChannel()
{
    Close();
}

bool LocalLinkChannel::IsOpen() const
{
    return !m_closed && m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

bool LocalLinkChannel::IsPeerSameUser() const
{
    if (!m_socket)
        return false;
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor < 0)
        return false;
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

bool LocalLinkChannel::Send(const LinkFrame& frame)
{
    if (!IsOpen())
        return false;
    const QByteArray bytes = LinkFrames::Encode(frame);
    if (bytes.isEmpty() || m_socket->write(bytes) != bytes.size())
        return false;
    // Written now rather than on the next pass of the event loop, so that a close right after still
    // delivers it and a peer waiting in its own loop sees it at once.
    m_socket->flush();
    return true;
}

void LocalLinkChannel::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (!m_socket)
        return;
    disconnect(m_socket, nullptr, this, nullptr);
    QLocalSocket* socket = m_socket;
    if (socket->state() == QLocalSocket::ConnectedState)
        socket->flush();
    if (socket->state() != QLocalSocket::ConnectedState || socket->bytesToWrite() == 0 ||
        !QCoreApplication::instance()) {
        socket->abort();
        return;
    }
    // The system takes only so much from a peer that has not read yet; what it has not taken still goes
    // out. The socket outlives the channel until it is written or the peer goes, for a while at most, so
    // that a peer that never reads cannot hold it; the application owns it meanwhile.
    m_socket = nullptr;
    socket->setParent(QCoreApplication::instance());
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(LingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromServer();
}

void LocalLinkChannel::Dispose()
{
    Close();
    if (m_dispatching > 0) {
        // A frame or the end is being handed on: Dispatch and Finish still use us once the receiver returns.
        setParent(nullptr);
        deleteLater();
        return;
    }
    delete this;
}

void LocalLinkChannel::ReadAvailable()
{
    if (m_closed || !m_socket)
        return;
    m_inbox += m_socket->readAll();
    // Frames are handed on from the event loop, outside readyRead: the socket does not signal readyRead
    // again while one is being delivered, and a receiver waiting in a nested loop needs the frames that
    // follow.
    if (!m_dispatchQueued) {
        m_dispatchQueued = true;
        QMetaObject::invokeMethod(this, &LocalLinkChannel::Dispatch, Qt::QueuedConnection);
    }
}

void LocalLinkChannel::Dispatch()
{
    m_dispatchQueued = false;
    const QPointer<LocalLinkChannel> self(this);
    ++m_dispatching;
    // A receiver may wait in a nested loop, where this runs again and takes the frames that follow; the
    // position is kept in members, so each frame is handed on exactly once and in order.
    while (!m_closed && m_inboxPos < m_inbox.size()) {
        bool completed = false;
        m_inboxPos +=
            m_decoder.Feed(m_inbox.constData() + m_inboxPos, m_inbox.size() - m_inboxPos, completed);
        if (m_decoder.HasFailed()) {
            Finish();
            break;
        }
        if (!completed)
            continue;
        const LinkFrame frame = m_decoder.Frame();
        emit FrameArrived(frame);
        if (!self)
            return;
    }
    if (!self)
        return;
    --m_dispatching;
    if (m_inboxPos >= m_inbox.size()) {
        m_inbox.clear();
        m_inboxPos = 0;
    }
}

void LocalLinkChannel::EndSoon()
{
    QMetaObject::invokeMethod(this, &LocalLinkChannel::End, Qt::QueuedConnection);
}

void LocalLinkChannel::End()
{
    if (m_closed)
        return;
    // Frames that arrived before the peer closed still count.
    if (m_socket)
        m_inbox += m_socket->readAll();
    const QPointer<LocalLinkChannel> self(this);
    Dispatch();
    if (self)
        Finish();
}

void LocalLinkChannel::Finish()
{
    if (m_closed)
        return;
    Close();
    // Reached from within Dispatch too: a receiver disposing of us then must not delete us under it.
    ++m_dispatching;
    const QPointer<LocalLinkChannel> self(this);
    emit Ended();
    if (self)
        --m_dispatching;
}
