/*
 * Exercises classComm, a port object that reads and writes its settings in one INI section and
 * opens a serial device or a network transport. It drives the RTS and DTR lines by transmit mode,
 * overrides and restores settings and handshaking, and keeps byte and error counters. Each test
 * builds a port on a RecordingPrompter, which captures the message boxes it would show. Most tests
 * attach a FakeSerialDevice through InitCommCtrl, so settings writes, line levels and injected
 * failures can be checked. Settings go through a temporary test.ini that init removes before every
 * test, and the free transmit formulas are checked on their own.
 */
#include "comm/SerialFormulas.h"
#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "support/FakeSerialDevice.h"
#include "support/RecordingPrompter.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The section every settings test reads and writes unless it names its own.
const QString Section = QStringLiteral("Primary Port Settings");

// Adds nothing to CommObserver; it only gives the raw-data registration calls an object to hold.
class Observer : public CommObserver
{
};

// Returns an empty array when the file cannot be opened, so a missing file reads like an empty
// one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestClassComm : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void settings_neverBoundPortWritesEveryKeyInOrder();
    void settings_readingRules();
    void settings_badValuesLeaveFieldsUnchanged();
    void settings_networkKeysGatedByFullFeatureMode();

    void open_withoutDeviceReportsAndStaysClosed();
    void open_appliesConfiguredSettingsAndMode();
    void open_failureReportsDescriptionAndClosesDevice();
    void close_releasesLinesAndDevice();
    void lineStates_onlyForOpenSerialPort();

    void overrideSettings_onlyTouchesDeviceWhenDifferent();
    void overrideSettings_onClosedPortOnlySetsFrameMode();
    void restoreSettings_putsConfiguredSettingsBack();
    void handshaking_overrideAndRestore();
    void txModes_setLinesAndHandshaking_data();
    void txModes_setLinesAndHandshaking();

    void statistics_saturateAndClear();
    void forceOpen_usesForcedSettingsAndKeepsPortOpen();
    void oipPreparation_forcesRemotePort6666();
    void serialFormulas();
    void describeTransport_configured_data();
    void describeTransport_configured();
    void describeTransport_serialWorkingWhileOpen();

private:
    QString IniPath() const { return m_dir.filePath(QStringLiteral("test.ini")); }
    QTemporaryDir m_dir;
};

void TestClassComm::init()
{
    // Runs before each test, so a test starts with no settings file unless it writes one.
    QFile::remove(IniPath());
}

void TestClassComm::settings_neverBoundPortWritesEveryKeyInOrder()
{
    RecordingPrompter prompter;
    classComm port(prompter);
    // An empty file gives Restore no keys, so the save below shows the values of a port built
    // without InitCommCtrl.
    WriteAll(IniPath(), QByteArray());
    port.RestoreClassParameters(IniPath(), Section);
    port.SaveClassParameters(IniPath(), Section);

    // trimmed drops the final break and, per line, the CR; mid(1) skips the section header.
    // Comparing the whole list checks both the order and that no other key was written.
    const QList<QByteArray> lines = ReadAll(IniPath()).trimmed().split('\n');
    QStringList keys;
    for (const QByteArray& line : lines.mid(1))
        keys << QString::fromLatin1(line.trimmed());
    QCOMPARE(QString::fromLatin1(lines.first().trimmed()), QStringLiteral("[Primary Port Settings]"));
    const QStringList expected = {
        "Comm Port=0", "Baud Rate=0", "Data Bits=0", "Stop Bits=0", "Parity=", "DTR Enabled=False",
        "Mode Value=0", "Ignore DCD=False", "DCD Timeout=0", "Sync Char=0", "Esc Char=0", "CTS Timeout=0",
        // The interval is raised to its floor when read, even from an absent key.
        "IP Response Interval=1000", "DMP Baud Rate=0", "Remote Host=127.0.0.1", "Remote Port=23",
        "Local Port=23", "Use TCP/IP Port=False", "Use OIP Port=False", "Use UDP/IP Port=False"};
    QCOMPARE(keys, expected);
}

