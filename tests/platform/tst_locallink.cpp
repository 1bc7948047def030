#include "platform/LocalLinkClient.h"
#include "platform/LocalLinkFrames.h"
#include "platform/LocalLinkHub.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything is local, but a busy machine may be slow to schedule us.
constexpr int WaitMs = 10000;
const QString App = QStringLiteral("Vantrel");

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// One frame as one line, so that a comparison shows every field.
QString Describe(const LinkFrame& frame)
{
    return QString::number(int(frame.type)) + u':' + frame.fields.join(u'|');
}

struct Decoded
{
    QStringList frames;
    bool failed = false;
};

// Feeds stream in the pieces given by the cut positions, looping Feed over each piece as a channel does.
Decoded Decode(const QByteArray& stream, const QList<qsizetype>& cuts = {})
{
    LinkFrameDecoder decoder;
    Decoded out;
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends << stream.size();
    for (const qsizetype end : ends) {
        while (from < end) {
            bool completed = false;
            const qsizetype used = decoder.Feed(stream.constData() + from, end - from, completed);
            if (used <= 0 || used > end - from) {
                out.frames << QStringLiteral("Feed consumed %1 of %2").arg(used).arg(end - from);
                return out;
            }
            from += used;
            if (completed)
                out.frames << Describe(decoder.Frame());
        }
    }
    out.failed = decoder.HasFailed();
    return out;
}

QList<LinkFrame> SampleFrames()
{
    return {
        {LinkFrameType::Advise, {App, QStringLiteral("EngTerminal"), QStringLiteral("labelDdeSrc")}},
        {LinkFrameType::Accepted, {}},
        {LinkFrameType::Data, {QString()}},
        {LinkFrameType::Execute, {QStringLiteral("ATZ\r\n")}},
        {LinkFrameType::Refused, {QStringLiteral("Grüße \u20ac \U0001F600")}},
        {LinkFrameType::Data, {QStringLiteral("\uFEFFleading mark")}},
        {LinkFrameType::Data, {QString(QChar(0)) + QStringLiteral("nul\u0001")}},
    };
}

class RecordingTopic : public LocalLinkTopic
{
public:
    void LinkExecute(const QString& command) override
    {
        executes << command;
        if (onExecute)
            onExecute(command);
    }
    void LinkClose() override { ++closes; }

    QStringList executes;
    int closes = 0;
    std::function<void(const QString&)> onExecute;
};

// Two instances of the program in one process: "source" serves topics, "own" is the hub of the instance
// whose windows make client links. Both serve the same application from the same folder.
struct Instances
{
    QTemporaryDir dir;
    std::unique_ptr<LocalLinkHub> source = std::make_unique<LocalLinkHub>(App, dir.path());
    std::unique_ptr<LocalLinkHub> own = std::make_unique<LocalLinkHub>(App, dir.path());

    bool Start()
    {
        QString error;
        const bool started = source->Start(&error) && own->Start(&error);
        if (!started)
            qWarning() << error;
        return started;
    }
};

QStringList SocketFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
}

// A socket file with nobody listening on it, as a crashed program leaves it, last changed at modified.
bool MakeStaleSocket(const QString& path, time_t modified)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    return bound && ::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

Q_DECLARE_METATYPE(LinkFrame)

class TestLocalLink : public QObject
{
    Q_OBJECT
private slots:
    void frames_encodeToTheWireFormat();
    void frames_decodeAtEverySplit();
    void frames_encodeRefusesWhatItCannotCarry();
    void frames_malformedFailForGood_data();
    void frames_malformedFailForGood();

    void link_followsEveryValueSetAfterIt();
    void link_executeReachesTopic();
    void link_executeFromValueChangedSlot();
    void link_resolvesTopic_data();
    void link_resolvesTopic();
    void link_failsWithReason_data();
    void link_failsWithReason();
    void link_neverToOwnHub();
    void link_endedByClient_data();
    void link_endedByClient();
    void link_endedBySource_data();
    void link_endedBySource();
    void link_skipsAndRemovesStaleSockets();
    void link_dropsSourceThatBreaksFormat();

    void start_createsPrivateFolderAndCleansUp();
    void start_defaultFolder_data();
    void start_defaultFolder();
    void start_refusesUnsafeFolder_data();
    void start_refusesUnsafeFolder();
    void hub_dropsMisbehavingPeerAndServesOthers_data();
    void hub_dropsMisbehavingPeerAndServesOthers();
    void hub_answersEverythingBeforeDroppingAPeer();
    void hub_dropsOtherUsers();
};

