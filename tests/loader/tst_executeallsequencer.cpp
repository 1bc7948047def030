#include "loader/ExecuteAllSequencer.h"

#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {
// A loader as the sequencer sees it: a connect opens a session at once, and unless the radio is silent its
// work finishes a moment later; a disconnect closes the session and, during a run, reports the end back
// from inside the call, as the loader's Disconnect does.
class FakeLoader : public QObject, public SequencerHost
{
public:
    ExecuteAllSequencer* sequencer = nullptr;
    QSet<QString> silent;  // never finish their work
    QSet<QString> refused; // the connect fails and the loader disconnects before the connect returns
    std::function<void(const QString&)> onConnected;
    bool endsTwice = false; // a close racing the disconnect reports the end again
    bool reportsEnd = true; // a loader that forgets to report the end
    int resetDelayMs = 2;

    bool open = false;
    QString current;
    QStringList log;
    QString text;
    QHash<QString, QList<int>> countdownShown; // seconds shown, per radio
    bool timeoutVisible = false;
    int connectsWhileOpen = 0;
    int runStateChanges = 0;

    bool SessionOpen() const override { return open; }

    void ConnectRadio(const QString& address) override
    {
        log << QStringLiteral("connect ") + address;
        if (open)
            ++connectsWhileOpen;
        current = address;
        if (refused.contains(address)) {
            DisconnectRadio();
            return;
        }
        open = true;
        const int session = ++m_session;
        if (onConnected)
            onConnected(address);
        if (!silent.contains(address))
            QTimer::singleShot(1, this, [this, session] {
                if (open && session == m_session)
                    sequencer->RadioWorkDone();
            });
    }

    void DisconnectRadio() override
    {
        log << QStringLiteral("disconnect");
        open = false;
        ++m_session;
        if (!sequencer->Running() || !reportsEnd)
            return;
        sequencer->RadioEnded();
        if (endsTwice) {
            sequencer->RadioEnded();
            sequencer->RadioWorkDone();
        }
    }

    void ResetRadio() override
    {
        log << QStringLiteral("reset");
        const int session = m_session;
        QTimer::singleShot(resetDelayMs, this, [this, session] {
            if (session == m_session)
                DisconnectRadio();
        });
    }

    void AppendText(const QString& added) override { text += added; }

    void ShowTimeout(int secondsLeft, bool visible) override
    {
        timeoutVisible = visible;
        if (visible)
            countdownShown[current] << secondsLeft;
    }

    void RunStateChanged() override { ++runStateChanges; }

private:
    int m_session = 0;
};

QString Connecting(const QString& address)
{
    return QStringLiteral("\r\nConnecting to ") + address + QStringLiteral(" ...\r\n");
}

QString Complete(const QString& address)
{
    return QStringLiteral("\r\nScript Complete for ") + address + QStringLiteral("\r\n\r\n");
}

const QString AllDone = QStringLiteral("Script Completed for All Radios.\r\n\r\n");

// The log of radios that each connect, finish and disconnect.
QStringList PlainRun(const QStringList& addresses)
{
    QStringList log;
    for (const QString& address : addresses)
        log << QStringLiteral("connect ") + address << QStringLiteral("disconnect");
    return log;
}

QString PlainText(const QStringList& addresses)
{
    QString text;
    for (const QString& address : addresses)
        text += Connecting(address) + Complete(address);
    return text + AllDone;
}

struct Fixture
{
    FakeLoader loader;
    ExecuteAllSequencer sequencer{loader};
    QSignalSpy ended{&sequencer, &ExecuteAllSequencer::RunEnded};

    Fixture()
    {
        loader.sequencer = &sequencer;
        sequencer.SetSpacingMs(1);
    }
};
} // namespace