void TestClassComm::settings_readingRules()
{
    // One file covering the parsing rules: parity text, fractional and negative timeouts, an
    // interval below its floor, booleans in either case, and shared network keys.
    WriteAll(IniPath(),
             "[Primary Port Settings]\r\n"
             "Comm Port=3\r\nBaud Rate=19200\r\nParity=Even\r\nDCD Timeout=1.5\r\nCTS Timeout=-2\r\n"
             "IP Response Interval=250\r\nRemote Host=10.1.2.3\r\nRemote Port=40000\r\nLocal Port=4001\r\n"
             "Use TCP/IP Port=True\r\nUse UDP/IP Port=true\r\n");
    RecordingPrompter prompter;
    classComm port(prompter);
    port.RestoreClassParameters(IniPath(), Section);
    QCOMPARE(port.GetCommPortNumber(), qint16(3));
    QCOMPARE(port.GetBaudRate(), 19200);
    // Parity is kept as its first letter in lower case, so Even reads "e".
    QCOMPARE(port.GetParityStr(), QStringLiteral("e"));
    QCOMPARE(port.GetDcdTimeout(), 1.5);
    QCOMPARE(port.GetCtsTimeout(), -2.0);
    // 250 is under the floor, so it reads 1000.
    QCOMPARE(port.GetIpResponseInterval(), qint16(1000));
    // One Remote Host key fills the saved TCP and UDP hosts and the working TCP host. Remote Port
    // and Local Port are shared the same way.
    QCOMPARE(port.GetSavedTcpRemoteHost(), QStringLiteral("10.1.2.3"));
    QCOMPARE(port.GetWorkingTcpRemoteHost(), QStringLiteral("10.1.2.3"));
    QCOMPARE(port.GetSavedUdpRemoteHost(), QStringLiteral("10.1.2.3"));
    QCOMPARE(port.GetWorkingTcpRemotePort(), 40000);
    QCOMPARE(port.GetSavedUdpRemotePort(), 40000);
    QCOMPARE(port.GetSavedUdpLocalPort(), 4001);
    QVERIFY(port.GetWorkingTcpUseIpPort());
    QVERIFY(port.GetWorkingUdpUseIpPort());

    // Section and key names match regardless of case, and LF-only endings are read. 1500 is above
    // the floor and kept as is.
    WriteAll(IniPath(), "[primary port settings]\nparity=None\nip response interval=1500\n");
    port.RestoreClassParameters(IniPath(), Section);
    QCOMPARE(port.GetParityStr(), QStringLiteral("n"));
    QCOMPARE(port.GetIpResponseInterval(), qint16(1500));
}

void TestClassComm::settings_badValuesLeaveFieldsUnchanged()
{
    RecordingPrompter prompter;
    classComm port(prompter);
    // A constructor-only port saves zeros, as the first test shows, so each value checked below is
    // the one InitCommCtrl set, surviving a bad key.
    port.InitCommCtrl(nullptr, 0, 2, nullptr);
    // Each value fails to parse. They are: text, an empty value, 70000 beyond the qint16 limit of
    // 32767, a word that is neither True nor False, a number with two points, and hex notation.
    WriteAll(IniPath(), "[Primary Port Settings]\nComm Port=abc\nBaud Rate=\nData Bits=70000\n"
                        "DTR Enabled=maybe\nDCD Timeout=1.5.2\nSync Char=0x55\n");
    port.RestoreClassParameters(IniPath(), Section);
    QCOMPARE(port.GetCommPortNumber(), qint16(2));
    QCOMPARE(port.GetBaudRate(), 9600);
    QCOMPARE(port.GetDataBits(), qint16(8));
    QCOMPARE(port.GetDtrEnabled(), false);
    QCOMPARE(port.GetDcdTimeout(), 1.0);
    QCOMPARE(port.GetSyncChar(), qint16(186));
}