void TestLocalLink::frames_encodeToTheWireFormat()
{
    QCOMPARE(LinkFrames::Encode({LinkFrameType::Accepted, {}}), Bytes({0, 0, 0, 1, 2}));
    QCOMPARE(LinkFrames::Encode({LinkFrameType::Refused, {QStringLiteral("né")}}),
             Bytes({0, 0, 0, 8, 3, 0, 0, 0, 3, 'n', 0xc3, 0xa9}));
    QCOMPARE(LinkFrames::Encode({LinkFrameType::Advise, {"a", "", "bc"}}),
             Bytes({0, 0, 0, 16, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 2, 'b', 'c'}));
}

void TestLocalLink::frames_decodeAtEverySplit()
{
    QByteArray stream;
    QStringList expected;
    for (const LinkFrame& frame : SampleFrames()) {
        const QByteArray bytes = LinkFrames::Encode(frame);
        QVERIFY(!bytes.isEmpty());
        stream += bytes;
        expected << Describe(frame);
    }
    QCOMPARE(Decode(stream).frames, expected);
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const Decoded split = Decode(stream, {cut});
        QVERIFY2(split.frames == expected && !split.failed, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    QList<qsizetype> everyByte;
    for (qsizetype at = 1; at < stream.size(); ++at)
        everyByte << at;
    QCOMPARE(Decode(stream, everyByte).frames, expected);
}

void TestLocalLink::frames_encodeRefusesWhatItCannotCarry()
{
    QVERIFY(LinkFrames::Encode({LinkFrameType::Execute, {}}).isEmpty());
    QVERIFY(LinkFrames::Encode({LinkFrameType::Accepted, {"x"}}).isEmpty());
    QVERIFY(LinkFrames::Encode({LinkFrameType::Advise, {"a", "b"}}).isEmpty());
    QVERIFY(LinkFrames::Encode({static_cast<LinkFrameType>(9), {}}).isEmpty());

    // Type byte and field length take 5 of the largest body.
    const QString largest(qsizetype(LinkFrames::MaxBody) - 5, u'x');
    const QByteArray bytes = LinkFrames::Encode({LinkFrameType::Data, {largest}});
    QCOMPARE(bytes.size(), qsizetype(LinkFrames::MaxBody) + 4);
    QCOMPARE(Decode(bytes).frames, QStringList{Describe({LinkFrameType::Data, {largest}})});
    QVERIFY(LinkFrames::Encode({LinkFrameType::Data, {largest + u'x'}}).isEmpty());
    // Counted in UTF-8 bytes, not characters.
    QVERIFY(LinkFrames::Encode({LinkFrameType::Data, {largest.chopped(1) + QStringLiteral("é")}}).isEmpty());
}

void TestLocalLink::frames_malformedFailForGood_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<int>("failsAfter"); // bytes of bad it takes to tell (0: all of them)

    QTest::newRow("zero length") << Bytes({0, 0, 0, 0}) << 0;
    QTest::newRow("one byte over the limit, body never sent") << Bytes({0, 0x10, 0, 1}) << 0;
    QTest::newRow("largest length") << Bytes({0xff, 0xff, 0xff, 0xff, 2}) << 4;
    QTest::newRow("text") << QByteArray("hello world\r\n") << 4;
    QTest::newRow("type 0") << Bytes({0, 0, 0, 1, 0}) << 0;
    QTest::newRow("unknown type") << Bytes({0, 0, 0, 1, 9}) << 0;
    QTest::newRow("field missing") << Bytes({0, 0, 0, 1, 3}) << 0;
    QTest::newRow("field length cut short") << Bytes({0, 0, 0, 3, 4, 0, 0}) << 0;
    QTest::newRow("field longer than frame") << Bytes({0, 0, 0, 6, 4, 0, 0, 0, 2, 'a'}) << 0;
    QTest::newRow("field length near 4 GiB") << Bytes({0, 0, 0, 6, 4, 0xff, 0xff, 0xff, 0xfe, 'a'}) << 0;
    QTest::newRow("bytes after the fields") << Bytes({0, 0, 0, 2, 2, 0}) << 0;
    QTest::newRow("invalid UTF-8") << Bytes({0, 0, 0, 6, 4, 0, 0, 0, 1, 0xff}) << 0;
    QTest::newRow("UTF-8 cut inside a character") << Bytes({0, 0, 0, 7, 4, 0, 0, 0, 2, 'a', 0xc3}) << 0;
    QTest::newRow("UTF-8 overlong slash") << Bytes({0, 0, 0, 7, 4, 0, 0, 0, 2, 0xc0, 0xaf}) << 0;
    QTest::newRow("UTF-8 surrogate") << Bytes({0, 0, 0, 8, 4, 0, 0, 0, 3, 0xed, 0xa0, 0x80}) << 0;
}

