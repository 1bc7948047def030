// What the Port Settings dialog decides, without a screen: loading the lists' selections, the port-kind
// rule, the OIP port and back, Swap, the values OK writes and the OK step on real port objects.
#include "comm/classComm.h"
#include "dialogs/PortSettingsEditor.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "support/NetworkPort.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using Kind = PortSettingsEditor::PortKind;
// Registers PortKind with Qt's meta-type system so it can be a QTest data column in kindRule_data
// and the other _data functions.
Q_DECLARE_METATYPE(PortSettingsEditor::PortKind)

namespace {

// Upper limit for each QTest::qWaitFor on a real TCP connection; the wait returns as soon as its
// condition holds, so this only matters when a connection never comes.
constexpr int WaitMs = 20000;

// Tests compare ports against fresh calls to Serial(n), so a port that still equals Serial(n)
// after Apply was left untouched.
PortSettings Serial(qint16 comNumber)
{
    return PortSettings::SerialDefaults(comNumber);
}

// Sets exactly one of the three transport flags, or none for Kind::Com, so a Com port reads as all
// three false.
PortSettings WithKind(PortSettings settings, Kind kind)
{
    settings.useTcpIpPort = kind == Kind::Ip;
    settings.useOipPort = kind == Kind::Oip;
    settings.useUdpIpPort = kind == Kind::Udp;
    return settings;
}

} // namespace

class tst_PortSettingsEditor : public QObject
{
    Q_OBJECT

private slots:
    void load_selectsListItems_data();
    void load_selectsListItems();
    void kindRule_data();
    void kindRule();
    void oipShowsFixedPortAndGivesEarlierPortsBack();
    void swapExchangesEverythingOfTheTabsButAdvanced();
    void okWritesSelectionsAndAdvancedToBothPorts();
    void ipResponseInterval_data();
    void ipResponseInterval();
    void equalComNumbersRefusedWhateverTheKind_data();
    void equalComNumbersRefusedWhateverTheKind();
    void oneDeviceForTwoComPortsRefused_data();
    void oneDeviceForTwoComPortsRefused();
    void portInUseClosedAndReopenedUnusedLeftClosed();
    void tcpPortInUseReconnectsToNewPeer();
};

// Each row gives stored values and what the lists must show for them. A value missing from a list
// falls back to a fixed item: in "unlisted baud, parity, bits, mode", 12345 shows as 115200, "x"
// as Even, 9 bits as 8 and mode 7 as 1.
void tst_PortSettingsEditor::load_selectsListItems_data()
{
    QTest::addColumn<bool>("fullFeature");
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<qint16>("dataBits");
    QTest::addColumn<qint32>("txMode");
    QTest::addColumn<QString>("shownBaud");
    QTest::addColumn<QString>("shownParity");
    QTest::addColumn<QString>("shownDataBits");
    QTest::addColumn<int>("shownMode");

    QTest::newRow("listed values") << true << 19200 << "e" << qint16(7) << 3 << "19200"
                                   << "Even"
                                   << "7" << 3;
    QTest::newRow("57600 in full-feature mode") << true << 57600 << "o" << qint16(8) << 0 << "57600"
                                                << "Odd"
                                                << "8" << 0;
    // Without full-feature mode 57600 is not in BaudRates, so it falls back to 115200 like any
    // unlisted rate.
    QTest::newRow("57600 unlisted in field mode") << false << 57600 << "n" << qint16(8) << 1 << "115200"
                                                  << "None"
                                                  << "8" << 1;
    QTest::newRow("unlisted baud, parity, bits, mode") << true << 12345 << "x" << qint16(9) << 7 << "115200"
                                                       << "Even"
                                                       << "8" << 1;
    // A negative mode and an empty parity take the same fallbacks as out-of-range values, mode 1
    // and Even; 4 data bits is listed, so it is kept.
    QTest::newRow("negative mode, empty parity") << true << 9600 << "" << qint16(4) << -1 << "9600"
                                                 << "Even"
                                                 << "4" << 1;
}