class TestExecuteAllSequencer : public QObject
{
    Q_OBJECT
private slots:
    void RunsEveryRadioInTurn();
    void SessionOpenAtStartIsEndedFirst();
    void SilentAndRefusedRadiosTimeOutAndTheRunGoesOn();
    void SkippingTheLastRadioEndsTheRun();
    void SkipBetweenRadiosSkipsNothing();
    void AbortStopsEverything();
    void ResetAfterCompletion_data();
    void ResetAfterCompletion();
    void EachRadioEndsOnce_data();
    void EachRadioEndsOnce();
    void NothingHappensWithoutARun();
    void LongListOfRefusedRadios();
    void LedSequence();
};

void TestExecuteAllSequencer::RunsEveryRadioInTurn()
{
    Fixture f;
    const QStringList radios{"10.0.0.1", "10.0.0.2", "radio three"};
    QStringList addressesSeen;
    f.loader.onConnected = [&](const QString&) { addressesSeen << f.sequencer.CurrentAddress(); };

    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, radios, false));
    QVERIFY(f.sequencer.Running());
    QCOMPARE(f.sequencer.Kind(), ExecuteAllSequencer::RunKind::CliCommands);
    QCOMPARE(f.loader.runStateChanges, 1);
    // The first radio is connected at once, not after the spacing.
    QCOMPARE(f.loader.log, QStringList{"connect 10.0.0.1"});

    QTRY_COMPARE(f.ended.count(), 1);
    QCOMPARE(f.loader.log, PlainRun(radios));
    QCOMPARE(f.loader.text, PlainText(radios));
    QCOMPARE(addressesSeen, radios);
    QCOMPARE(f.loader.connectsWhileOpen, 0);
    QCOMPARE(f.loader.runStateChanges, 2);
    QVERIFY(!f.sequencer.Running());
    QCOMPARE(f.sequencer.Kind(), ExecuteAllSequencer::RunKind::None);
    QVERIFY(!f.loader.timeoutVisible);
}

void TestExecuteAllSequencer::SessionOpenAtStartIsEndedFirst()
{
    // A session the user opened by hand is not one of the run's radios: it is closed, not reset.
    Fixture f;
    f.loader.open = true;
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::UploadFiles, {"a"}, true));
    QTRY_COMPARE(f.ended.count(), 1);
    QCOMPARE(f.loader.log, (QStringList{"disconnect", "connect a", "reset", "disconnect"}));
    QCOMPARE(f.loader.text, PlainText({"a"}));
    QCOMPARE(f.loader.connectsWhileOpen, 0);
}

void TestExecuteAllSequencer::SilentAndRefusedRadiosTimeOutAndTheRunGoesOn()
{
    Fixture f;
    f.loader.silent = {"silent 1", "silent 2"};
    f.loader.refused = {"refused"};
    // A spacing longer than the whole countdown: a countdown left running after its radio ended (or after
    // its work was done) would show.
    f.sequencer.SetSpacingMs(30);
    f.sequencer.SetTimeoutSeconds(2);
    f.sequencer.SetTickMs(5);
    const QStringList radios{"silent 1", "refused", "works", "silent 2"};

    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, radios, false));
    QTRY_COMPARE(f.ended.count(), 1);

    QCOMPARE(f.loader.log, PlainRun(radios));
    const QString timeout = QStringLiteral("Radio Timeout\r\n");
    QCOMPARE(f.loader.text, Connecting("silent 1") + timeout + Complete("silent 1") + Connecting("refused") +
                                Complete("refused") + Connecting("works") + Complete("works") +
                                Connecting("silent 2") + timeout + Complete("silent 2") + AllDone);
    // Every radio gets the whole countdown.
    QCOMPARE(f.loader.countdownShown.value("silent 1"), (QList<int>{1, 0}));
    QCOMPARE(f.loader.countdownShown.value("silent 2"), (QList<int>{1, 0}));
    QVERIFY(!f.loader.countdownShown.contains("refused"));
    QVERIFY(!f.loader.timeoutVisible);
}

