// Terminals on real serial lines: a pty pair linked by socat stands in for a cable, one end mapped to Com1
// and opened by the program's own serial device, the other end played by the test.
#include "comm/classComm.h"
#include "core/ByteValueArray.h"
#include "platform/QtSerialDevice.h"
#include "platform/SerialDeviceMap.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"
#include "terminal/formHexText.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;
const QString CtsTimeoutText = QStringLiteral("CTS Timeout.  Make sure RTS and CTS are connected.");

// Two linked ptys, "a" and "b", in a temporary folder; socat ends with the object.
class PtyPair
{
public:
    // False (with the reason in Why()) when the pair cannot be made here.
    bool Start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
            m_why = QStringLiteral("socat is not installed (./test installs it): no pty pair to test on");
            return false;
        }
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                                QStringLiteral("pty,raw,echo=0,link=") + A(),
                                                QStringLiteral("pty,raw,echo=0,link=") + B()});
        if (!m_socat.waitForStarted()) {
            m_why = QStringLiteral("socat did not start: ") + m_socat.errorString();
            return false;
        }
        return true;
    }
    bool Ready() const { return QFile::exists(A()) && QFile::exists(B()); }
    void Kill()
    {
        m_socat.kill();
        m_socat.waitForFinished();
    }
    ~PtyPair()
    {
        if (m_socat.state() != QProcess::NotRunning)
            Kill();
    }
    QString A() const { return m_dir.filePath(QStringLiteral("a")); }
    QString B() const { return m_dir.filePath(QStringLiteral("b")); }
    QString Why() const { return m_why; }
    QString Folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_why;
};

// The test's end of the cable: a plain file descriptor, read without blocking.
class FarEnd
{
public:
    explicit FarEnd(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~FarEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    // Everything that has arrived so far.
    QByteArray Received()
    {
        char buffer[256];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            m_received.append(buffer, static_cast<qsizetype>(n));
        return m_received;
    }
    bool Write(const QByteArray& bytes)
    {
        return ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    int m_fd;
    QByteArray m_received;
};

// Primary bound to the program's serial device and a running port timer, Com1 mapped to path.
struct Rig
{
    RecordingPrompter prompter;
    SerialDeviceMap devices;
    QtSerialDevice device{&devices};
    QTimer portTimer;
    classComm primary{prompter};
    classComm secondary{prompter};

    explicit Rig(const QString& path, qint32 txMode = 1)
    {
        devices.SetPath(1, path);
        primary.InitCommCtrl(&device, 0, 1, &portTimer);
        primary.SetTxModeValue(txMode);
    }
};

ModeFlags TestTools()
{
    ModeFlags flags;
    flags.TestToolsMode = true;
    return flags;
}

std::unique_ptr<formHexText> OpenTerminal(Rig& rig, int windowNumber, const ModeFlags& flags = {})
{
    auto form = std::make_unique<formHexText>(windowNumber, rig.primary, rig.secondary, flags);
    form->show();
    form->Activate();
    return form;
}

void TypeAndSend(formHexText& form, const QString& text)
{
    auto* line = form.findChild<QLineEdit*>(QStringLiteral("textTxData"));
    line->setText(text);
    QTest::keyClick(line, Qt::Key_Return);
}

QString RxText(formHexText& form)
{
    form.FlushReceived();
    return form.findChild<TerminalTextBox*>(QStringLiteral("textRxedData"))->Text();
}

QStringList Boxes(const RecordingPrompter& prompter)
{
    QStringList boxes;
    for (const RecordingPrompter::Prompt& prompt : prompter.prompts)
        boxes << prompt.title + QStringLiteral(" | ") + prompt.text;
    return boxes;
}

} // namespace

#define START_PTYS(pair)                                                                                     \
    PtyPair pair;                                                                                            \
    if (!pair.Start())                                                                                       \
        QSKIP(qPrintable(pair.Why()));                                                                       \
    QTRY_VERIFY_WITH_TIMEOUT(pair.Ready(), WaitMs)

class TestSerialTerminal : public QObject
{
    Q_OBJECT
private slots:
    void asciiTerminal_sendsTheTypedLine_data();
    void asciiTerminal_sendsTheTypedLine();
    void hexTerminal_sendsExactBytesAndShowsFrames();
    void modeWaitingForCts_endsInTheCtsTimeout_data();
    void modeWaitingForCts_endsInTheCtsTimeout();
    void missingDevice_oneMessageNamingDeviceAndReason_data();
    void missingDevice_oneMessageNamingDeviceAndReason();
    void deviceLostWhileOpen_toldOnceAndPortClosed();
    void deviceLostWhileAutoResending_resendingStops();
    void deviceFixedInSettings_waitingWindowOpensThePort();
    void deviceInUse_saysSo();
};

void TestSerialTerminal::asciiTerminal_sendsTheTypedLine_data()
{
    // The modes that need no handshake, on a line without modem signals.
    QTest::addColumn<qint32>("txMode");
    for (qint32 mode : {0, 1, 6})
        QTest::addRow("mode %d", mode) << mode;
}

void TestSerialTerminal::asciiTerminal_sendsTheTypedLine()
{
    QFETCH(qint32, txMode);
    START_PTYS(ptys);
    Rig rig(ptys.A(), txMode);
    auto form = OpenTerminal(rig, 0);
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(Boxes(rig.prompter).join(u'\n')));
    QCOMPARE(form->windowTitle(), QStringLiteral("Primary ASCII Terminal : Com1 %1 9600 8N1").arg(ptys.A()));
    FarEnd far(ptys.B());
    QVERIFY(far.IsOpen());