// Port(0) holds list indices, not values, so each index is read back through its item list before
// it is compared.
void tst_PortSettingsEditor::load_selectsListItems()
{
    QFETCH(bool, fullFeature);
    QFETCH(qint32, baud);
    QFETCH(QString, parity);
    QFETCH(qint16, dataBits);
    QFETCH(qint32, txMode);
    QFETCH(QString, shownBaud);
    QFETCH(QString, shownParity);
    QFETCH(QString, shownDataBits);
    QFETCH(int, shownMode);

    PortSettings primary = Serial(3);
    primary.baudRate = baud;
    primary.parityStr = parity;
    primary.dataBits = dataBits;
    primary.txModeValue = txMode;
    primary.stopBits = 2;
    primary.dtrEnabled = true;
    PortSettingsEditor editor(fullFeature);
    editor.Load(primary, Serial(4));

    const auto& choice = editor.Port(0);
    // Serial(3) must select the "Com3" entry of the fixed COM list.
    QCOMPARE(PortSettingsEditor::ComPortItems().at(choice.comIndex), QStringLiteral("Com3"));
    QCOMPARE(editor.BaudRates().at(choice.baudIndex), shownBaud);
    QCOMPARE(PortSettingsEditor::ParityItems().at(choice.parityIndex), shownParity);
    QCOMPARE(PortSettingsEditor::DataBitsItems().at(choice.dataBitsIndex), shownDataBits);
    QCOMPARE(choice.txModeIndex, shownMode);
    QCOMPARE(PortSettingsEditor::StopBitsItems().at(choice.stopBitsIndex), QStringLiteral("2"));
    QCOMPARE(PortSettingsEditor::DtrItems().at(choice.dtrIndex), QStringLiteral("Yes"));
    // What is shown is what OK writes back.
    QCOMPARE(editor.Result(0).baudRate, shownBaud.toInt());
    QCOMPARE(editor.Result(0).txModeValue, shownMode);
    // Only BaudRates depends on the constructor flag; the other lists are static and the same in
    // both modes.
    QCOMPARE(editor.BaudRates().contains(QStringLiteral("57600")), fullFeature);
}

// Each row gives which controls the port kind enables and which remote port is shown. OIP keeps
// the host entry enabled but disables both port entries and shows 6666 instead of the stored 2001.
void tst_PortSettingsEditor::kindRule_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("serialCombos");
    QTest::addColumn<bool>("host");
    QTest::addColumn<bool>("remotePort");
    QTest::addColumn<bool>("localPort");
    QTest::addColumn<qint32>("shownRemote");

    QTest::newRow("Com Port") << Kind::Com << true << false << false << false << 2001;
    QTest::newRow("IP Port") << Kind::Ip << false << true << true << true << 2001;
    QTest::newRow("UDP Port") << Kind::Udp << false << true << true << true << 2001;
    QTest::newRow("OIP Port") << Kind::Oip << false << true << false << false << 6666;
}

void tst_PortSettingsEditor::kindRule()
{
    QFETCH(Kind, kind);
    PortSettings settings = WithKind(Serial(1), kind);
    // The three values are host, remote port and local port, as the later checks of 2001 and 3001
    // show.
    settings.tcp = {QStringLiteral("10.0.0.5"), 2001, 3001};
    PortSettingsEditor editor(true);
    editor.Load(settings, Serial(2));

    QCOMPARE(editor.Port(0).kind, kind);
    const auto states = editor.Controls(0);
    QTEST(states.serialCombos, "serialCombos");
    QTEST(states.host, "host");
    QTEST(states.remotePort, "remotePort");
    QTEST(states.localPort, "localPort");
    QTEST(states.shownRemotePort, "shownRemote");
    // The local port shown stays the stored one for every kind, even where its entry is disabled.
    QCOMPARE(states.shownLocalPort, 3001);
    QCOMPARE(editor.Port(0).host, QStringLiteral("10.0.0.5"));
    // OIP is offered only by an editor built with full features.
    QCOMPARE(editor.KindAllowed(Kind::Oip), true);
    QCOMPARE(PortSettingsEditor(false).KindAllowed(Kind::Oip), false);
}