void TestLocalLink::frames_malformedFailForGood()
{
    QFETCH(QByteArray, bad);
    QFETCH(int, failsAfter);
    // A good frame before is kept; nothing after is trusted, not even a good frame.
    const QByteArray good = LinkFrames::Encode({LinkFrameType::Execute, {"before"}});
    const QByteArray stream = good + bad + good + good;
    const QStringList expected{Describe({LinkFrameType::Execute, {"before"}})};
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const Decoded decoded = Decode(stream, {cut});
        QVERIFY2(decoded.frames == expected && decoded.failed,
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(decoded.frames.join(u','))));
    }
    // The verdict comes as soon as the bytes tell, never waiting for a body an announced length promises.
    const qsizetype needed = failsAfter > 0 ? failsAfter : bad.size();
    QVERIFY(!Decode(good + bad.left(needed - 1)).failed);
    QVERIFY(Decode(good + bad.left(needed)).failed);
}

void TestLocalLink::link_followsEveryValueSetAfterIt()
{
    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"),
                              QStringLiteral("before the link"));

    LocalLinkClient client(*instances.own);
    QSignalSpy values(&client, &LocalLinkClient::ValueChanged);
    QString error;
    QVERIFY2(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &error),
             qPrintable(error));
    QVERIFY(client.IsLinked());
    QCOMPARE(client.Application(), App);
    QCOMPARE(client.Topic(), QStringLiteral("EngTerminalPrimary"));
    QCOMPARE(client.Item(), QStringLiteral("labelDdeSrc"));

    // Another item, and another topic's item of that name, never reach the link; names match in any case.
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("otherItem"), "x");
    instances.source->SetItem(QStringLiteral("EngTerminalTcp"), QStringLiteral("labelDdeSrc"), "y");
    instances.source->SetItem(QStringLiteral("engterminalprimary"), QStringLiteral("LABELDDESRC"), "same");
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "same");
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "");
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "last");
    QTRY_COMPARE_WITH_TIMEOUT(values.size(), 4, WaitMs);
    QStringList received;
    for (const QList<QVariant>& arguments : std::as_const(values))
        received << arguments.at(0).toString();
    QCOMPARE(received, (QStringList{"same", "same", "", "last"}));
}

void TestLocalLink::link_executeReachesTopic()
{
    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);

    LocalLinkClient client(*instances.own);
    QVERIFY(!client.Execute(QStringLiteral("not linked")));
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));
    // Execute returns once the topic has handled the line.
    QVERIFY(client.Execute(QStringLiteral("first line")));
    QCOMPARE(topic.executes, QStringList{"first line"});
    QVERIFY(client.Execute(QString()));
    QVERIFY(client.Execute(QStringLiteral("Grüße \U0001F600")));
    QCOMPARE(topic.executes, (QStringList{"first line", "", QStringLiteral("Grüße \U0001F600")}));
    // A line too large for one frame is refused here and leaves the link usable.
    QVERIFY(!client.Execute(QString(qsizetype(LinkFrames::MaxBody), u'x')));
    QVERIFY(client.Execute(QStringLiteral("after")));
    QCOMPARE(topic.executes.size(), 4);
    QCOMPARE(topic.closes, 0);
}

void TestLocalLink::link_executeFromValueChangedSlot()
{
    // A window may answer a value with a request: the request's wait runs inside the delivery of the value,
    // and the values that follow still arrive, in order.
    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    LocalLinkClient client(*instances.own);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));
    QStringList values;
    QList<bool> results;
    connect(&client, &LocalLinkClient::ValueChanged, this, [&](const QString& value) {
        values << value;
        if (value.startsWith(u'?'))
            results << client.Execute(QStringLiteral("answer ") + value);
    });
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "?1");
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "plain");
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "?2");
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, WaitMs);
    QCOMPARE(results, (QList<bool>{true, true}));
    QCOMPARE(values, (QStringList{"?1", "plain", "?2"}));
    QCOMPARE(topic.executes, (QStringList{"answer ?1", "answer ?2"}));
}