void TestClassComm::settings_networkKeysGatedByFullFeatureMode()
{
    const QByteArray original =
        "[Primary Port Settings]\r\nRemote Host=radio.example\r\nUse OIP Port=True\r\n"
        "Use TCP/IP Port=True\r\n";
    WriteAll(IniPath(), original);
    RecordingPrompter prompter;
    classComm port(prompter);
    // A new port reads Remote Host in the other tests, so full-feature mode starts on. Turned off,
    // it skips Remote Host and Use OIP Port on read but still reads Use TCP/IP Port.
    port.SetFullFeatureMode(false);
    port.RestoreClassParameters(IniPath(), Section);
    QCOMPARE(port.GetSavedTcpRemoteHost(), QStringLiteral("127.0.0.1"));
    QVERIFY(!port.GetWorkingTcpUseOipPort());
    QVERIFY(port.GetWorkingTcpUseIpPort()); // not gated

    // Save leaves the gated keys already in the file as they were and writes no Remote Port or IP
    // Response Interval at all. It still writes ungated keys such as Baud Rate.
    port.SaveClassParameters(IniPath(), Section);
    const QByteArray written = ReadAll(IniPath());
    QVERIFY(written.contains("Remote Host=radio.example\r\n"));
    QVERIFY(written.contains("Use OIP Port=True\r\n"));
    QVERIFY(!written.contains("Remote Port"));
    QVERIFY(!written.contains("IP Response Interval"));
    QVERIFY(written.contains("Baud Rate=0\r\n"));
}

void TestClassComm::open_withoutDeviceReportsAndStaysClosed()
{
    RecordingPrompter prompter;
    classComm port(prompter);
    // With no device attached, open fails and shows exactly one exclamation box.
    QVERIFY(!port.OpenCommPort());
    QVERIFY(!port.GetCommPortOpen());
    QCOMPARE(prompter.prompts.size(), 1);
    QCOMPARE(prompter.prompts[0].title, QStringLiteral("Com Port Error"));
    QCOMPARE(prompter.prompts[0].icon, Prompter::Icon::Exclamation);
    QVERIFY(prompter.prompts[0].text.startsWith(QStringLiteral("Could Not Open Com Port 0\r\n")));
    // The header with its CR LF is 27 characters, so a longer text means a description follows it.
    QVERIFY(prompter.prompts[0].text.size() > 27);
}

void TestClassComm::open_appliesConfiguredSettingsAndMode()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    // The init already sizes both device buffers to 16384 and sets the opcode offset read next,
    // before any open.
    port.InitCommCtrl(&device, 1, 4, nullptr);
    QCOMPARE(port.GetOpcodeOffset(), qint16(32));
    QCOMPARE(device.outputBufferSize, 16384);
    QCOMPARE(device.inputBufferSize, 16384);
    port.SetBaudRate(19200);
    port.SetParityStr(QStringLiteral("E"));
    port.SetDataBits(7);
    port.SetDtrEnabled(true);
    port.SetTxModeValue(4);
    device.cts = true;
    device.carrier = true;

    QVERIFY(port.OpenCommPort());
    QVERIFY(prompter.prompts.isEmpty());
    QCOMPARE(device.portNumberValue, 4);
    // Open writes the device settings twice: first 9600,n,8,1, then the configured ones with
    // parity lower-cased.
    QCOMPARE(device.settingsHistory, QStringList({"9600,n,8,1", "19200,e,7,1"}));
    QCOMPARE(port.GetWorkingBaudRate(), 19200);
    // Mode 4: RTS/CTS handshaking, RTS on, DTR as configured.
    QCOMPARE(device.handshaking, SerialDevice::Handshaking::RtsCts);
    QVERIFY(device.rts);
    QVERIFY(device.dtr);
    QVERIFY(port.GetRTS() && port.GetDTR() && port.GetCTS() && port.GetDCD());
    // 19200 baud over 10 bits a byte (start, 7 data, even parity, 1 stop) gives 1920 bytes per
    // second.
    QCOMPARE(port.GetBytesPerSecond(), 19200.0 / 10);
}

