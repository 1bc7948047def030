/*
 * Makes the client side of a link. Link gets candidate sockets from the hub, connects to each in
 * turn, sends an Advise and waits for Accepted or Refused; once linked, Data frames become
 * ValueChanged and Accepted or Refused replies settle Execute requests by their order. WaitUntil
 * keeps each nested loop in m_loops and Wake quits all of them, so every waiter rechecks its own
 * condition; a self QPointer is checked after each wait because a slot run inside it may delete
 * the client. EndConversation resets the phase and counters, settles pending requests as refused
 * and disposes the channel.
 */
#include "platform/LocalLinkClient.h"

#include "platform/LocalLinkChannel.h"
#include "platform/LocalLinkFrames.h"
#include "platform/LocalLinkHub.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both instances answer from their event loops; a peer that takes longer is hung or gone.
constexpr int LinkTimeoutMs = 2000;
constexpr int ExecuteTimeoutMs = 2000;

// Stores text in *error only when the caller asked for it and returns false, so each failure is
// one return statement.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Removes a socket file that refused a connection: its program ended without cleaning up.
void RemoveStaleSocket(const QString& path)
{
    // lstat does not follow a symbolic link, and only an actual socket file is unlinked, never a
    // regular file of that name.
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(name.constData());
}

} // namespace

LocalLinkClient::LocalLinkClient(LocalLinkHub& hub, QObject* parent) : QObject(parent), m_hub(&hub) {}

LocalLinkClient::~LocalLinkClient()
{
    // A wait further down the stack must see that we are gone rather than run on.
    for (QEventLoop* loop : m_loops)
        loop->quit();
    m_loops.clear();
    EndConversation();
}

bool LocalLinkClient::IsLinked() const
{
    return m_phase == Phase::Linked && m_channel;
}

template <typename Done> bool LocalLinkClient::WaitUntil(Done done, int timeoutMs)
{
    const QPointer<LocalLinkClient> self(this);
    // The deadline is fixed once, so each loop waits only for the time left: with timeoutMs 2000
    // and a wake after 300 ms, the next loop's timer gets about 1700 ms.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        // Sleeps until a frame, a connection event or the deadline wakes it; user input waits meanwhile.
        QEventLoop loop;
        QTimer::singleShot(int(qMax<qint64>(deadline.remainingTime(), 0)), &loop, &QEventLoop::quit);
        m_loops.push_back(&loop);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A slot run in the loop may have deleted this client; its destructor already quit the
        // loop and cleared m_loops, so no member may be touched.
        if (!self)
            return false;
        // Each wait removes only its own loop, which stays listed while it runs so that Wake can
        // quit it.
        m_loops.erase(std::find(m_loops.begin(), m_loops.end(), &loop));
    }
    return true;
}

void LocalLinkClient::Wake()
{
    // Every waiting loop looks again: replies may answer an outer wait while an inner one runs.
    for (QEventLoop* loop : m_loops)
        loop->quit();
}

// A refused connection is taken as a socket file nobody listens on (Stale); a timeout, another
// error or a peer of another user is Unusable. On success the channel becomes m_channel and its
// frames and end reach OnFrame and OnEnded.
LocalLinkClient::Connection LocalLinkClient::ConnectTo(const QString& path, int timeoutMs)
{
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, this, &LocalLinkClient::Wake);
    connect(socket, &QLocalSocket::errorOccurred, this, &LocalLinkClient::Wake);
    socket->connectToServer(path);
    const QPointer<QLocalSocket> guard(socket);
    if (!WaitUntil([&] { return !guard || guard->state() != QLocalSocket::ConnectingState; }, timeoutMs))
        return Connection::Unusable;
    if (!guard)
        return Connection::Unusable;
    // Wake was only needed while connecting; from here the channel handles the socket's signals.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QLocalSocket::ConnectedState) {
        const bool refused = socket->error() == QLocalSocket::ConnectionRefusedError;
        socket->abort();
        delete socket;
        return refused ? Connection::Stale : Connection::Unusable;
    }
    auto* channel = new LocalLinkChannel(socket, this);
    // The kernel's credentials of the peer must name our effective user; a socket of another
    // user's process is never talked to.
    if (!channel->IsPeerSameUser()) {
        channel->Dispose();
        return Connection::Unusable;
    }
    m_channel = channel;
    connect(channel, &LocalLinkChannel::FrameArrived, this, &LocalLinkClient::OnFrame);
    connect(channel, &LocalLinkChannel::Ended, this, &LocalLinkClient::OnEnded);
    return Connection::Connected;
}