// Switching to OIP must not lose the IP ports: while OIP is selected, values reported by the
// disabled entries are dropped, and going back to IP shows 2001 and 3001 again.
void tst_PortSettingsEditor::oipShowsFixedPortAndGivesEarlierPortsBack()
{
    PortSettings settings = WithKind(Serial(1), Kind::Ip);
    settings.tcp = {QStringLiteral("10.0.0.5"), 2001, 3001};
    PortSettingsEditor editor(true);
    editor.Load(settings, Serial(2));

    editor.Port(0).kind = Kind::Oip;
    QCOMPARE(editor.Controls(0).shownRemotePort, 6666);
    // What the disabled entries report while OIP shows its port does not replace the earlier ports.
    editor.RemotePortEdited(0, 6666);
    editor.LocalPortEdited(0, 1);
    editor.Port(0).kind = Kind::Ip;
    QCOMPARE(editor.Controls(0).shownRemotePort, 2001);
    QCOMPARE(editor.Controls(0).shownLocalPort, 3001);
    // A remote port edit goes to both the TCP and the UDP remote port, as the next two checks
    // show.
    editor.RemotePortEdited(0, 4001);
    QCOMPARE(editor.Result(0).tcp.remotePort, 4001);
    QCOMPARE(editor.Result(0).udp.remotePort, 4001);
}

// The primary is set to UDP with its own host and the secondary to COM5 at 38400 odd, so after
// Swap each result must carry the other tab's values while the advanced block stays where it was.
void tst_PortSettingsEditor::swapExchangesEverythingOfTheTabsButAdvanced()
{
    PortSettings primary = WithKind(Serial(1), Kind::Udp);
    primary.tcp = {QStringLiteral("10.0.0.1"), 1001, 1002};
    PortSettings secondary = Serial(5);
    secondary.baudRate = 38400;
    secondary.parityStr = QStringLiteral("o");
    // Set on the primary, whose advanced values the editor shows, so an unchanged AdvancedSettings
    // after Swap proves the advanced block is not exchanged.
    primary.syncChar = 0x7E;
    PortSettingsEditor editor(true);
    editor.Load(primary, secondary);
    const auto before0 = editor.Port(0);
    const auto before1 = editor.Port(1);
    const auto advanced = editor.AdvancedSettings();

    editor.Swap();
    QCOMPARE(editor.Port(0), before1);
    QCOMPARE(editor.Port(1), before0);
    QCOMPARE(editor.AdvancedSettings(), advanced);
    // Result(0) now reads the tab loaded from the secondary: COM number 5 and baud 38400.
    QCOMPARE(editor.Result(0).commPortNumber, qint16(5));
    QCOMPARE(editor.Result(0).baudRate, 38400);
    QCOMPARE(editor.Result(0).useUdpIpPort, false);
    QCOMPARE(editor.Result(1).useUdpIpPort, true);
    QCOMPARE(editor.Result(1).tcp.remoteHost, QStringLiteral("10.0.0.1"));
}