    TypeAndSend(*form, QStringLiteral("ATI3 radio?"));
    QTRY_COMPARE_WITH_TIMEOUT(far.Received(), QByteArray("ATI3 radio?\r\n"), WaitMs);

    // The other way: what the far end writes shows in the Rx box.
    QVERIFY(far.Write("OK\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(RxText(*form).contains(QStringLiteral("OK")), WaitMs);
    QVERIFY(rig.prompter.prompts.isEmpty());

    // A second terminal on the port already open says the same.
    auto hex = OpenTerminal(rig, 4);
    QCOMPARE(hex->windowTitle(), QStringLiteral("Primary Hex Terminal : Com1 %1 9600 8N1").arg(ptys.A()));
}

void TestSerialTerminal::hexTerminal_sendsExactBytesAndShowsFrames()
{
    START_PTYS(ptys);
    Rig rig(ptys.A(), 1);
    auto form = OpenTerminal(rig, 4);
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(Boxes(rig.prompter).join(u'\n')));
    FarEnd far(ptys.B());
    QVERIFY(far.IsOpen());

    // Mode 1: the bytes as typed, no Sync/Esc frame around them.
    TypeAndSend(*form, QStringLiteral("01 BA 7F 00 FF"));
    QTRY_COMPARE_WITH_TIMEOUT(far.Received(), QByteArray::fromHex("01BA7F00FF"), WaitMs);

    // A frame from the far end: the port decodes it and the terminal shows its bytes.
    RecordingObserver decoded;
    rig.primary.RegisterForDecodedData(&decoded);
    ByteValueArray message(0, 2);
    message.Set(0, 0x10);
    message.Set(1, 0x05);
    message.Set(2, 0xBA); // a sync character in the data travels escaped
    ByteValueArray frame;
    const int length = rig.primary.MessSyncEsc(frame, message, 3);
    QByteArray bytes;
    QString hex;
    for (int i = 0; i < length; ++i) {
        bytes.append(static_cast<char>(frame.Get(frame.LowerBound() + i)));
        hex +=
            QStringLiteral("%1 ").arg(frame.Get(frame.LowerBound() + i), 2, 16, QLatin1Char('0')).toUpper();
    }
    QVERIFY(bytes.count(char(0xBA)) >= 2);
    QVERIFY(far.Write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(decoded.log, QStringList({"decoded:10/2:05 BA"}), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(RxText(*form).contains(hex.trimmed()), WaitMs);
    rig.primary.DeRegisterForAll(&decoded);
}

void TestSerialTerminal::modeWaitingForCts_endsInTheCtsTimeout_data()
{
    // A pty has no clear-to-send: keyed modes and RTS/CTS handshaking wait for it in vain.
    QTest::addColumn<qint32>("txMode");
    QTest::addRow("keyed, mode 2") << 2;
    QTest::addRow("handshaking, mode 4") << 4;
}

void TestSerialTerminal::modeWaitingForCts_endsInTheCtsTimeout()
{
    QFETCH(qint32, txMode);
    START_PTYS(ptys);
    Rig rig(ptys.A(), txMode);
    RecordingObserver window;
    auto form = OpenTerminal(rig, 0);
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(Boxes(rig.prompter).join(u'\n')));
    rig.primary.RegisterForCtsTimeout(&window);
    FarEnd far(ptys.B());
    QVERIFY(far.IsOpen());

    TypeAndSend(*form, QStringLiteral("keyed"));
    QTRY_COMPARE_WITH_TIMEOUT(Boxes(rig.prompter), QStringList({"Com Port Error | " + CtsTimeoutText}),
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.log, QStringList({"ctstimeout"}), WaitMs);
    QVERIFY(rig.primary.GetTxQueue().isEmpty());
    QCOMPARE(far.Received(), QByteArray());
    // The port was reset and is usable again.
    QVERIFY(rig.primary.GetCommPortOpen());
    rig.primary.DeRegisterForAll(&window);
}

void TestSerialTerminal::missingDevice_oneMessageNamingDeviceAndReason_data()
{
    // Each way a terminal registers on a port that cannot open; one failed opening is one message.
    QTest::addColumn<int>("windowNumber");
    QTest::addColumn<QString>("ticked");
    QTest::addRow("ASCII terminal") << 0 << QString();
    QTest::addRow("hex terminal") << 4 << QString();
    QTest::addRow("DMP test ticked") << 0 << QStringLiteral("checkDmpTest");
    QTest::addRow("S-Record test ticked") << 0 << QStringLiteral("checkSRecordTest");
}

void TestSerialTerminal::missingDevice_oneMessageNamingDeviceAndReason()
{
    QFETCH(int, windowNumber);
    QFETCH(QString, ticked);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyUSB0"));
    Rig rig(path);
    formHexText form(windowNumber, rig.primary, rig.secondary, TestTools());
    if (!ticked.isEmpty())
        form.findChild<QCheckBox*>(ticked)->setChecked(true);
    form.show();
    form.Activate();

    QVERIFY(form.IsLoaded());
    QVERIFY(!rig.primary.GetCommPortOpen());
    // The caption says which device did not open, as it would say which one did.
    QVERIFY2(form.windowTitle().endsWith(QStringLiteral(" : Com1 %1 9600 8N1").arg(path)),
             qPrintable(form.windowTitle()));
    QCOMPARE(Boxes(rig.prompter),
             QStringList({QStringLiteral("Com Port Error | Could Not Open Com Port 1\r\n"
                                         "Primary port, Com1 = %1\r\n"
                                         "%1 does not exist: is the adapter plugged in?\r\n"
                                         "Check the port's device and settings in Tools > Port Settings.")
                              .arg(path)}));
}

void TestSerialTerminal::deviceLostWhileOpen_toldOnceAndPortClosed()
{
    START_PTYS(ptys);
    Rig rig(ptys.A());
    auto form = OpenTerminal(rig, 0);
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(Boxes(rig.prompter).join(u'\n')));
    QSignalSpy changes(&rig.primary, &classComm::TransportChanged);

    ptys.Kill();
    const QString lost = QStringLiteral("Com Port Error | Com Port 1 Was Lost\r\n"
                                        "Primary port, Com1 = %1\r\n"
                                        "The device was removed or closed; the port is closed now.\r\n"
                                        "Plug the device in again, then close and reopen the window.")
                             .arg(ptys.A());
    QTRY_COMPARE_WITH_TIMEOUT(Boxes(rig.prompter), QStringList({lost}), WaitMs);
    QVERIFY(!rig.primary.GetCommPortOpen());
    QVERIFY(!rig.device.IsOpen());
    QVERIFY(changes.count() >= 1);

    // Many port timer ticks later: still that one message, the window still running.
    QSignalSpy ticks(&rig.portTimer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 10, WaitMs);
    QCOMPARE(Boxes(rig.prompter), QStringList({lost}));
    QVERIFY(form->IsLoaded());

    // New settings applied to the closed port (as the settings dialog does) show in the caption.
    rig.primary.SetBaudRate(4800);
    emit rig.primary.TransportChanged();
    QCOMPARE(form->windowTitle(), QStringLiteral("Primary ASCII Terminal : Com1 %1 4800 8N1").arg(ptys.A()));
}

void TestSerialTerminal::deviceLostWhileAutoResending_resendingStops()
{
    START_PTYS(ptys);
    Rig rig(ptys.A());
    auto form = OpenTerminal(rig, 0);
    QVERIFY2(rig.primary.GetCommPortOpen(), qPrintable(Boxes(rig.prompter).join(u'\n')));
    FarEnd far(ptys.B());
    form->findChild<QLineEdit*>(QStringLiteral("textTxData"))->setText(QStringLiteral("poll"));
    auto* autoResend = form->findChild<QCheckBox*>(QStringLiteral("chkAutoResend"));
    autoResend->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(far.Received().count("poll\r\n") >= 2, WaitMs);

    // Every resend to the lost port would be one more "Not Open" box, each on top of the last.
    ptys.Kill();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.primary.GetCommPortOpen(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!autoResend->isChecked(), WaitMs);
    // Three resend intervals of port timer ticks later, still that one message.
    QSignalSpy ticks(&rig.portTimer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 30, WaitMs);
    const QStringList boxes = Boxes(rig.prompter);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("Was Lost")), qPrintable(boxes.first()));
}

