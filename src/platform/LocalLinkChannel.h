#pragma once

#include "platform/LocalLinkFrames.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>

// One end of a link connection between two instances: sends frames and hands on those that arrive. A peer
// that breaks the frame format is dropped. Frames are handed on one at a time, and a receiver may wait in a
// nested event loop for the next one or dispose of the channel while it is being handed a frame.
class LocalLinkChannel : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over (connected, or still connecting).
    explicit LocalLinkChannel(QLocalSocket* socket, QObject* parent = nullptr);
    ~LocalLinkChannel() override;

    QLocalSocket* Socket() const { return m_socket; }
    bool IsOpen() const;
    // True when the process at the other end runs as our user (the kernel's credentials of the peer).
    bool IsPeerSameUser() const;
    // Queues the frame and writes what the socket takes now. False when the channel is closed or the frame
    // cannot be encoded (too large).
    bool Send(const LinkFrame& frame);
    // Writes what is still queued (for up to LingerMs, from the event loop) and ends the connection, without
    // emitting Ended.
    void Close();
    static constexpr int LingerMs = 5000;
    // Closes and deletes the channel: now, or once the frame it is handing on has been dealt with.
    void Dispose();

signals:
    void FrameArrived(const LinkFrame& frame);
    // The peer went away or broke the format. Emitted once; not after Close().
    void Ended();

private:
    void ReadAvailable();
    void Dispatch();
    void EndSoon();
    void End();
    void Finish();

    QPointer<QLocalSocket> m_socket;
    LinkFrameDecoder m_decoder;
    QByteArray m_inbox; // received bytes not yet decoded, from m_inboxPos on
    qsizetype m_inboxPos = 0;
    int m_dispatching = 0;
    bool m_dispatchQueued = false;
    bool m_closed = false;
};