void TestLocalLink::link_resolvesTopic_data()
{
    QTest::addColumn<QStringList>("registered");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<int>("served"); // index into registered

    const QStringList terminals{"EngTerminalPrimary", "EngTerminalTcp", "EngTerminal2"};
    QTest::newRow("exact") << terminals << "EngTerminalTcp" << 1;
    QTest::newRow("exact in another case") << terminals << "ENGTERMINALTCP" << 1;
    QTest::newRow("prefix: first registered") << terminals << "EngTerminal" << 0;
    QTest::newRow("prefix in another case") << terminals << "engterm" << 0;
    QTest::newRow("prefix, order of registration not of name")
        << QStringList{"EngTerminalTcp", "EngTerminalPrimary"} << "EngTerminal" << 0;
    QTest::newRow("exact wins over an earlier prefix")
        << QStringList{"EngTerminalTcp", "EngTerminal"} << "EngTerminal" << 1;
}

void TestLocalLink::link_resolvesTopic()
{
    QFETCH(QStringList, registered);
    QFETCH(QString, requested);
    QFETCH(int, served);

    Instances instances;
    QVERIFY(instances.Start());
    std::vector<RecordingTopic> topics(size_t(registered.size()));
    for (qsizetype i = 0; i < registered.size(); ++i)
        instances.source->RegisterTopic(registered[i], &topics[size_t(i)]);

    LocalLinkClient client(*instances.own);
    QVERIFY(client.Link(App, requested, QStringLiteral("labelDdeSrc")));
    QVERIFY(client.Execute(QStringLiteral("hello")));
    for (qsizetype i = 0; i < registered.size(); ++i)
        QCOMPARE(topics[size_t(i)].executes, i == served ? QStringList{"hello"} : QStringList{});
    // Values are published under the serving topic's name.
    QSignalSpy values(&client, &LocalLinkClient::ValueChanged);
    instances.source->SetItem(registered[served], QStringLiteral("labelDdeSrc"), QStringLiteral("v"));
    QTRY_COMPARE_WITH_TIMEOUT(values.size(), 1, WaitMs);
}

void TestLocalLink::link_failsWithReason_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("reason"); // found in the error text

    QTest::newRow("unknown application") << "Nobody"
                                         << "EngTerminalPrimary"
                                         << "labelDdeSrc"
                                         << "Nobody";
    QTest::newRow("unknown topic") << App << "EngTerminalX"
                                   << "labelDdeSrc"
                                   << "EngTerminalX";
    QTest::newRow("longer than any topic") << App << "EngTerminalPrimary2"
                                           << "labelDdeSrc"
                                           << "EngTerminalPrimary2";
    QTest::newRow("no topic") << App << ""
                              << "labelDdeSrc"
                              << "topic";
    QTest::newRow("no item") << App << "EngTerminalPrimary"
                             << ""
                             << "item";
}

void TestLocalLink::link_failsWithReason()
{
    QFETCH(QString, application);
    QFETCH(QString, topic);
    QFETCH(QString, item);
    QFETCH(QString, reason);

    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic handler;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &handler);
    // An item never set links; these fail for their names alone.
    LocalLinkClient client(*instances.own);
    QString error;
    QVERIFY(!client.Link(application, topic, item, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!client.IsLinked());
    QVERIFY(!client.Execute(QStringLiteral("x")));
    QVERIFY(handler.executes.isEmpty());
    QCOMPARE(client.Topic(), QString());
    // The failed attempt leaves nothing behind at the source.
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("neverSet"), &error));
    QCOMPARE(handler.closes, 0);
}

void TestLocalLink::link_neverToOwnHub()
{
    Instances instances;
    QVERIFY(instances.own->Start());
    RecordingTopic ownTopic;
    instances.own->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &ownTopic);
    LocalLinkClient client(*instances.own);
    QString error;
    QVERIFY(!client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &error));
    QVERIFY2(error.contains(QStringLiteral("No other instance")), qPrintable(error));

    // With another instance serving the same topic, the link goes there.
    QVERIFY(instances.source->Start());
    RecordingTopic sourceTopic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &sourceTopic);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &error));
    QVERIFY(client.Execute(QStringLiteral("where")));
    QCOMPARE(sourceTopic.executes, QStringList{"where"});
    QVERIFY(ownTopic.executes.isEmpty());
}

void TestLocalLink::link_endedByClient_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Unlink") << "unlink";
    QTest::newRow("client destroyed") << "destroy";
    QTest::newRow("linked again elsewhere") << "relink";
}