void tst_PortSettingsEditor::okWritesSelectionsAndAdvancedToBothPorts()
{
    PortSettings primary = Serial(1);
    PortSettings secondary = Serial(2);
    secondary.syncChar = 0x11; // only the Primary port's advanced values are shown
    PortSettingsEditor editor(true);
    editor.Load(primary, secondary);

    // Edits go through the reference returned by Port(1), the same way the dialog's controls would
    // change it.
    auto& tab = editor.Port(1);
    tab.kind = Kind::Oip;
    tab.host = QStringLiteral("radio.local");
    // Index 1 of the parity, stop-bits and DTR lists maps to "o", 2 and true in the checks below.
    tab.parityIndex = 1;
    tab.stopBitsIndex = 1;
    tab.dtrIndex = 1;
    tab.txModeIndex = 6;
    auto& advanced = editor.AdvancedSettings();
    advanced.ignoreDcd = false;
    advanced.dcdTimeoutSeconds = 2.5;
    advanced.syncChar = 0xC0;
    advanced.escChar = 0xDB;
    advanced.ctsTimeoutSeconds = 0.05;
    // dmpBaudIndex is an index into BaudRates, so looking up "38400" makes Result write
    // dmpBaudRate 38400.
    advanced.dmpBaudIndex = editor.BaudRates().indexOf(QStringLiteral("38400"));

    const PortSettings result = editor.Result(1);
    QCOMPARE(result.parityStr, QStringLiteral("o"));
    QCOMPARE(result.stopBits, qint16(2));
    QVERIFY(result.dtrEnabled);
    QCOMPARE(result.txModeValue, 6);
    QVERIFY(result.useOipPort && !result.useTcpIpPort && !result.useUdpIpPort);
    QCOMPARE(result.tcp.remoteHost, QStringLiteral("radio.local"));
    // The host entry feeds both the TCP and the UDP remote host.
    QCOMPARE(result.udp.remoteHost, QStringLiteral("radio.local"));
    // The OIP kind keeps the earlier port numbers for later; the transport itself uses 6666.
    QCOMPARE(result.tcp.remotePort, 23);
    // The advanced values go to both ports, so the secondary's own syncChar of 0x11 is replaced by
    // 0xC0.
    for (int which = 0; which < 2; ++which) {
        const PortSettings port = editor.Result(which);
        QCOMPARE(port.ignoreDcd, false);
        QCOMPARE(port.dcdTimeout, 2.5);
        QCOMPARE(port.syncChar, qint16(0xC0));
        QCOMPARE(port.escChar, qint16(0xDB));
        QCOMPARE(port.ctsTimeout, 0.05);
        QCOMPARE(port.dmpBaudRate, 38400);
    }
}

// Seconds become milliseconds between a floor of 1000 and a ceiling of 32767, the largest qint16:
// 0.5 s gives 1000, 1.5 s gives 1500 and 40 s gives 32767.
void tst_PortSettingsEditor::ipResponseInterval_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint16>("ms");
    QTest::newRow("0.5 s") << 0.5 << qint16(1000);
    QTest::newRow("1 s") << 1.0 << qint16(1000);
    QTest::newRow("1.5 s") << 1.5 << qint16(1500);
    QTest::newRow("32.767 s") << 32.767 << qint16(32767);
    // Above what 16 bits hold: the most that fits, never a silent 1000 ms.
    QTest::newRow("40 s") << 40.0 << qint16(32767);
    QTest::newRow("600 s") << 600.0 << qint16(32767);
}

void tst_PortSettingsEditor::ipResponseInterval()
{
    QFETCH(double, seconds);
    QFETCH(qint16, ms);
    // The static conversion and the value Result writes must agree, for both ports.
    QCOMPARE(PortSettingsEditor::IpResponseIntervalMs(seconds), ms);
    PortSettingsEditor editor(true);
    editor.Load(Serial(1), Serial(2));
    editor.AdvancedSettings().ipResponseSeconds = seconds;
    QCOMPARE(editor.Result(0).ipResponseInterval, ms);
    QCOMPARE(editor.Result(1).ipResponseInterval, ms);
}

// The COM numbers are compared even when neither port uses its COM port, so all three kinds must
// be refused.
void tst_PortSettingsEditor::equalComNumbersRefusedWhateverTheKind_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("both Com Port") << Kind::Com;
    QTest::newRow("both IP Port") << Kind::Ip;
    QTest::newRow("both UDP Port") << Kind::Udp;
}