void TestExecuteAllSequencer::SkippingTheLastRadioEndsTheRun()
{
    Fixture f;
    f.loader.silent = {"b"};
    f.loader.onConnected = [&](const QString& address) {
        if (address == "b")
            QTimer::singleShot(0, &f.sequencer, &ExecuteAllSequencer::Skip);
    };
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, {"a", "b"}, false));
    QTRY_COMPARE(f.ended.count(), 1);
    QCOMPARE(f.loader.log, PlainRun({"a", "b"}));
    QCOMPARE(f.loader.text, Connecting("a") + Complete("a") + Connecting("b") +
                                QStringLiteral("Radio Skipped by User\r\n") + Complete("b") + AllDone);
}

void TestExecuteAllSequencer::SkipBetweenRadiosSkipsNothing()
{
    // A Skip clicked after a radio has ended, while the run waits to connect the next one, must neither
    // write a line against the radio that finished nor skip the next one.
    Fixture f;
    f.sequencer.SetSpacingMs(50);
    bool skipped = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!skipped && f.loader.text.contains(Complete("a"))) {
            skipped = true;
            f.sequencer.Skip();
        }
    });
    poll.start();
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, {"a", "b"}, false));
    QTRY_COMPARE(f.ended.count(), 1);
    QVERIFY(skipped);
    QCOMPARE(f.loader.log, PlainRun({"a", "b"}));
    QCOMPARE(f.loader.text, PlainText({"a", "b"}));
}

void TestExecuteAllSequencer::AbortStopsEverything()
{
    Fixture f;
    f.loader.silent = {"b"};
    f.sequencer.SetTickMs(1);
    f.loader.onConnected = [&](const QString& address) {
        if (address == "b")
            QTimer::singleShot(0, &f.sequencer, &ExecuteAllSequencer::Abort);
    };
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::UploadFirmware, {"a", "b", "c"}, false));
    QTRY_COMPARE(f.ended.count(), 1);
    QVERIFY(!f.sequencer.Running());
    QCOMPARE(f.sequencer.Kind(), ExecuteAllSequencer::RunKind::None);
    QCOMPARE(f.loader.runStateChanges, 2);
    QVERIFY(!f.loader.timeoutVisible);

    // Neither the spacing nor the countdown moves anything on afterwards.
    QTest::qWait(100);
    QCOMPARE(f.loader.log, (QStringList{"connect a", "disconnect", "connect b", "disconnect"}));
    QCOMPARE(f.loader.text,
             Connecting("a") + Complete("a") + Connecting("b") + QStringLiteral("Script Aborted\r\n\r\n"));
    QVERIFY(!f.loader.timeoutVisible);
    QCOMPARE(f.ended.count(), 1);
}

void TestExecuteAllSequencer::ResetAfterCompletion_data()
{
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("untickedAt"); // the box is unticked while this radio works
    QTest::addColumn<QStringList>("log");
    QTest::newRow("every radio reset")
        << QString() << QString()
        << QStringList{"connect a", "reset", "disconnect", "connect b", "reset", "disconnect"};
    // The failure belongs to its radio only: the next one is reset again.
    QTest::newRow("failed radio only disconnected")
        << "a" << QString() << QStringList{"connect a", "disconnect", "connect b", "reset", "disconnect"};
    QTest::newRow("box unticked during the run")
        << QString() << "b" << QStringList{"connect a", "reset", "disconnect", "connect b", "disconnect"};
}

void TestExecuteAllSequencer::ResetAfterCompletion()
{
    QFETCH(QString, failed);
    QFETCH(QString, untickedAt);
    QFETCH(QStringList, log);
    Fixture f;
    f.loader.onConnected = [&](const QString& address) {
        if (address == failed)
            f.sequencer.MarkRadioFailed();
        if (address == untickedAt)
            f.sequencer.SetResetAfterCompletion(false);
    };
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::UploadFirmware, {"a", "b"}, true));
    QTRY_COMPARE(f.ended.count(), 1);
    QCOMPARE(f.loader.log, log);
    QCOMPARE(f.loader.text, PlainText({"a", "b"}));
}