void TestClassComm::open_failureReportsDescriptionAndClosesDevice()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 7, nullptr);
    // A failing SetRts makes the open fail. The device must end up closed, and one box must name
    // the port, its device, the device's error text and a hint.
    device.failing = {QStringLiteral("SetRts")};
    QVERIFY(!port.OpenCommPort());
    QVERIFY(!device.open);
    QCOMPARE(prompter.MessageTexts(),
             QStringList(
                 {"Could Not Open Com Port 7\r\nPrimary port, Com7 = /dev/ttyFAKE0\r\nAccess is denied.\r\n"
                  "Check the port's device and settings in Tools > Port Settings."}));
    QVERIFY(device.lastError.isEmpty()); // the failure is cleared after the box
}

void TestClassComm::close_releasesLinesAndDevice()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    port.SetTxModeValue(6); // RTS and DTR on
    QVERIFY(port.OpenCommPort());
    QVERIFY(device.rts && device.dtr);
    port.CloseCommPort();
    QVERIFY(!port.GetCommPortOpen());
    QVERIFY(!device.open && !device.rts && !device.dtr);
    QCOMPARE(device.handshaking, SerialDevice::Handshaking::None);

    QVERIFY(port.OpenCommPort());
    // A failing Close still leaves the port marked closed and reports once.
    device.failing = {QStringLiteral("Close")};
    port.CloseCommPort();
    QVERIFY(!port.GetCommPortOpen());
    QCOMPARE(prompter.MessageTexts(), QStringList({"Could Not Close Com Port 1\r\nAccess is denied."}));
}

void TestClassComm::lineStates_onlyForOpenSerialPort()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    device.carrier = device.cts = device.dsr = true;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    // The fake raises every line, yet a port not yet open reports DCD false; after close all three
    // read false again.
    QVERIFY(!port.GetDCD());
    QVERIFY(port.OpenCommPort());
    QVERIFY(port.GetDCD() && port.GetCTS() && port.GetDSR());
    port.CloseCommPort();
    QVERIFY(!port.GetDCD() && !port.GetCTS() && !port.GetDSR());
}

void TestClassComm::overrideSettings_onlyTouchesDeviceWhenDifferent()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    QVERIFY(port.OpenCommPort());
    const int before = device.settingsHistory.size();

    // These match the settings already applied, so nothing is written to the device. The
    // extended-length flag is still taken from the second argument.
    port.OverrideSettings(9600, true, 8, 1, QStringLiteral("N"));
    QCOMPARE(device.settingsHistory.size(), before);
    QVERIFY(port.GetExtendedLengthMode());

    // Different values cause one write, with parity as its lower-case first letter, and update the
    // working baud rate.
    port.OverrideSettings(38400, false, 7, 2, QStringLiteral("Odd"));
    QCOMPARE(device.settingsHistory.last(), QStringLiteral("38400,o,7,2"));
    QCOMPARE(port.GetWorkingBaudRate(), 38400);
    QVERIFY(!port.GetExtendedLengthMode());

    device.failing = {QStringLiteral("SetSettings")};
    // Only the baud rate is given; with SetSettings failing, the box names the baud rate step.
    port.OverrideSettings(1200);
    QCOMPARE(prompter.MessageTexts(),
             QStringList({"Could Not Set Baud Rate For Com Port 1\r\nAccess is denied."}));
}

void TestClassComm::overrideSettings_onClosedPortOnlySetsFrameMode()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    // On a closed port the settings neither reach the device nor carry over to the open, which
    // uses the configured 9600; only the frame flag is set.
    port.OverrideSettings(115200, true);
    QVERIFY(device.settingsHistory.isEmpty());
    QVERIFY(port.GetExtendedLengthMode());
    QVERIFY(port.OpenCommPort());
    QCOMPARE(port.GetWorkingBaudRate(), 9600);
}