void TestSerialTerminal::deviceFixedInSettings_waitingWindowOpensThePort()
{
    START_PTYS(ptys);
    QTemporaryDir dir;
    Rig rig(dir.filePath(QStringLiteral("ttyUSB0")));
    auto form = OpenTerminal(rig, 0);
    QVERIFY(!rig.primary.GetCommPortOpen());
    QCOMPARE(Boxes(rig.prompter).size(), 1);

    // The message sends the user to the settings; what is applied there reaches the waiting window.
    rig.devices.SetPath(1, ptys.A());
    rig.primary.ApplyConfiguredSettings(rig.primary.ConfiguredSettings());
    QTRY_VERIFY_WITH_TIMEOUT(rig.primary.GetCommPortOpen(), WaitMs);
    FarEnd far(ptys.B());
    TypeAndSend(*form, QStringLiteral("after the fix"));
    QTRY_COMPARE_WITH_TIMEOUT(far.Received(), QByteArray("after the fix\r\n"), WaitMs);
    QCOMPARE(Boxes(rig.prompter).size(), 1);
}

void TestSerialTerminal::deviceInUse_saysSo()
{
    START_PTYS(ptys);
    SerialDeviceMap devices;
    devices.SetPath(1, ptys.A());
    QtSerialDevice first(&devices);
    QtSerialDevice second(&devices);
    first.SetPortNumber(1);
    second.SetPortNumber(1);
    QVERIFY(first.Open());
    QVERIFY(!second.Open());
    QCOMPARE(second.LastErrorDescription(),
             QStringLiteral("%1 is in use, by the other port of this program or by another program: "
                            "close it there, then try again.")
                 .arg(ptys.A()));
}

QTEST_MAIN(TestSerialTerminal)
#include "tst_serialterminal.moc"