bool LocalLinkClient::Link(const QString& application, const QString& topic, const QString& item,
                           QString* error)
{
    // The earlier link ends first, so a failed Link leaves the client unlinked.
    Unlink();
    if (application.isEmpty() || topic.isEmpty() || item.isEmpty())
        return Fail(error, QStringLiteral("A link needs an application, a topic and an item"));
    if (!m_hub)
        return Fail(error, QStringLiteral("The program's link hub is gone"));
    QString folderError;
    const QStringList candidates = m_hub->PeerSockets(application, &folderError);
    if (!folderError.isEmpty())
        return Fail(error, folderError);

    const QPointer<LocalLinkClient> self(this);
    // One deadline covers all candidates: each connection and each wait for an answer get only
    // what remains of LinkTimeoutMs, so a hung first peer can leave later ones untried.
    const QDeadlineTimer deadline(LinkTimeoutMs);
    QString refusal;
    for (const QString& path : candidates) {
        if (deadline.hasExpired())
            break;
        const Connection connection = ConnectTo(path, int(deadline.remainingTime()));
        if (!self)
            return false;
        // Removing the file spares later searches the same refused attempt.
        if (connection == Connection::Stale)
            RemoveStaleSocket(path);
        if (connection != Connection::Connected)
            continue;

        m_phase = Phase::Linking;
        m_refusal.clear();
        m_requested = {application, topic, item};
        m_channel->Send({LinkFrameType::Advise, {application, topic, item}});
        // False only when this client was deleted during the wait; a timeout returns true with the
        // phase still Linking, which ends below in EndConversation.
        if (!WaitUntil([this] { return m_phase != Phase::Linking; }, int(deadline.remainingTime())))
            return false;
        if (m_phase == Phase::Linked)
            return true;
        // Only the latest refusal is kept, and it is reported in preference to the generic
        // messages below.
        if (!m_refusal.isEmpty())
            refusal = m_refusal;
        EndConversation();
    }
    if (!refusal.isEmpty())
        return Fail(error, refusal);
    return Fail(error, candidates.isEmpty()
                           ? QStringLiteral("No other instance of %1 is running").arg(application)
                           : QStringLiteral("No instance of %1 answered").arg(application));
}

bool LocalLinkClient::Execute(const QString& command)
{
    if (!IsLinked())
        return false;
    if (!m_channel->Send({LinkFrameType::Execute, {command}}))
        return false;
    // Numbered only after a successful send, so the count matches the replies the peer sends:
    // after three sends, the third reply counted in OnFrame fills slot 3.
    const quint64 number = ++m_requestsSent;
    m_awaited[number] = std::nullopt;
    const auto answered = [this, number] {
        const auto it = m_awaited.find(number);
        return it == m_awaited.end() || it->second.has_value();
    };
    // False means this client was deleted, and m_awaited must not be touched.
    if (!WaitUntil(answered, ExecuteTimeoutMs))
        return false;
    const auto it = m_awaited.find(number);
    if (it == m_awaited.end())
        return false;
    // A request that timed out has no outcome and counts as refused; once erased, a late reply
    // finds no slot and is ignored.
    const bool accepted = it->second.value_or(false);
    m_awaited.erase(it);
    return accepted;
}

void LocalLinkClient::Unlink()
{
    EndConversation();
}

void LocalLinkClient::OnFrame(const LinkFrame& frame)
{
    // While linking, only Accepted makes the link; any other frame returns to Idle, and Wake lets
    // the wait in Link see the change.
    if (m_phase == Phase::Linking) {
        if (frame.type == LinkFrameType::Accepted) {
            m_phase = Phase::Linked;
            m_application = m_requested.application;
            m_topic = m_requested.topic;
            m_item = m_requested.item;
        } else {
            if (frame.type == LinkFrameType::Refused)
                m_refusal = frame.fields[0];
            m_phase = Phase::Idle;
        }
        Wake();
        return;
    }
    if (m_phase != Phase::Linked)
        return;
    switch (frame.type) {
    case LinkFrameType::Data:
        emit ValueChanged(frame.fields[0]);
        return;
    case LinkFrameType::Accepted:
    case LinkFrameType::Refused: {
        // Replies come in the order requests were sent, so the n-th reply belongs to request n.
        const auto it = m_awaited.find(++m_repliesReceived);
        if (it != m_awaited.end())
            it->second = frame.type == LinkFrameType::Accepted;
        Wake();
        return;
    }
    case LinkFrameType::Advise:
    case LinkFrameType::Execute:
        break;
    }
    // Only a client sends these: the peer is out of step, and the link is of no further use.
    OnEnded();
}

// During Linking it only returns to Idle and wakes Link, which then ends the conversation and
// tries the next candidate. Otherwise Closed is emitted only when a link was up.
void LocalLinkClient::OnEnded()
{
    const bool wasLinked = m_phase == Phase::Linked;
    if (m_phase == Phase::Linking) {
        m_phase = Phase::Idle;
        Wake();
        return;
    }
    EndConversation();
    if (wasLinked)
        emit Closed();
}

void LocalLinkClient::EndConversation()
{
    m_phase = Phase::Idle;
    // Counters restart so a later link numbers from 1 again; slots still waited for stay in the
    // map, and each Execute erases its own.
    m_requestsSent = m_repliesReceived = 0;
    for (auto& [number, outcome] : m_awaited) {
        if (!outcome)
            outcome = false;
    }
    if (m_channel) {
        LocalLinkChannel* channel = m_channel;
        m_channel = nullptr;
        // Disconnected before Dispose so the going channel can no longer call back into this
        // client.
        disconnect(channel, nullptr, this, nullptr);
        channel->Dispose();
    }
    // Waiters in outer loops see the ended conversation now instead of running to their timeout.
    Wake();
}