void TestClassComm::restoreSettings_putsConfiguredSettingsBack()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    QVERIFY(port.OpenCommPort());
    port.OverrideSettings(57600, true);
    // Restore writes the configured settings back and clears extended-length mode.
    port.RestoreSettings(false);
    QCOMPARE(port.GetWorkingBaudRate(), 9600);
    QCOMPARE(device.settingsHistory.last(), QStringLiteral("9600,n,8,1"));
    QVERIFY(!port.GetExtendedLengthMode());
    device.failing = {QStringLiteral("SetSettings")};
    port.OverrideSettings(57600);
    // Clearing drops the box from the failed override, so only the restore's own box is compared.
    prompter.Clear();
    port.RestoreSettings();
    QCOMPARE(prompter.MessageTexts(),
             QStringList({"Could Not Restore Baud Rate For Com Port 1\r\nAccess is denied."}));
}

void TestClassComm::handshaking_overrideAndRestore()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    QVERIFY(port.OpenCommPort());
    // Overrides to mode 11, which raises both lines, and marks simulated DMP with function 5.
    port.OverrideHandshaking(11, true, 5);
    QCOMPARE(port.GetWorkingTxMode(), 11);
    QVERIFY(device.rts && device.dtr);
    QVERIFY(port.GetSimulatedDmpProtocol());
    QCOMPARE(port.GetSimulatedDmpFunction(), qint16(5));
    // Restore returns to the mode in force before the override, here 1, which raises neither line.
    port.RestoreHandshaking();
    QCOMPARE(port.GetWorkingTxMode(), 1);
    QVERIFY(!device.rts && !device.dtr);
    device.failing = {QStringLiteral("SetDtr")};
    // Mode 7 drives DTR, so the failing SetDtr surfaces as an override error.
    port.OverrideHandshaking(7);
    QCOMPARE(prompter.MessageTexts(),
             QStringList({"Could Not Override Handshaking For Com Port 1\r\nAccess is denied."}));
}

void TestClassComm::txModes_setLinesAndHandshaking_data()
{
    // Columns are the transmit mode, the configured DTR flag, and the expected RTS/CTS
    // handshaking, RTS level and DTR level after open.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("dtrEnabled");
    QTest::addColumn<bool>("rtsCts");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<bool>("dtr");

    // Only modes 0, 8 and 13 run with DTR enabled. Mode 0 turns DTR on, while mode 13 leaves it
    // off, so that unlisted mode ignores the setting.
    QTest::newRow("0 dtr configured on") << 0 << true << false << false << true;
    QTest::newRow("3 keyed") << 3 << false << false << false << false;
    QTest::newRow("5 rts/cts") << 5 << false << true << true << false;
    QTest::newRow("6") << 6 << false << false << true << true;
    QTest::newRow("7") << 7 << false << false << false << true;
    QTest::newRow("8") << 8 << true << false << true << true;
    QTest::newRow("9 keyed") << 9 << false << false << false << true;
    QTest::newRow("10 keyed") << 10 << false << false << true << false;
    QTest::newRow("11") << 11 << false << true << true << true;
    QTest::newRow("12") << 12 << false << true << true << false;
    QTest::newRow("other") << 13 << true << false << false << false;
}

void TestClassComm::txModes_setLinesAndHandshaking()
{
    QFETCH(int, mode);
    QFETCH(bool, dtrEnabled);
    QFETCH(bool, rtsCts);
    QFETCH(bool, rts);
    QFETCH(bool, dtr);
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    port.SetDtrEnabled(dtrEnabled);
    port.SetTxModeValue(mode);
    // Lines are checked both on the fake and through the port's getters, which must agree.
    QVERIFY(port.OpenCommPort());
    QCOMPARE(device.handshaking == SerialDevice::Handshaking::RtsCts, rtsCts);
    QCOMPARE(device.rts, rts);
    QCOMPARE(device.dtr, dtr);
    QCOMPARE(port.GetRTS(), rts);
    QCOMPARE(port.GetDTR(), dtr);
}

