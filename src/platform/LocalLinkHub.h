#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class LocalLinkChannel;
class QLocalServer;
struct LinkFrame;

// Implemented by a window that serves a topic to other instances of the program.
class LocalLinkTopic
{
public:
    virtual ~LocalLinkTopic() = default;
    // An execute request reached this topic.
    virtual void LinkExecute(const QString& command) = 0;
    // A conversation with this topic ended: a client unlinked or its program went away. Not called when
    // the hub itself ends conversations (UnregisterTopic, destruction).
    virtual void LinkClose() = 0;
};

// The program's end of the local links between running instances of it (one per program). Serves under an
// application name on a socket in a private per-user folder; windows register topics with it and publish
// item values, and other instances link to those items (LocalLinkClient) and send execute requests.
//
// Topic names match without regard to letter case; a requested topic that equals no registered one is
// served by the first registered topic (in registration order) that starts with it. Item names match
// without regard to letter case, and an item that was never set can be linked to.
class LocalLinkHub : public QObject
{
    Q_OBJECT
public:
    // directory empty: $XDG_RUNTIME_DIR/OrbexToolsField-link, or QDir::tempPath()/OrbexToolsField-link-<uid>
    // when XDG_RUNTIME_DIR is unset or not absolute.
    explicit LocalLinkHub(QString applicationName, QString directory = {}, QObject* parent = nullptr);
    ~LocalLinkHub() override;

    // Creates the folder (mode 0700) when missing and starts serving. Fails when the folder is not a
    // directory of our own user closed to group and others, or the socket cannot be made. Idempotent.
    bool Start(QString* error = nullptr);
    QString ApplicationName() const { return m_application; }

    // Source side. The handler must outlive its registration; registering a name again replaces the
    // handler and keeps the topic's place in the order.
    void RegisterTopic(const QString& topic, LocalLinkTopic* handler);
    // Ends the conversations linked to the topic; their clients are told the link closed.
    void UnregisterTopic(const QString& topic);
    // Notifies every client linked to (topic, item) of value, also when it equals the last one. A value
    // too large for one frame (about 1 MiB of UTF-8) is not sent.
    void SetItem(const QString& topic, const QString& item, const QString& value);

private:
    friend class LocalLinkClient;

    struct Topic
    {
        QString name;
        LocalLinkTopic* handler;
    };
    struct Conversation
    {
        LocalLinkChannel* channel;
        QString topic; // the registered name serving it; empty until linked
        QString item;
    };

    // Checks the folder belongs to us and is closed to others; creates it when create is set and missing.
    bool CheckFolder(bool create, QString* error) const;
    // The sockets of other instances serving application, oldest first.
    QStringList PeerSockets(const QString& application, QString* error) const;
    QString SocketFileName() const { return m_socketName; }

    void AcceptPending();
    void OnFrame(LocalLinkChannel* channel, const LinkFrame& frame);
    void OnEnded(LocalLinkChannel* channel);
    void Drop(LocalLinkChannel* channel);
    Conversation* Find(LocalLinkChannel* channel);
    const Topic* ResolveTopic(const QString& requested) const;
    LocalLinkTopic* Handler(const QString& topic) const;

    QString m_application;
    QString m_directory;
    QString m_socketName; // file name within m_directory while serving
    QLocalServer* m_server = nullptr;
    std::vector<Topic> m_topics; // in registration order
    std::vector<Conversation> m_conversations;
};
