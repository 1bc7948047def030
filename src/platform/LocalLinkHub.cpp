/*
 * Serves link topics of this instance over a local socket and finds the sockets of other
 * instances. Start checks the link folder (owned by the effective user, closed to others) and
 * listens under a name made of the application name, the process id and a counter. Each accepted
 * connection from the same user becomes a Conversation that starts unlinked; an Advise binds it to
 * a registered topic and item, then Execute frames go to the topic's handler and SetItem sends
 * Data frames to every conversation on that topic and item. An out-of-step frame, the peer's end
 * or the topic's removal drops the conversation and disposes its channel.
 */
#include "platform/LocalLinkHub.h"

#include "platform/LocalLinkChannel.h"
#include "platform/LocalLinkFrames.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The per-user runtime directory is used when set to an absolute path; otherwise a folder in the
// temporary directory carries the effective user id in its name, so users get separate folders.
QString DefaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("OrbexToolsField-link"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("OrbexToolsField-link-%1").arg(::geteuid()));
}

// The name becomes part of socket file names, so it may not leave the folder or hide among other names.
bool IsUsableApplicationName(const QString& name)
{
    // E.g. "a/b" would place the socket in a subfolder, and ".x" would make it a hidden file.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) && !name.startsWith(u'.');
}

// The modification time is kept to the nanosecond so instances started within the same second
// still sort apart.
struct SocketEntry
{
    QString path;
    qint64 modifiedSeconds;
    qint64 modifiedNanoseconds;
};

} // namespace

// An empty directory selects the default folder; nothing on disk is touched until Start.
LocalLinkHub::LocalLinkHub(QString applicationName, QString directory, QObject* parent)
    : QObject(parent), m_application(std::move(applicationName)),
      m_directory(directory.isEmpty() ? DefaultDirectory() : std::move(directory))
{
}

LocalLinkHub::~LocalLinkHub()
{
    // Clients see their links go; the handlers are not called, as their windows may be going away too.
    std::vector<Conversation> conversations;
    // Swapped out first so m_conversations is already empty while the channels are disposed.
    conversations.swap(m_conversations);
    for (const Conversation& conversation : conversations)
        conversation.channel->Dispose();
    if (m_server)
        m_server->close(); // removes the socket file
}

// lstat does not follow a symbolic link, so a link in the folder's place fails the directory
// check. With create, a missing folder is made with mode 0700; EEXIST is accepted when another
// process creates it in between, and the folder is examined again afterwards.
bool LocalLinkHub::CheckFolder(bool create, QString* error) const
{
    const QByteArray path = QFile::encodeName(m_directory);
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT || !create)
            return Fail(error, QStringLiteral("Cannot use the link folder %1: %2")
                                   .arg(m_directory, QString::fromLocal8Bit(std::strerror(errno))));
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return Fail(error, QStringLiteral("Cannot create the link folder %1: %2")
                                   .arg(m_directory, QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(path.constData(), &info) != 0)
            return Fail(error, QStringLiteral("Cannot use the link folder %1: %2")
                                   .arg(m_directory, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Anyone who could write here could stand in for another instance and read what we send it.
    if (!S_ISDIR(info.st_mode))
        return Fail(error, QStringLiteral("The link folder %1 is not a directory").arg(m_directory));
    if (info.st_uid != ::geteuid())
        return Fail(error, QStringLiteral("The link folder %1 belongs to another user").arg(m_directory));
    // Any group or other permission bit fails; e.g. mode 0750 is reported as "750".
    if ((info.st_mode & 077) != 0)
        return Fail(error, QStringLiteral("The link folder %1 is open to other users (mode %2)")
                               .arg(m_directory)
                               .arg(info.st_mode & 0777, 3, 8, QChar(u'0')));
    return true;
}

bool LocalLinkHub::Start(QString* error)
{
    // Calling Start again once listening changes nothing.
    if (m_server)
        return true;
    if (!IsUsableApplicationName(m_application))
        return Fail(error,
                    QStringLiteral("Cannot serve under the application name \"%1\"").arg(m_application));
    if (!CheckFolder(true, error))
        return false;

    // Two hubs in one process (and a file left by an earlier process that had our process id) get
    // different names from the counter.
    static std::atomic<int> counter{0};
    auto* server = new QLocalServer(this);
    // UserAccessOption restricts the socket file to this user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QDir folder(m_directory);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // E.g. application "Calc" in process 4121 with the counter at 0 listens as "Calc.4121.0",
        // the form PeerSockets looks for.
        const QString name = QStringLiteral("%1.%2.%3").arg(m_application).arg(::getpid()).arg(counter++);
        struct stat info = {};
        // An existing file of that name is skipped rather than replaced, and the counter moves on.
        if (::lstat(QFile::encodeName(folder.filePath(name)).constData(), &info) == 0)
            continue;
        if (server->listen(folder.filePath(name))) {
            m_server = server;
            m_socketName = name;
            connect(server, &QLocalServer::newConnection, this, &LocalLinkHub::AcceptPending);
            return true;
        }
        // Only a name clash is worth another attempt; any other listen error ends the loop, and at
        // most 100 names are tried.
        if (server->serverError() != QAbstractSocket::AddressInUseError)
            break;
    }
    const QString reason = server->errorString();
    delete server;
    return Fail(error, QStringLiteral("Cannot serve links in %1: %2").arg(m_directory, reason));
}

QStringList LocalLinkHub::PeerSockets(const QString& application, QString* error) const
{
    const QByteArray path = QFile::encodeName(m_directory);
    struct stat info = {};
    // A missing folder only means no instance has served yet and is not an error; otherwise it
    // must pass the same checks, without anything being created.
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT)
        return {}; // nobody has served yet
    if (!CheckFolder(false, error))
        return {};

    // Names of the form application.number.number match in any letter case, with the application
    // name escaped so its characters match literally.
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.\\d+\\.\\d+$").arg(QRegularExpression::escape(application)),
        QRegularExpression::CaseInsensitiveOption);
    const QDir folder(m_directory);
    std::vector<SocketEntry> entries;
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // This hub's own socket is skipped, so a hub never links to itself.
        if (name == m_socketName || !pattern.match(name).hasMatch())
            continue;
        const QString file = folder.filePath(name);
        // Only socket files count; a symbolic link or regular file with a matching name is
        // ignored.
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        entries.push_back({file, qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)});
    }
    // The longest-running instance first, so that a topic prefix reaches the same window every time.
    std::stable_sort(entries.begin(), entries.end(), [](const SocketEntry& a, const SocketEntry& b) {
        // Oldest modification time first; stable_sort keeps the name order among equal times.
        return std::pair(a.modifiedSeconds, a.modifiedNanoseconds) <
               std::pair(b.modifiedSeconds, b.modifiedNanoseconds);
    });
    QStringList paths;
    for (const SocketEntry& entry : entries)
        paths << entry.path;
    return paths;
}