void TestLocalLink::link_endedByClient()
{
    QFETCH(QString, how);
    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic primary, tcp;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &primary);
    instances.source->RegisterTopic(QStringLiteral("EngTerminalTcp"), &tcp);
    auto client = std::make_unique<LocalLinkClient>(*instances.own);
    QSignalSpy closed(client.get(), &LocalLinkClient::Closed);
    QVERIFY(client->Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));

    if (how == u"unlink")
        client->Unlink();
    else if (how == u"destroy")
        client.reset();
    else
        QVERIFY(client->Link(App, QStringLiteral("EngTerminalTcp"), QStringLiteral("labelDdeSrc")));
    QTRY_COMPARE_WITH_TIMEOUT(primary.closes, 1, WaitMs);
    QCOMPARE(tcp.closes, 0);
    if (!client)
        return;
    QCOMPARE(closed.size(), 0);
    QCOMPARE(client->IsLinked(), how == u"relink");
    QCOMPARE(client->Execute(QStringLiteral("x")), how == u"relink");
    // Values of the old link no longer arrive.
    QSignalSpy values(client.get(), &LocalLinkClient::ValueChanged);
    instances.source->SetItem(QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), "old");
    instances.source->SetItem(QStringLiteral("EngTerminalTcp"), QStringLiteral("labelDdeSrc"), "new");
    if (how == u"relink") {
        QTRY_COMPARE_WITH_TIMEOUT(values.size(), 1, WaitMs);
        QCOMPARE(values.at(0).at(0).toString(), QStringLiteral("new"));
    } else {
        // Nothing to wait for: a stray value would have to come over a connection that is already gone.
        QCOMPARE(values.size(), 0);
    }
}

void TestLocalLink::link_endedBySource_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("source hub destroyed") << "destroy";
    QTest::newRow("topic unregistered") << "unregister";
    QTest::newRow("topic unregistered by its handler during a request") << "unregister in execute";
}

void TestLocalLink::link_endedBySource()
{
    QFETCH(QString, how);
    Instances instances;
    QVERIFY(instances.Start());
    RecordingTopic primary, tcp;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &primary);
    instances.source->RegisterTopic(QStringLiteral("EngTerminalTcp"), &tcp);
    LocalLinkClient client(*instances.own), bystander(*instances.own);
    QSignalSpy closed(&client, &LocalLinkClient::Closed);
    QSignalSpy bystanderClosed(&bystander, &LocalLinkClient::Closed);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));
    QVERIFY(bystander.Link(App, QStringLiteral("EngTerminalTcp"), QStringLiteral("labelDdeSrc")));

    if (how == u"destroy") {
        instances.source.reset();
    } else if (how == u"unregister") {
        instances.source->UnregisterTopic(QStringLiteral("engterminalprimary"));
    } else {
        primary.onExecute = [&](const QString&) {
            instances.source->UnregisterTopic(QStringLiteral("EngTerminalPrimary"));
        };
        QVERIFY(!client.Execute(QStringLiteral("close")));
        QCOMPARE(primary.executes, QStringList{"close"});
    }
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, WaitMs);
    QVERIFY(!client.IsLinked());
    QVERIFY(!client.Execute(QStringLiteral("after")));
    // The hub ended the conversation itself: the handler is not called back.
    QCOMPARE(primary.closes, 0);
    QCOMPARE(client.Topic(), QStringLiteral("EngTerminalPrimary"));

    if (how == u"destroy") {
        QTRY_COMPARE_WITH_TIMEOUT(bystanderClosed.size(), 1, WaitMs);
        QCOMPARE(tcp.closes, 0);
        QCOMPARE(SocketFiles(instances.dir.path()).size(), 1); // only the own hub's is left
        return;
    }
    // Other topics' links go on, and the unregistered topic can no longer be reached.
    QVERIFY(bystander.Execute(QStringLiteral("still here")));
    QCOMPARE(tcp.executes, QStringList{"still here"});
    QCOMPARE(bystanderClosed.size(), 0);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminal"), QStringLiteral("labelDdeSrc")));
    QVERIFY(client.Execute(QStringLiteral("to tcp")));
    QCOMPARE(tcp.executes.last(), QStringLiteral("to tcp"));
}