void TestExecuteAllSequencer::EachRadioEndsOnce_data()
{
    QTest::addColumn<bool>("endsTwice");
    QTest::addColumn<bool>("reportsEnd");
    QTest::newRow("end reported twice, then late work done") << true << true;
    QTest::newRow("end never reported") << false << false;
}

void TestExecuteAllSequencer::EachRadioEndsOnce()
{
    QFETCH(bool, endsTwice);
    QFETCH(bool, reportsEnd);
    Fixture f;
    f.loader.endsTwice = endsTwice;
    f.loader.reportsEnd = reportsEnd;
    const QStringList radios{"a", "b", "c"};
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::FleetImport, radios, false));
    QTRY_COMPARE(f.ended.count(), 1);
    QCOMPARE(f.loader.log, PlainRun(radios));
    QCOMPARE(f.loader.text, PlainText(radios));
    QCOMPARE(f.loader.connectsWhileOpen, 0);
}

void TestExecuteAllSequencer::NothingHappensWithoutARun()
{
    Fixture f;
    f.loader.open = true; // a session the user opened by hand
    QVERIFY(!f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, {}, false));
    QVERIFY(!f.sequencer.Start(ExecuteAllSequencer::RunKind::None, {"a"}, false));
    f.sequencer.Skip();
    f.sequencer.Abort();
    f.sequencer.RadioEnded();
    f.sequencer.RadioWorkDone();
    f.sequencer.MarkRadioFailed();
    f.sequencer.Step();
    QTest::qWait(20);
    QVERIFY(!f.sequencer.Running());
    QVERIFY(f.loader.log.isEmpty());
    QVERIFY(f.loader.text.isEmpty());
    QVERIFY(f.loader.open);
    QCOMPARE(f.loader.runStateChanges, 0);
    QCOMPARE(f.ended.count(), 0);

    // A run already going on is not started over.
    f.loader.open = false;
    f.loader.silent = {"a"};
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, {"a"}, false));
    QVERIFY(!f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, {"b"}, false));
    QCOMPARE(f.loader.log, QStringList{"connect a"});
    QCOMPARE(f.sequencer.CurrentAddress(), QStringLiteral("a"));
}

void TestExecuteAllSequencer::LongListOfRefusedRadios()
{
    // Each radio ends from inside its own connect; the run must not nest one radio inside the next.
    Fixture f;
    f.sequencer.SetSpacingMs(0);
    QStringList radios;
    for (int i = 0; i < 10000; ++i)
        radios << QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256);
    f.loader.refused = QSet<QString>(radios.cbegin(), radios.cend());
    QVERIFY(f.sequencer.Start(ExecuteAllSequencer::RunKind::CliCommands, radios, false));
    QTRY_COMPARE_WITH_TIMEOUT(f.ended.count(), 1, 120000);
    QCOMPARE(f.loader.log, PlainRun(radios));
    QVERIFY(f.loader.text.endsWith(Complete(radios.last()) + AllDone));
}

void TestExecuteAllSequencer::LedSequence()
{
    LedFlasher flasher;
    flasher.SetTickMs(1);
    QList<QByteArray> sent;
    bool restartAtThird = true;
    connect(&flasher, &LedFlasher::Command, this, [&](const QByteArray& command) {
        sent << command;
        if (restartAtThird && sent.size() == 3) {
            restartAtThird = false;
            flasher.Start();
        }
    });
    QList<QByteArray> full;
    for (int i = 0; i < 5; ++i)
        full << "led.test green"
             << "led.test red";
    full << "led.test normal";

    // Started again from the third command, the sequence begins afresh with green and runs whole.
    flasher.Start();
    QVERIFY(flasher.Active());
    QTRY_VERIFY(!flasher.Active());
    QCOMPARE(sent, QList<QByteArray>({"led.test green", "led.test red", "led.test green"}) + full);

    sent.clear();
    flasher.Start();
    QTRY_VERIFY(!flasher.Active());
    QCOMPARE(sent, full);
}

QTEST_GUILESS_MAIN(TestExecuteAllSequencer)
#include "tst_executeallsequencer.moc"
