#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class LocalLinkChannel;
class LocalLinkHub;
class QEventLoop;
struct LinkFrame;

// One client link to an item of another running instance (a window's destination): follows the item's
// value and sends execute requests to its topic. Answers are awaited in a nested event loop, so the
// instance at the other end may be in this very process (a second hub), but never this client's own hub.
class LocalLinkClient : public QObject
{
    Q_OBJECT
public:
    explicit LocalLinkClient(LocalLinkHub& hub, QObject* parent = nullptr);
    ~LocalLinkClient() override; // unlinks

    // Makes an automatic link to an item of another instance serving application; instances are tried
    // oldest first, each at most once, for about 2 s in all. Returns false (and *error) when none serves
    // that application, topic and item. A previous link is ended first.
    bool Link(const QString& application, const QString& topic, const QString& item,
              QString* error = nullptr);
    bool IsLinked() const;
    // The names of the last link made (kept after it ends), empty before the first.
    QString Application() const { return m_application; }
    QString Topic() const { return m_topic; }
    QString Item() const { return m_item; }
    // Sends an execute request to the linked topic and waits for it to be handled. Returns false when not
    // linked, or when the peer refused or did not answer in about 2 s.
    bool Execute(const QString& command);
    // Ends the conversation; the source's topic is told, and Closed() is not emitted.
    void Unlink();

signals:
    // The item's value was set at the source (only values set after the link was made).
    void ValueChanged(const QString& value);
    // The peer ended the conversation or went away.
    void Closed();

private:
    enum class Phase
    {
        Idle,
        Linking,
        Linked
    };
    enum class Connection
    {
        Connected,
        Stale, // a socket file nobody listens on
        Unusable
    };

    Connection ConnectTo(const QString& path, int timeoutMs);
    void OnFrame(const LinkFrame& frame);
    void OnEnded();
    void EndConversation();
    // Runs nested event loops until done() holds or timeoutMs pass; false when this object went away.
    template <typename Done> bool WaitUntil(Done done, int timeoutMs);
    void Wake();

    QPointer<LocalLinkHub> m_hub;
    LocalLinkChannel* m_channel = nullptr;
    Phase m_phase = Phase::Idle;
    QString m_refusal; // why the link request was refused
    struct Names
    {
        QString application, topic, item;
    } m_requested; // of the link being made
    QString m_application, m_topic, m_item;
    // Execute requests are answered in the order sent: replies are counted, and a request still waited
    // for finds its outcome under its number.
    quint64 m_requestsSent = 0;
    quint64 m_repliesReceived = 0;
    std::map<quint64, std::optional<bool>> m_awaited;
    std::vector<QEventLoop*> m_loops;
};