void TestLocalLink::link_skipsAndRemovesStaleSockets()
{
    Instances instances;
    // Left by crashed instances, older than any running one, so they are tried first.
    const QString stale = instances.dir.filePath(App + QStringLiteral(".99999.0"));
    const QString staleOtherCase = instances.dir.filePath(QStringLiteral("VANTREL.99998.3"));
    QVERIFY(MakeStaleSocket(stale, 1000000000));
    QVERIFY(MakeStaleSocket(staleOtherCase, 1000000001));
    // Files that only look like sockets of ours are left alone.
    const QString plainFile = instances.dir.filePath(App + QStringLiteral(".5.5"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString otherApplication = instances.dir.filePath(QStringLiteral("Other.99997.0"));
    QVERIFY(MakeStaleSocket(otherApplication, 1000000000));

    QVERIFY(instances.Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    LocalLinkClient client(*instances.own);
    QString error;
    QVERIFY2(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &error),
             qPrintable(error));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(!QFileInfo::exists(staleOtherCase));
    QVERIFY(QFileInfo::exists(plainFile));
    QVERIFY(QFileInfo::exists(otherApplication));

    // With only a stale socket left, the link fails and the file goes.
    instances.source.reset();
    QVERIFY(MakeStaleSocket(stale, 1000000000));
    QVERIFY(!client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(stale));
}

void TestLocalLink::link_dropsSourceThatBreaksFormat()
{
    // A stand-in source: accepts the link, refuses the first request, accepts the second, then sends
    // garbage.
    Instances instances;
    QVERIFY(instances.own->Start());
    QLocalServer fake;
    QVERIFY(fake.listen(instances.dir.filePath(App + QStringLiteral(".1.1"))));
    QPointer<QLocalSocket> peer;
    QByteArray received;
    int answered = 0;
    connect(&fake, &QLocalServer::newConnection, this, [&] {
        peer = fake.nextPendingConnection();
        connect(peer, &QLocalSocket::readyRead, this, [&] {
            received += peer->readAll();
            // Answer every whole frame received so far.
            LinkFrameDecoder decoder;
            int frames = 0;
            for (qsizetype at = 0; at < received.size();) {
                bool completed = false;
                at += decoder.Feed(received.constData() + at, received.size() - at, completed);
                frames += completed ? 1 : 0;
            }
            for (; answered < frames; ++answered) {
                const LinkFrame answer = answered == 1 ? LinkFrame{LinkFrameType::Refused, {"busy"}}
                                                       : LinkFrame{LinkFrameType::Accepted, {}};
                peer->write(LinkFrames::Encode(answer));
            }
            peer->flush();
        });
    });

    LocalLinkClient client(*instances.own);
    QSignalSpy closed(&client, &LocalLinkClient::Closed);
    QString error;
    QVERIFY2(client.Link(App, QStringLiteral("EngTerminal"), QStringLiteral("labelDdeSrc"), &error),
             qPrintable(error));
    QVERIFY(!client.Execute(QStringLiteral("first")));
    QVERIFY(client.Execute(QStringLiteral("second")));
    QCOMPARE(Decode(received).frames,
             (QStringList{Describe({LinkFrameType::Advise, {App, "EngTerminal", "labelDdeSrc"}}),
                          Describe({LinkFrameType::Execute, {"first"}}),
                          Describe({LinkFrameType::Execute, {"second"}})}));

    QSignalSpy values(&client, &LocalLinkClient::ValueChanged);
    peer->write(LinkFrames::Encode({LinkFrameType::Data, {"fine"}}) + Bytes({0, 0, 0, 1, 7}) +
                LinkFrames::Encode({LinkFrameType::Data, {"not after garbage"}}));
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, WaitMs);
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.at(0).at(0).toString(), QStringLiteral("fine"));
    QVERIFY(!client.IsLinked());
    QTRY_VERIFY_WITH_TIMEOUT(!peer || peer->state() == QLocalSocket::UnconnectedState, WaitMs);
}

void TestLocalLink::start_createsPrivateFolderAndCleansUp()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("links"));
    auto hub = std::make_unique<LocalLinkHub>(App, folder);
    QCOMPARE(hub->ApplicationName(), App);
    QString error;
    QVERIFY2(hub->Start(&error), qPrintable(error));
    QVERIFY(hub->Start(&error));
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    const QStringList sockets = SocketFiles(folder);
    QCOMPARE(sockets.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Vantrel\\.%1\\.\\d+$").arg(::getpid()))
                 .match(sockets[0])
                 .hasMatch(),
             qPrintable(sockets[0]));
    QCOMPARE(::lstat(QFile::encodeName(QDir(folder).filePath(sockets[0])).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0077, mode_t(0));

    LocalLinkHub second(App, folder);
    QVERIFY(second.Start());
    QCOMPARE(SocketFiles(folder).size(), 2);
    hub.reset();
    QCOMPARE(SocketFiles(folder).size(), 1);

    LocalLinkHub badName(QStringLiteral("../Vantrel"), folder);
    QVERIFY(!badName.Start(&error));
    QVERIFY(!error.isEmpty());
}

