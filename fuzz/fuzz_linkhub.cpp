// The local link hub serving a peer that sends anything, over a real local socket, and the "App= Topic=
// Item=" address the terminals send each other in execute requests.
//
// Input: options, then either the bytes the peer sends (options bit 0), or frames built from the input:
//   a type byte (modulo 6; 0 is a few bytes of noise), then for each field of the type a length byte and
//   that many bytes of text (a length byte with its top bit set picks a word the hub knows instead).
// Properties:
//   - the hub answers and calls its topics exactly as a plain model of the conversation says: a link request
//     from a peer not yet linked is accepted when it names this application and a topic (exactly, or as the
//     start of one, in registration order) and an item, else refused; an execute request on a link reaches
//     its topic's handler and is accepted, unless the handler ended the topic; anything else, and a stream
//     that breaks the frame format, ends the conversation, and a linked topic is told it closed;
//   - everything the hub sends decodes, and a linked peer receives the item's values;
//   - every execute request, parsed as a link address, agrees with a plain reading, and an address built
//     from its parts parses back to them.
#include "FuzzInput.h"

#include "platform/LocalLinkFrames.h"
#include "platform/LocalLinkHub.h"
#include "terminal/LinkAddress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        __builtin_trap();
    }
}

const QString Application = QStringLiteral("Vantrel");
const QStringList TopicNames = {QStringLiteral("EngTerminal1"), QStringLiteral("EngTerminal2"),
                                QStringLiteral("Other")};
// An execute request with this text makes the handler end its own topic.
const QString EndTopicCommand = QStringLiteral("end topic");

// --- Link addresses -------------------------------------------------------------------------------------