// A name already registered in any letter case gets the new handler and keeps its first spelling;
// otherwise the topic is appended, and that order decides prefix matches in ResolveTopic.
void LocalLinkHub::RegisterTopic(const QString& topic, LocalLinkTopic* handler)
{
    for (Topic& entry : m_topics) {
        if (entry.name.compare(topic, Qt::CaseInsensitive) == 0) {
            entry.handler = handler;
            return;
        }
    }
    m_topics.push_back({topic, handler});
}

void LocalLinkHub::UnregisterTopic(const QString& topic)
{
    const auto entry = std::find_if(m_topics.begin(), m_topics.end(), [&](const Topic& t) {
        return t.name.compare(topic, Qt::CaseInsensitive) == 0;
    });
    if (entry == m_topics.end())
        return;
    // Copied before erasing, since entry points into the vector; conversations hold this
    // registered spelling, so an exact comparison finds them all.
    const QString name = entry->name;
    m_topics.erase(entry);
    // Collected first because Drop erases from m_conversations, which must not change while it is
    // iterated. The handler is not told; only the clients see their links end.
    std::vector<LocalLinkChannel*> ended;
    for (const Conversation& conversation : m_conversations) {
        if (conversation.topic == name)
            ended.push_back(conversation.channel);
    }
    for (LocalLinkChannel* channel : ended)
        Drop(channel);
}

void LocalLinkHub::SetItem(const QString& topic, const QString& item, const QString& value)
{
    const LinkFrame frame{LinkFrameType::Data, {value}};
    for (const Conversation& conversation : m_conversations) {
        // The empty check keeps an empty topic argument from matching unlinked conversations;
        // topic and item match in any letter case.
        if (!conversation.topic.isEmpty() && conversation.topic.compare(topic, Qt::CaseInsensitive) == 0 &&
            conversation.item.compare(item, Qt::CaseInsensitive) == 0)
            conversation.channel->Send(frame);
    }
}

void LocalLinkHub::AcceptPending()
{
    // Takes every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* channel = new LocalLinkChannel(socket, this);
        if (!channel->IsPeerSameUser()) {
            channel->Dispose();
            continue;
        }
        // Empty topic and item mark the conversation as unlinked until an Advise is accepted.
        m_conversations.push_back({channel, {}, {}});
        // The channel is captured so each frame and end reach the hub with the conversation they
        // belong to.
        connect(channel, &LocalLinkChannel::FrameArrived, this,
                [this, channel](const LinkFrame& frame) { OnFrame(channel, frame); });
        connect(channel, &LocalLinkChannel::Ended, this, [this, channel] { OnEnded(channel); });
    }
}