void TestLocalLink::start_defaultFolder_data()
{
    QTest::addColumn<bool>("runtimeDir"); // XDG_RUNTIME_DIR set, or left to the temporary folder
    QTest::newRow("XDG_RUNTIME_DIR") << true;
    QTest::newRow("temporary folder") << false;
}

void TestLocalLink::start_defaultFolder()
{
    QFETCH(bool, runtimeDir);
    QTemporaryDir dir;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTemp = qgetenv("TMPDIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"),
               hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const auto restore = qScopeGuard([&] {
        hadRuntime ? qputenv("XDG_RUNTIME_DIR", savedRuntime) : qunsetenv("XDG_RUNTIME_DIR");
        hadTemp ? qputenv("TMPDIR", savedTemp) : qunsetenv("TMPDIR");
    });
    QString expected;
    if (runtimeDir) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        expected = dir.filePath(QStringLiteral("OrbexToolsField-link"));
    } else {
        qputenv("XDG_RUNTIME_DIR", "relative/is/ignored");
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        expected = dir.filePath(QStringLiteral("OrbexToolsField-link-%1").arg(::geteuid()));
    }
    LocalLinkHub hub(App);
    QString error;
    QVERIFY2(hub.Start(&error), qPrintable(error));
    QCOMPARE(SocketFiles(expected).size(), 1);
    QCOMPARE(QFileInfo(expected).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestLocalLink::start_refusesUnsafeFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("readable by the group") << "0750";
    QTest::newRow("writable by others") << "0703";
    QTest::newRow("a symbolic link to a good folder") << "link";
    QTest::newRow("a file") << "file";
    QTest::newRow("owned by another user") << "owner";
}

void TestLocalLink::start_refusesUnsafeFolder()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString folder = dir.filePath(QStringLiteral("links"));
    QVERIFY(QDir().mkdir(good));
    QVERIFY(QFile::setPermissions(good, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = QFile::encodeName(folder);
    if (kind == u"link") {
        QVERIFY(QFile::link(good, folder));
    } else if (kind == u"file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(path.constData(), kind == u"owner" ? 0700 : kind.toUInt(nullptr, 8)), 0);
        if (kind == u"owner") {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
    }

    LocalLinkHub hub(App, folder);
    QString error;
    QVERIFY(!hub.Start(&error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QVERIFY(SocketFiles(good).isEmpty());

    // A client does not look for instances there either.
    LocalLinkHub goodHub(App, good);
    QVERIFY(goodHub.Start());
    LocalLinkClient client(hub);
    QString linkError;
    QVERIFY(
        !client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc"), &linkError));
    QCOMPARE(linkError, error);
}

void TestLocalLink::hub_dropsMisbehavingPeerAndServesOthers_data()
{
    const QByteArray advise =
        LinkFrames::Encode({LinkFrameType::Advise, {App, "EngTerminal", "labelDdeSrc"}});
    const QByteArray execute = LinkFrames::Encode({LinkFrameType::Execute, {"x"}});
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("linked"); // the conversation was linked before the peer misbehaved
    QTest::addColumn<int>("executes");

    QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << 0;
    QTest::newRow("oversize frame announced") << Bytes({0x7f, 0xff, 0xff, 0xff}) << false << 0;
    QTest::newRow("malformed frame") << Bytes({0, 0, 0, 2, 1, 0}) << false << 0;
    QTest::newRow("request before the link") << execute << false << 0;
    QTest::newRow("frame only a source sends")
        << LinkFrames::Encode({LinkFrameType::Data, {"v"}}) << false << 0;
    QTest::newRow("garbage after the link") << advise + execute + Bytes({0, 0, 0, 1, 0xee}) << true << 1;
    QTest::newRow("second link request") << advise + advise << true << 0;
}

void TestLocalLink::hub_dropsMisbehavingPeerAndServesOthers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, linked);
    QFETCH(int, executes);

    Instances instances;
    QVERIFY(instances.source->Start());
    const QStringList sockets = SocketFiles(instances.dir.path());
    QCOMPARE(sockets.size(), 1);
    QVERIFY(instances.own->Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    LocalLinkClient client(*instances.own);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));

    QLocalSocket raw;
    raw.connectToServer(instances.dir.filePath(sockets[0]));
    QVERIFY(raw.waitForConnected(WaitMs));
    raw.write(bytes);
    raw.flush();
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, WaitMs);
    QCOMPARE(topic.executes.size(), executes);
    QCOMPARE(topic.closes, linked ? 1 : 0);

    // The well-behaved client never noticed, and new links are served.
    QVERIFY(client.IsLinked());
    QVERIFY(client.Execute(QStringLiteral("still served")));
    LocalLinkClient late(*instances.own);
    QVERIFY(late.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));
    QVERIFY(late.Execute(QStringLiteral("late")));
    QCOMPARE(topic.executes.mid(executes), (QStringList{"still served", "late"}));
}

