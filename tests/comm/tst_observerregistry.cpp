/*
 * Tests two layers of observer handling. ObserverRegistry keeps a list of CommObserver pointers
 * per event kind and calls them through Deliver. classComm's Register and DeRegister methods add
 * to those lists and open or close the serial port as data observers come and go. Window logs each
 * raw delivery into a shared list and can run an action inside its callback, to remove or destroy
 * itself mid-delivery; Silent overrides nothing. OpenPort joins a classComm to a FakeSerialDevice,
 * whose operations log and failing set let tests count and break openings, and to a
 * RecordingPrompter that collects messages.
 */
#include "comm/ObserverRegistry.h"
#include "comm/classComm.h"
#include "support/FakeSerialDevice.h"
#include "support/RecordingPrompter.h"

#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Records the raw data it receives into a shared log and can act from inside its callback.
class Window : public CommObserver
{
public:
    // The log is held by reference, so several windows append to one list in call order.
    Window(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}
    void RxRawData(const QByteArray& rxStr) override
    {
        m_log << m_name + QLatin1Char(':') + QString::fromLatin1(rxStr);
        // The action runs after logging, so a throwing or self-removing window is still recorded.
        if (onRaw)
            onRaw();
    }
    std::function<void()> onRaw;

private:
    QString m_name;
    QStringList& m_log;
};

// A window that offers no callbacks at all.
class Silent : public CommObserver
{
};

void DeliverRaw(ObserverRegistry& registry, const QByteArray& data)
{
    // Deliver takes the event kind and a function applied to each registered observer.
    registry.Deliver(CommEvent::RawData, [&](CommObserver& observer) { observer.RxRawData(data); });
}

// Members are built in order, so prompter and device exist before the port that uses them and are
// destroyed after it.
struct OpenPort
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port{prompter};
    // Only initialised, not opened; the first data registration opens the port.
    OpenPort() { port.InitCommCtrl(&device, 0, 1, nullptr); }
};

} // namespace

class TestObserverRegistry : public QObject
{
    Q_OBJECT
private slots:
    void delivery_inRegistrationOrder_skippingFailuresAndMissingCallbacks();
    void delivery_observerLeavingInsideCallbackShortensLoop();
    void delivery_observerDestroyedInsideCallbackIsSafe();

    void register_opensPortOnceAndKeepsOneEntry();
    void deregister_unknownWindowReturnsFalseAndClosesIdlePort();
    void register_whilePortCannotOpenAddsNothing();
    void lineObserversDoNotKeepPortOpen();
    void destroyedObserverLeavesListsAndClosesPort();
    void deregisterForAll_leavesEveryKind();
};

void TestObserverRegistry::delivery_inRegistrationOrder_skippingFailuresAndMissingCallbacks()
{
    QStringList log;
    ObserverRegistry registry;
    Window first(QStringLiteral("a"), log), thrower(QStringLiteral("b"), log), last(QStringLiteral("c"), log);
    Silent silent;
    // Deliver must contain the throw, so c still receives.
    thrower.onRaw = [] { throw std::runtime_error("window failed"); };
    QVERIFY(registry.Add(CommEvent::RawData, &first));
    QVERIFY(registry.Add(CommEvent::RawData, &thrower));
    QVERIFY(registry.Add(CommEvent::RawData, &silent));
    QVERIFY(registry.Add(CommEvent::RawData, &last));
    // A second Add of the same observer and a null pointer are both refused.
    QVERIFY(!registry.Add(CommEvent::RawData, &first));
    QVERIFY(!registry.Add(CommEvent::RawData, nullptr));
    DeliverRaw(registry, "x");
    // b's entry is written before it throws and Silent logs nothing, so a, b, c in registration
    // order is the full record.
    QCOMPARE(log, QStringList({"a:x", "b:x", "c:x"}));
}

void TestObserverRegistry::delivery_observerLeavingInsideCallbackShortensLoop()
{
    QStringList log;
    ObserverRegistry registry;
    Window a(QStringLiteral("a"), log), b(QStringLiteral("b"), log), c(QStringLiteral("c"), log);
    // "a" leaves while being called: the loop runs over the indexes counted at its start, so "b" moves into
    // index 0 (already passed) and "c" into index 1; index 2 is then past the end and skipped.
    a.onRaw = [&] { registry.Remove(CommEvent::RawData, &a); };
    for (Window* window : {&a, &b, &c})
        registry.Add(CommEvent::RawData, window);
    DeliverRaw(registry, "1");
    QCOMPARE(log, QStringList({"a:1", "c:1"}));
    log.clear();
    // b and c both receive now, showing a really left.
    DeliverRaw(registry, "2");
    QCOMPARE(log, QStringList({"b:2", "c:2"}));
}

void TestObserverRegistry::delivery_observerDestroyedInsideCallbackIsSafe()
{
    QStringList log;
    ObserverRegistry registry;
    auto doomed = std::make_unique<Window>(QStringLiteral("d"), log);
    Window other(QStringLiteral("o"), log);
    // The window deletes itself mid-callback; the registry must drop it from both lists and carry
    // on without calling it again.
    doomed->onRaw = [&] { doomed.reset(); };
    registry.Add(CommEvent::RawData, doomed.get());
    registry.Add(CommEvent::DecodedData, doomed.get());
    registry.Add(CommEvent::RawData, &other);
    DeliverRaw(registry, "z");
    QVERIFY(!doomed);
    // Only other remains for raw data and the decoded list is empty, so destruction removed every
    // registration.
    QCOMPARE(registry.Count(CommEvent::RawData), 1);
    QCOMPARE(registry.Count(CommEvent::DecodedData), 0);
    DeliverRaw(registry, "y");
    // o misses z: removing d shifted o into an index already passed, as in the leaving test.
    QCOMPARE(log, QStringList({"d:z", "o:y"}));
}