void tst_PortSettingsEditor::equalComNumbersRefusedWhateverTheKind()
{
    QFETCH(Kind, kind);
    // NetworkPort wraps a real port object built from these settings; Apply is given its port
    // member.
    NetworkPort primary(WithKind(Serial(1), kind));
    NetworkPort secondary(WithKind(Serial(2), kind));
    PortSettingsEditor editor(true);
    editor.Load(primary.port, secondary.port);
    editor.Port(0).comIndex = editor.Port(1).comIndex = 2; // both "Com3"
    // A second change that a refused Apply must also leave unapplied.
    editor.Port(0).host = QStringLiteral("10.9.9.9");

    // On refusal neither port's configured settings change, the host edit included.
    QCOMPARE(editor.Apply(primary.port, secondary.port), PortSettingsEditor::ApplyResult::SamePortNumbers);
    QCOMPARE(primary.port.ConfiguredSettings(), WithKind(Serial(1), kind));
    QCOMPARE(secondary.port.ConfiguredSettings(), WithKind(Serial(2), kind));
}

// Only two COM ports are compared by device: leading spaces and doubled slashes still name one
// device, a link to the other's file counts as the same, empty paths are not compared, and a
// network-kind secondary is never refused.
void tst_PortSettingsEditor::oneDeviceForTwoComPortsRefused_data()
{
    QTest::addColumn<Kind>("secondaryKind");
    QTest::addColumn<QString>("primaryPath");
    QTest::addColumn<QString>("secondaryPath");
    QTest::addColumn<bool>("refused");

    // "{dir}" is a folder holding a device file "ttyA" and a link "by-id" to it.
    QTest::newRow("one path") << Kind::Com << "/dev/ttyUSB0"
                              << "/dev/ttyUSB0" << true;
    QTest::newRow("one path written apart") << Kind::Com << " /dev//ttyUSB0"
                                            << "/dev/ttyUSB0" << true;
    QTest::newRow("a link to the other") << Kind::Com << "{dir}/by-id"
                                         << "{dir}/ttyA" << true;
    QTest::newRow("two devices") << Kind::Com << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB1" << false;
    QTest::newRow("paths not known") << Kind::Com << ""
                                     << "" << false;
    QTest::newRow("Secondary an IP Port") << Kind::Ip << "/dev/ttyUSB0"
                                          << "/dev/ttyUSB0" << false;
    QTest::newRow("Secondary a UDP Port") << Kind::Udp << "/dev/ttyUSB0"
                                          << "/dev/ttyUSB0" << false;
}

void tst_PortSettingsEditor::oneDeviceForTwoComPortsRefused()
{
    QFETCH(Kind, secondaryKind);
    QFETCH(QString, primaryPath);
    QFETCH(QString, secondaryPath);
    QFETCH(bool, refused);
    // The temporary folder holds an empty regular file, ttyA, only so that by-id can be a real
    // link to it; both are removed with the folder when the test ends.
    QTemporaryDir dir;
    QFile device(dir.filePath(QStringLiteral("ttyA")));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(device.fileName(), dir.filePath(QStringLiteral("by-id"))));
    const PortSettingsEditor::DevicePaths paths = {
        primaryPath.replace(QStringLiteral("{dir}"), dir.path()),
        secondaryPath.replace(QStringLiteral("{dir}"), dir.path())};
    NetworkPort primary(Serial(1));
    NetworkPort secondary(WithKind(Serial(2), secondaryKind));
    PortSettingsEditor editor(true);
    editor.Load(primary.port, secondary.port);
    // A change that only shows up on the port if Apply goes through, checked through GetBaudRate
    // below.
    editor.Port(0).baudIndex = 0; // "110"

    const auto expected =
        refused ? PortSettingsEditor::ApplyResult::SameDevices : PortSettingsEditor::ApplyResult::Applied;
    // Check gives the same verdict as Apply without touching either port.
    QCOMPARE(editor.Check(paths), expected);
    QCOMPARE(editor.Apply(primary.port, secondary.port, paths), expected);
    if (refused) {
        QCOMPARE(primary.port.ConfiguredSettings(), Serial(1));
        QCOMPARE(secondary.port.ConfiguredSettings(), WithKind(Serial(2), secondaryKind));
    } else {
        QCOMPARE(primary.port.GetBaudRate(), 110);
    }
}