void TestLocalLink::hub_answersEverythingBeforeDroppingAPeer()
{
    // More answers than the system buffers for a peer that has not read them yet: those still queued when
    // the peer is dropped go out before the connection ends.
    constexpr int Requests = 3000;
    Instances instances;
    QVERIFY(instances.source->Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    const QStringList sockets = SocketFiles(instances.dir.path());
    QCOMPARE(sockets.size(), 1);

    QByteArray bytes = LinkFrames::Encode({LinkFrameType::Advise, {App, "EngTerminal", "labelDdeSrc"}});
    for (int i = 0; i < Requests; ++i)
        bytes += LinkFrames::Encode({LinkFrameType::Execute, {"x"}});
    bytes += LinkFrames::Encode({LinkFrameType::Data, {"only a source sends this"}});
    QLocalSocket raw;
    raw.connectToServer(instances.dir.filePath(sockets[0]));
    QVERIFY(raw.waitForConnected(WaitMs));
    QCOMPARE(raw.write(bytes), bytes.size());
    QVERIFY(raw.waitForBytesWritten(WaitMs));

    LinkFrameDecoder decoder;
    int accepted = 0;
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += raw.readAll(), raw.state() == QLocalSocket::UnconnectedState),
                             WaitMs);
    received += raw.readAll();
    for (qsizetype at = 0; at < received.size();) {
        bool completed = false;
        at += decoder.Feed(received.constData() + at, received.size() - at, completed);
        QVERIFY(!decoder.HasFailed());
        if (completed && decoder.Frame().type == LinkFrameType::Accepted)
            ++accepted;
    }
    QCOMPARE(topic.executes.size(), Requests);
    QCOMPARE(accepted, 1 + Requests);
    QCOMPARE(topic.closes, 1);
}

void TestLocalLink::hub_dropsOtherUsers()
{
    if (::geteuid() != 0)
        QSKIP("only root can connect as another user");
    Instances instances;
    QVERIFY(instances.source->Start());
    RecordingTopic topic;
    instances.source->RegisterTopic(QStringLiteral("EngTerminalPrimary"), &topic);
    const QStringList sockets = SocketFiles(instances.dir.path());
    QCOMPARE(sockets.size(), 1);
    const QByteArray path = QFile::encodeName(instances.dir.filePath(sockets[0]));
    // Open the way for the other user, so that only the check of the peer's credentials stands in between.
    QCOMPARE(::chmod(QFile::encodeName(instances.dir.path()).constData(), 0711), 0);
    QCOMPARE(::chmod(path.constData(), 0777), 0);
    const QByteArray advise =
        LinkFrames::Encode({LinkFrameType::Advise, {App, "EngTerminalPrimary", "labelDdeSrc"}});
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only calls that are safe after fork; the exit status tells what happened.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::write(fd, advise.constData(), size_t(advise.size())) != advise.size())
            ::_exit(3);
        const timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        // 0: closed unanswered (a reset, as the request was never read), 4: answered, 5: left hanging.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            ::_exit(0);
        ::_exit(got > 0 ? 4 : 5);
    }
    int status = -1;
    bool reaped = false;
    const auto reap = [&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); };
    QTRY_VERIFY_WITH_TIMEOUT(reap(), 3 * WaitMs);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(topic.closes, 0);

    // Our own user is still served.
    QCOMPARE(::chmod(QFile::encodeName(instances.dir.path()).constData(), 0700), 0);
    QVERIFY(instances.own->Start());
    LocalLinkClient client(*instances.own);
    QVERIFY(client.Link(App, QStringLiteral("EngTerminalPrimary"), QStringLiteral("labelDdeSrc")));
}

QTEST_GUILESS_MAIN(TestLocalLink)
#include "tst_locallink.moc"