void TestClassComm::statistics_saturateAndClear()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    // Counts made while the port is closed are not kept.
    port.CountRxBytes(100);
    QCOMPARE(port.GetRxBytes(), 0.0); // closed: reads 0
    QVERIFY(port.OpenCommPort());
    // 4294967290 plus 10 would be 4294967300; the counter stops at 4294967295, the largest
    // unsigned 32-bit value.
    port.CountRxBytes(4294967290.0);
    port.CountRxBytes(10);
    QCOMPARE(port.GetRxBytes(), 4294967295.0);
    port.CountTxBytes(5);
    port.CountFramingError();
    port.CountDribbleBytes(3);
    QCOMPARE(port.GetTxBytes(), 5.0);
    QCOMPARE(port.GetFramingErrors(), 1.0);
    QCOMPARE(port.GetDribbleBytes(), 3.0);
    // Clearing succeeds while open and zeroes the counters; on a closed port it returns false.
    QVERIFY(port.ClearCommStats());
    QCOMPARE(port.GetRxBytes(), 0.0);
    port.CloseCommPort();
    // The 5 counted while closed do not show after the port reopens.
    port.CountTxBytes(5);
    QVERIFY(!port.ClearCommStats());
    QVERIFY(port.OpenCommPort());
    QCOMPARE(port.GetTxBytes(), 0.0);
}

void TestClassComm::forceOpen_usesForcedSettingsAndKeepsPortOpen()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    // With first argument 6, both RTS and DTR come up on, and the forced settings rather than the
    // configured ones reach the device.
    port.ForceCommPortOpen(6, 4800, 7, 2, QStringLiteral("Even"));
    QVERIFY(port.GetCommPortOpen());
    QCOMPARE(device.settingsHistory.last(), QStringLiteral("4800,e,7,2"));
    QVERIFY(device.rts && device.dtr);

    Observer window;
    QVERIFY(port.RegisterForRawData(&window));
    port.SetExtendedLengthMode(true);
    // Dropping the only observer leaves the forced port open with its extended mode and baud rate
    // intact, and the port still reports a registration.
    QVERIFY(port.DeRegisterForRawData(&window));
    QVERIFY(port.AnyCommFormRegistered());
    QVERIFY(port.GetCommPortOpen());
    QVERIFY(port.GetExtendedLengthMode());
    QCOMPARE(port.GetWorkingBaudRate(), 4800);
}

void TestClassComm::oipPreparation_forcesRemotePort6666()
{
    // No device and no InitCommCtrl are set up, and the OIP open below needs neither.
    WriteAll(IniPath(), "[Primary Port Settings]\nRemote Host=10.0.0.9\nRemote Port=23\nLocal Port=5000\n"
                        "Use OIP Port=True\n");
    RecordingPrompter prompter;
    classComm port(prompter);
    port.RestoreClassParameters(IniPath(), Section);
    QCOMPARE(port.GetWorkingTcpRemotePort(), 23);
    // Opening with true rewrites the working remote port to 6666 while keeping the host and local
    // port read from the file.
    port.OpenCommPort(true);
    QCOMPARE(port.GetWorkingTcpRemotePort(), 6666);
    QCOMPARE(port.GetWorkingTcpRemoteHost(), QStringLiteral("10.0.0.9"));
    QCOMPARE(port.GetWorkingTcpLocalPort(), 5000);
    // Network transports have no modem lines.
    QVERIFY(!port.GetDCD());
    // No box appears even though no serial device exists.
    QVERIFY(prompter.prompts.isEmpty());
}