std::u16string Units(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString PlainField(const std::u16string& text, const std::u16string& key, const QString& before)
{
    const std::u16string spaced = text + u' ';
    const size_t at = spaced.find(key);
    if (at == std::u16string::npos)
        return before;
    const size_t start = at + key.size();
    const size_t space = spaced.find(u' ', start);
    return QString::fromStdU16String(spaced.substr(start, space - start));
}

void CheckLinkAddress(const QString& command)
{
    const LinkAddress before{QStringLiteral("a?"), QStringLiteral("t?"), QStringLiteral("i?")};
    LinkAddress taken = before;
    TakeLinkAddress(command, taken);
    const std::u16string units = Units(command);
    Check(taken.application == PlainField(units, u"App=", before.application), "App= as read plainly");
    Check(taken.topic == PlainField(units, u"Topic=", before.topic), "Topic= as read plainly");
    Check(taken.item == PlainField(units, u"Item=", before.item), "Item= as read plainly");

    // The words of the command as an address: what has no space and names no key comes back.
    QStringList words = command.split(u' ');
    while (words.size() < 3)
        words << QString();
    LinkAddress built{words[0], words[1], words[2]};
    for (const QString& word : {built.application, built.topic, built.item}) {
        for (const char* key : {"App=", "Topic=", "Item="}) {
            if (word.contains(QLatin1String(key)))
                return;
        }
    }
    LinkAddress parsed = before;
    TakeLinkAddress(LinkAddressText(built), parsed);
    Check(parsed.application == built.application && parsed.topic == built.topic && parsed.item == built.item,
          "an address parses back to its parts");
}

// --- The hub and its topics -----------------------------------------------------------------------------

struct Topic : LocalLinkTopic
{
    QString name;
    LocalLinkHub* hub = nullptr;
    QStringList* log = nullptr;

    void LinkExecute(const QString& command) override
    {
        log->append(name + QStringLiteral(" execute ") + command);
        CheckLinkAddress(command);
        if (command == EndTopicCommand)
            hub->UnregisterTopic(name);
    }
    void LinkClose() override { log->append(name + QStringLiteral(" close")); }
};

struct Served
{
    QTemporaryDir dir;
    LocalLinkHub* hub = nullptr;
    std::vector<Topic> topics{size_t(TopicNames.size())};
    QStringList log;
    QString socketPath;

    void RegisterAll()
    {
        for (Topic& topic : topics)
            hub->UnregisterTopic(topic.name);
        for (Topic& topic : topics)
            hub->RegisterTopic(topic.name, &topic);
    }
};

Served* served = nullptr;

// --- The plain model of a conversation --------------------------------------------------------------------

struct Expected
{
    std::vector<LinkFrameType> replies;
    QStringList log;
    bool ended = false; // the hub ends the conversation
    QString topic;      // linked to, while the conversation stands
    QString item;
};

QString Resolve(const QString& requested)
{
    for (const QString& name : TopicNames) {
        if (name.compare(requested, Qt::CaseInsensitive) == 0)
            return name;
    }
    for (const QString& name : TopicNames) {
        if (name.startsWith(requested, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

Expected Model(const QByteArray& stream)
{
    Expected expected;
    LinkFrameDecoder decoder;
    qsizetype at = 0;
    while (at < stream.size() && !expected.ended) {
        bool completed = false;
        at += decoder.Feed(stream.constData() + at, stream.size() - at, completed);
        if (decoder.HasFailed())
            break;
        if (!completed)
            continue;
        const LinkFrame& frame = decoder.Frame();
        const bool linked = !expected.topic.isEmpty();
        if (frame.type == LinkFrameType::Advise && !linked) {
            const QString topic = Resolve(frame.fields[1]);
            if (frame.fields[0].compare(Application, Qt::CaseInsensitive) == 0 &&
                !frame.fields[1].isEmpty() && !frame.fields[2].isEmpty() && !topic.isEmpty()) {
                expected.topic = topic;
                expected.item = frame.fields[2];
                expected.replies.push_back(LinkFrameType::Accepted);
            } else {
                expected.replies.push_back(LinkFrameType::Refused);
            }
        } else if (frame.type == LinkFrameType::Execute && linked) {
            expected.log << expected.topic + QStringLiteral(" execute ") + frame.fields[0];
            if (frame.fields[0] == EndTopicCommand) {
                expected.ended = true; // ended by the hub for its topic, which is not told
                expected.topic.clear();
            } else {
                expected.replies.push_back(LinkFrameType::Accepted);
            }
        } else {
            if (linked)
                expected.log << expected.topic + QStringLiteral(" close");
            expected.ended = true;
            expected.topic.clear();
        }
    }
    if (decoder.HasFailed() && !expected.ended) {
        if (!expected.topic.isEmpty())
            expected.log << expected.topic + QStringLiteral(" close");
        expected.ended = true;
        expected.topic.clear();
    }
    return expected;
}

// --- Building the peer's bytes from the input
// ---------------------------------------------------------------

QString TakeField(FuzzInput& input)
{
    static const QStringList words = {Application,
                                      QStringLiteral("vANTREL"),
                                      QStringLiteral("EngTerminal"),
                                      QStringLiteral("engterminal2"),
                                      QStringLiteral("Eng"),
                                      QStringLiteral("other"),
                                      QStringLiteral("labelDdeSrc"),
                                      QString(),
                                      EndTopicCommand,
                                      QStringLiteral("App=Vantrel Topic=EngTerminal1 Item=labelDdeSrc"),
                                      QStringLiteral("App= Topic=Item= Item"),
                                      QStringLiteral("x")};
    const uint8_t length = input.TakeByte();
    if (length & 0x80)
        return words[(length & 0x7F) % words.size()];
    QByteArray bytes;
    for (int i = 0; i < length && input.RestSize() > 0; ++i)
        bytes += char(input.TakeByte());
    return QString::fromUtf8(bytes);
}

QByteArray BuildStream(FuzzInput& input)
{
    QByteArray stream;
    while (input.RestSize() > 0) {
        const int type = input.TakeByte() % 6;
        if (type == 0) {
            const int noise = input.TakeByte() % 8;
            for (int i = 0; i < noise; ++i)
                stream += char(input.TakeByte());
            continue;
        }
        LinkFrame frame;
        frame.type = static_cast<LinkFrameType>(type);
        for (int i = LinkFrames::FieldCount(quint8(type)); i > 0; --i)
            frame.fields << TakeField(input);
        stream += LinkFrames::Encode(frame);
    }
    return stream;
}

// --- Running a conversation -----------------------------------------------------------------------------

struct Peer
{
    QLocalSocket socket;
    LinkFrameDecoder decoder;
    std::vector<LinkFrame> received;

    void Take()
    {
        const QByteArray bytes = socket.readAll();
        qsizetype at = 0;
        while (at < bytes.size()) {
            bool completed = false;
            at += decoder.Feed(bytes.constData() + at, bytes.size() - at, completed);
            Check(!decoder.HasFailed(), "what the hub sends decodes");
            if (completed)
                received.push_back(decoder.Frame());
        }
    }
};

// Runs the event loop until done() holds; a conversation that does not get there breaks a property.
template <typename Done> void RunUntil(Peer& peer, Done&& done, const char* what)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        Check(!deadline.hasExpired(), what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (peer.socket.bytesAvailable() > 0 || peer.socket.state() == QLocalSocket::ConnectedState)
            peer.Take();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    served = new Served;
    served->hub = new LocalLinkHub(Application, served->dir.filePath(QStringLiteral("link")));
    QString error;
    if (!served->hub->Start(&error)) {
        std::fprintf(stderr, "the hub does not start: %s\n", qPrintable(error));
        std::abort();
    }
    for (qsizetype i = 0; i < TopicNames.size(); ++i) {
        Topic& topic = served->topics[size_t(i)];
        topic.name = TopicNames[i];
        topic.hub = served->hub;
        topic.log = &served->log;
    }
    served->RegisterAll();
    const QDir folder(served->dir.filePath(QStringLiteral("link")));
    served->socketPath = folder.filePath(folder.entryList(QDir::System | QDir::NoDotAndDotDot).value(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const QByteArray stream =
        (options & 1) ? QByteArray(input.RestData(), qsizetype(input.RestSize())) : BuildStream(input);
    const Expected expected = Model(stream);

    served->log.clear();
    Peer peer;
    peer.socket.connectToServer(served->socketPath);
    Check(peer.socket.waitForConnected(5000), "the peer connects");
    peer.socket.write(stream);
    peer.socket.flush();

    RunUntil(
        peer,
        [&] {
            return peer.received.size() >= expected.replies.size() &&
                   served->log.size() >= expected.log.size() &&
                   (!expected.ended || peer.socket.state() == QLocalSocket::UnconnectedState);
        },
        "the hub answers and calls its topics as expected");
    Check(peer.received.size() == expected.replies.size(), "as many answers as expected");
    for (size_t i = 0; i < expected.replies.size(); ++i)
        Check(peer.received[i].type == expected.replies[i], "the answers expected");
    Check(served->log == expected.log, "the topic calls expected");

    if (!expected.topic.isEmpty()) {
        // A linked peer hears of its item, and of no other.
        served->hub->SetItem(expected.topic, expected.item + QStringLiteral("?"), QStringLiteral("other"));
        served->hub->SetItem(expected.topic, expected.item, QStringLiteral("value"));
        RunUntil(
            peer, [&] { return peer.received.size() > expected.replies.size(); }, "the item's value arrives");
        const LinkFrame& value = peer.received[expected.replies.size()];
        Check(value.type == LinkFrameType::Data && value.fields == QStringList{QStringLiteral("value")},
              "the item's value, and no other item's");
        // The peer goes away: its topic is told.
        peer.socket.abort();
        RunUntil(
            peer, [&] { return served->log.size() > expected.log.size(); }, "the topic hears the link close");
        Check(served->log.last() == expected.topic + QStringLiteral(" close"), "the link closes");
    } else {
        peer.socket.abort();
    }
    if (expected.ended && served->log.join(u'\n').contains(QStringLiteral(" execute ") + EndTopicCommand))
        served->RegisterAll();
    return 0;
}