void TestObserverRegistry::register_opensPortOnceAndKeepsOneEntry()
{
    OpenPort fixture;
    QStringList log;
    Window window(QStringLiteral("w"), log);
    // The fixture leaves the port closed until a data observer registers.
    QVERIFY(!fixture.port.GetCommPortOpen());
    QVERIFY(fixture.port.RegisterForRawData(&window));
    QVERIFY(fixture.port.GetCommPortOpen());
    // Registering again returns true but neither adds a second entry nor reopens the port.
    QVERIFY(fixture.port.RegisterForRawData(&window));
    QCOMPARE(fixture.port.Observers().Count(CommEvent::RawData), 1);
    QCOMPARE(fixture.device.operations.count(QStringLiteral("Open")), 1);
    QVERIFY(fixture.port.DeRegisterForRawData(&window));
    QCOMPARE(fixture.port.Observers().Count(CommEvent::RawData), 0);
    // Removing the last data observer closes the port.
    QVERIFY(!fixture.port.GetCommPortOpen());

    // Closing first reopens the port.
    QVERIFY(fixture.port.RegisterForCtsChange(&window));
    QVERIFY(fixture.port.RegisterForDecodedData(&window, {.closePortFirst = true}));
    // Three openings counted by the fake device since the fixture was built.
    QCOMPARE(fixture.device.operations.count(QStringLiteral("Open")), 3);
}

void TestObserverRegistry::deregister_unknownWindowReturnsFalseAndClosesIdlePort()
{
    OpenPort fixture;
    Silent stranger;
    QVERIFY(fixture.port.OpenCommPort());
    // An unknown window returns false, yet the port still closes since no data observer is left.
    QVERIFY(!fixture.port.DeRegisterForSRecord(&stranger));
    QVERIFY(!fixture.port.GetCommPortOpen());
}

void TestObserverRegistry::register_whilePortCannotOpenAddsNothing()
{
    OpenPort fixture;
    Silent first, second;
    // Every Open on the fake device now fails.
    fixture.device.failing = {QStringLiteral("Open")};
    QVERIFY(!fixture.port.RegisterForDmpData(&first));
    QCOMPARE(fixture.port.Observers().Count(CommEvent::DmpData), 0);
    // The failed opening is reported once through the prompter.
    QCOMPARE(fixture.prompter.MessageTexts().size(), 1);

    fixture.device.failing.clear();
    QVERIFY(fixture.port.RegisterForDmpData(&first));
    fixture.port.CloseCommPort();
    fixture.device.failing = {QStringLiteral("Open")};
    // A failed opening still reports true when others were registered before.
    QVERIFY(fixture.port.RegisterForDmpData(&second));
    // The true result does not mean second was added.
    QVERIFY(!fixture.port.Observers().Contains(CommEvent::DmpData, &second));
}

void TestObserverRegistry::lineObserversDoNotKeepPortOpen()
{
    OpenPort fixture;
    Silent data, lines;
    QVERIFY(fixture.port.RegisterForRawData(&data));
    // Line-event registrations do not count as data observers.
    QVERIFY(fixture.port.RegisterForCtsChange(&lines));
    QVERIFY(fixture.port.RegisterForDcdChange(&lines));
    QVERIFY(fixture.port.RegisterForCtsTimeout(&lines));
    QVERIFY(fixture.port.AnyCommFormRegistered());
    QVERIFY(fixture.port.DeRegisterForRawData(&data));
    // Only data observers count, so with the line ones left it turns false and the port closes;
    // the line entries stay.
    QVERIFY(!fixture.port.AnyCommFormRegistered());
    QVERIFY(!fixture.port.GetCommPortOpen());
    QCOMPARE(fixture.port.Observers().Count(CommEvent::CtsChange), 1);
}

void TestObserverRegistry::destroyedObserverLeavesListsAndClosesPort()
{
    OpenPort fixture;
    {
        // Leaving the scope destroys window while it is registered for two events.
        Silent window;
        QVERIFY(fixture.port.RegisterForTxComplete(&window));
        QVERIFY(fixture.port.RegisterForDsrChange(&window));
        QVERIFY(fixture.port.GetCommPortOpen());
    }
    QCOMPARE(fixture.port.Observers().Count(CommEvent::TxComplete), 0);
    QCOMPARE(fixture.port.Observers().Count(CommEvent::DsrChange), 0);
    QVERIFY(!fixture.port.GetCommPortOpen());

    // The other way round: a window that outlives its port object.
    auto port = std::make_unique<classComm>(fixture.prompter);
    Silent survivor;
    port->InitCommCtrl(&fixture.device, 0, 1, nullptr);
    QVERIFY(port->RegisterForRxCrLf(&survivor));
    port.reset();
}

void TestObserverRegistry::deregisterForAll_leavesEveryKind()
{
    OpenPort fixture;
    Silent window;
    fixture.port.RegisterForDecodedData(&window);
    fixture.port.RegisterForDecodedDataRS485(&window);
    fixture.port.RegisterForRxBreak(&window);
    fixture.port.RegisterForSRecord(&window);
    fixture.port.RegisterForDsrChange(&window);
    fixture.port.RegisterForCtsTimeout(&window);
    fixture.port.DeRegisterForAll(&window);
    // Kinds run from 0 to CommEventCount - 1, so every list is covered.
    for (int kind = 0; kind < CommEventCount; ++kind)
        QCOMPARE(fixture.port.Observers().Count(static_cast<CommEvent>(kind)), 0);
    QVERIFY(!fixture.port.GetCommPortOpen());
}

QTEST_GUILESS_MAIN(TestObserverRegistry)
#include "tst_observerregistry.moc"