LocalLinkHub::Conversation* LocalLinkHub::Find(LocalLinkChannel* channel)
{
    for (Conversation& conversation : m_conversations) {
        if (conversation.channel == channel)
            return &conversation;
    }
    return nullptr;
}

// An exact match in any case wins over a prefix; otherwise the first registered topic beginning
// with requested is taken, e.g. with "Sheet1" and "Sheet2" registered, "Sheet" resolves to
// "Sheet1".
const LocalLinkHub::Topic* LocalLinkHub::ResolveTopic(const QString& requested) const
{
    for (const Topic& topic : m_topics) {
        if (topic.name.compare(requested, Qt::CaseInsensitive) == 0)
            return &topic;
    }
    for (const Topic& topic : m_topics) {
        if (topic.name.startsWith(requested, Qt::CaseInsensitive))
            return &topic;
    }
    return nullptr;
}

LocalLinkTopic* LocalLinkHub::Handler(const QString& topic) const
{
    for (const Topic& entry : m_topics) {
        // Exact comparison suffices because conversations store the name as registered.
        if (entry.name == topic)
            return entry.handler;
    }
    return nullptr;
}

void LocalLinkHub::OnFrame(LocalLinkChannel* channel, const LinkFrame& frame)
{
    Conversation* conversation = Find(channel);
    if (!conversation)
        return;
    const bool linked = !conversation->topic.isEmpty();

    // Only the first Advise on a conversation is handled here; a second one falls to the
    // out-of-step case below.
    if (frame.type == LinkFrameType::Advise && !linked) {
        const QString& application = frame.fields[0];
        const QString& requested = frame.fields[1];
        const QString& item = frame.fields[2];
        QString refusal;
        const Topic* topic = nullptr;
        // Checks run in order and the first failure becomes the reason sent back; the hub keeps
        // the conversation open and unlinked after a refusal.
        if (application.compare(m_application, Qt::CaseInsensitive) != 0)
            refusal = QStringLiteral("This instance serves %1, not %2").arg(m_application, application);
        else if (requested.isEmpty() || item.isEmpty())
            refusal = QStringLiteral("A link needs a topic and an item");
        else if (!(topic = ResolveTopic(requested)))
            refusal = QStringLiteral("No topic %1 in %2").arg(requested, m_application);
        if (!refusal.isEmpty()) {
            channel->Send({LinkFrameType::Refused, {refusal}});
            return;
        }
        // The registered name is stored, not the prefix the client asked for.
        conversation->topic = topic->name;
        conversation->item = item;
        channel->Send({LinkFrameType::Accepted, {}});
        return;
    }

    if (frame.type == LinkFrameType::Execute && linked) {
        LocalLinkTopic* handler = Handler(conversation->topic);
        // A null handler is answered with Refused so the client's Execute gets its reply instead
        // of waiting out its timeout.
        if (!handler) {
            channel->Send({LinkFrameType::Refused, {QStringLiteral("The topic is gone")}});
            return;
        }
        // The handler may unregister its topic or end this conversation; answer only if it still stands.
        const QPointer<LocalLinkHub> self(this);
        const QPointer<LocalLinkChannel> guard(channel);
        handler->LinkExecute(frame.fields[0]);
        // Accepted goes out only after the handler returns, one reply per Execute, matching the
        // client's counting of replies.
        if (self && guard && Find(channel))
            channel->Send({LinkFrameType::Accepted, {}});
        return;
    }

    // Anything else is out of step with the conversation: a second link request, a request before the
    // link, or a frame only a source sends.
    const bool wasLinked = linked;
    // Copied because Drop erases the conversation the topic lives in.
    const QString topic = conversation->topic;
    Drop(channel);
    if (wasLinked) {
        // The handler is told only for a linked conversation, and only after it is gone from
        // m_conversations.
        if (LocalLinkTopic* handler = Handler(topic))
            handler->LinkClose();
    }
}

void LocalLinkHub::OnEnded(LocalLinkChannel* channel)
{
    const Conversation* conversation = Find(channel);
    if (!conversation)
        return;
    const QString topic = conversation->topic;
    // Dropped before LinkClose, so the handler already finds the conversation removed.
    Drop(channel);
    if (topic.isEmpty())
        return;
    if (LocalLinkTopic* handler = Handler(topic))
        handler->LinkClose();
}

// Does nothing for a channel already dropped, so the several paths that end a conversation never
// dispose one channel twice.
void LocalLinkHub::Drop(LocalLinkChannel* channel)
{
    const auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
                                 [channel](const Conversation& c) { return c.channel == channel; });
    if (it == m_conversations.end())
        return;
    m_conversations.erase(it);
    channel->Dispose();
}