// The primary is open over UDP when its local port is changed, so Apply must close it and reopen
// it on the new port. The secondary was never opened and must stay closed with its UDP side
// unopened.
void tst_PortSettingsEditor::portInUseClosedAndReopenedUnusedLeftClosed()
{
    PortSettings primarySettings = WithKind(Serial(1), Kind::Udp);
    // The chained assignment gives TCP and UDP the same host and free ports on loopback.
    primarySettings.tcp =
        primarySettings.udp = {QStringLiteral("127.0.0.1"), UnusedUdpPort(), UnusedUdpPort()};
    PortSettings secondarySettings = WithKind(Serial(2), Kind::Udp);
    NetworkPort primary(primarySettings);
    NetworkPort secondary(secondarySettings);
    RecordingObserver window;
    QVERIFY(primary.port.RegisterForRawData(&window));
    // Registering the window is what leaves the primary open here.
    QVERIFY(primary.port.GetCommPortOpen());

    PortSettingsEditor editor(true);
    editor.Load(primary.port, secondary.port);
    const quint16 newLocal = UnusedUdpPort();
    editor.LocalPortEdited(0, newLocal);
    editor.LocalPortEdited(1, UnusedUdpPort());
    QCOMPARE(editor.Apply(primary.port, secondary.port), PortSettingsEditor::ApplyResult::Applied);

    QVERIFY(primary.port.GetCommPortOpen());
    QCOMPARE(primary.port.GetUdpLocalPort(), qint32(newLocal));
    // Both the configured and the working local port must show the new port, so the reopen used
    // it.
    QCOMPARE(primary.port.GetWorkingUdpLocalPort(), qint32(newLocal));
    QVERIFY(!secondary.port.GetCommPortOpen());
    QVERIFY(!secondary.port.GetUdpOpened());
    // Closing and reopening must not raise any prompt to the user.
    QVERIFY(primary.prompter.MessageTexts().isEmpty());
    // The window was declared after the primary and is destroyed before it, so it is deregistered
    // here first.
    primary.port.DeRegisterForAll(&window);
}

// Two listening servers stand for the old and the new peer; after Apply the open port must reach
// the second one and keep its stored remote port in step.
void tst_PortSettingsEditor::tcpPortInUseReconnectsToNewPeer()
{
    QTcpServer first, second;
    QVERIFY(first.listen(QHostAddress::LocalHost, 0));
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    PortSettings settings = WithKind(Serial(1), Kind::Ip);
    settings.tcp = settings.udp = {QStringLiteral("127.0.0.1"), first.serverPort(), UnusedTcpPort()};
    NetworkPort primary(settings);
    NetworkPort secondary(Serial(2));
    RecordingObserver window;
    QVERIFY(primary.port.RegisterForRawData(&window));
    // Waits until the port has connected to the first server, so that Apply really acts on a port
    // in use.
    QVERIFY(QTest::qWaitFor([&] { return first.hasPendingConnections(); }, WaitMs));

    PortSettingsEditor editor(true);
    editor.Load(primary.port, secondary.port);
    editor.RemotePortEdited(0, second.serverPort());
    QCOMPARE(editor.Apply(primary.port, secondary.port), PortSettingsEditor::ApplyResult::Applied);

    QVERIFY(QTest::qWaitFor([&] { return second.hasPendingConnections(); }, WaitMs));
    QVERIFY(primary.port.GetCommPortOpen());
    // Both the working and the configured remote port must now be the second server's.
    QCOMPARE(primary.port.GetWorkingTcpRemotePort(), qint32(second.serverPort()));
    QCOMPARE(primary.port.ConfiguredSettings().tcp.remotePort, qint32(second.serverPort()));
    primary.port.DeRegisterForAll(&window);
}

QTEST_MAIN(tst_PortSettingsEditor)
#include "tst_portsettingseditor.moc"