void TestClassComm::serialFormulas()
{
    // Bits per byte are start plus data plus parity (none for n) plus stop: 9600 / (1+8+1) = 960
    // and 9600 / (1+7+1+1) = 960.
    QCOMPARE(BytesPerSecond(9600, 8, 1, QStringLiteral("n")), 960.0);
    QCOMPARE(BytesPerSecond(9600, 7, 1, QStringLiteral("e")), 960.0);
    // Zero baud gives 0, and so does a bit total of 1 - 5 + 0 = -4.
    QCOMPARE(BytesPerSecond(0, 8, 1, QStringLiteral("n")), 0.0);
    QCOMPARE(BytesPerSecond(9600, -5, 0, QStringLiteral("n")), 0.0);
    // The raw figure is 9.2 times bytes per second. For 960 that is 8832, which
    // MaxBytesInTenSeconds returns unchanged below; cut to a step of 250 it becomes 8750.
    QCOMPARE(MaxBytes2TxStep(960, 16384), 8750);
    QCOMPARE(MaxBytes2TxStep(1, 16384), 5);    // 9.2 rounds to 9, cut to a step of 5
    QCOMPARE(MaxBytes2TxStep(30, 16384), 275); // 276 cut to a step of 25
    QCOMPARE(MaxBytes2TxStep(200, 16384), 1800);
    QCOMPARE(MaxBytes2TxStep(11520, 16384), 16250); // over the buffer: the buffer cut to 250s
    QCOMPARE(MaxBytes2TxStep(11520, 100), 100);     // ... or the buffer itself when that cut is 0
    QCOMPARE(MaxBytesInTenSeconds(960, 16384), 8832);
    QCOMPARE(MaxBytesInTenSeconds(11520, 16384), 16384);
}

void TestClassComm::describeTransport_configured_data()
{
    // Each row writes its keys into a section named Port and expects DescribeTransport to return
    // the given text.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("described");
    const QString host = QStringLiteral("Remote Host=10.0.0.5\r\nRemote Port=23\r\n");
    QTest::newRow("TCP") << QStringLiteral("Use TCP/IP Port=True\r\n") + host << "TCP 10.0.0.5:23";
    // OIP shows 6666 whatever Remote Port says.
    QTest::newRow("OIP, its fixed port")
        << QStringLiteral("Use OIP Port=True\r\n") + host << "OIP 10.0.0.5:6666";
    QTest::newRow("UDP") << QStringLiteral("Use UDP/IP Port=True\r\n") + host << "UDP 10.0.0.5:23";
    // A serial description is Com with the number, the device's name, the baud rate, then data
    // bits, upper-case parity letter and stop bits.
    QTest::newRow("serial") << QStringLiteral(
                                   "Comm Port=3\r\nBaud Rate=19200\r\nData Bits=7\r\nParity=Even\r\n"
                                   "Stop Bits=2\r\n")
                            << "Com3 /dev/ttyFAKE0 19200 7E2";
}

void TestClassComm::describeTransport_configured()
{
    QFETCH(QString, keys);
    QFETCH(QString, described);
    QFile file(IniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[Port]\r\n" + keys).toLatin1());
    // Closing flushes QFile's write buffer, so Restore reads the full file.
    file.close();
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 0, 1, nullptr);
    // A section name other than Primary Port Settings works the same way.
    port.RestoreClassParameters(IniPath(), QStringLiteral("Port"));
    QCOMPARE(port.DescribeTransport(), described);
}

void TestClassComm::describeTransport_serialWorkingWhileOpen()
{
    RecordingPrompter prompter;
    FakeSerialDevice device;
    classComm port(prompter);
    port.InitCommCtrl(&device, 1, 2, nullptr);
    // TransportChanged fires once on open and once on close; the override in between adds none.
    QSignalSpy changed(&port, &classComm::TransportChanged);
    QVERIFY(port.OpenCommPort());
    QCOMPARE(changed.count(), 1);
    port.OverrideSettings(38400, false, 8, 1, QStringLiteral("o"));
    // While open, the description uses the working settings; after close it falls back to the
    // configured 9600 8N1.
    QCOMPARE(port.DescribeTransport(), QStringLiteral("Com2 /dev/ttyFAKE0 38400 8O1"));
    port.CloseCommPort();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(port.DescribeTransport(), QStringLiteral("Com2 /dev/ttyFAKE0 9600 8N1"));
    // A closed device follows a number the settings changed.
    port.SetCommPortNumber(5);
    port.DescribeTransport();
    QCOMPARE(device.portNumberValue, 5);
}

QTEST_GUILESS_MAIN(TestClassComm)
#include "tst_classcomm.moc"
