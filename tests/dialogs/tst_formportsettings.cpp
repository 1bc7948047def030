// The Port Settings window's wiring: its controls and their captions and lists, the port objects' settings
// shown, the editor's rules seen in the controls, OK, Cancel and Swap on real port objects, the entry fields'
// ranges, the window's position, the device path beside the Com number, and the keyboard.
#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "dialogs/formPortSettings.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "support/NetworkPort.h"
#include "support/RecordingObserver.h"
#include "support/RecordingPrompter.h"
#include "support/UnusedPorts.h"
#include "widgets/ControlDragDrop.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper bound in milliseconds for each qWaitFor on a real socket; each wait returns as soon as its
// condition holds.
constexpr int WaitMs = 20000;

// Serial defaults for the given Com number; later tests rely on them having Ignore DCD checked, a
// baud rate of 9600, and the Com kind selected.
PortSettings Serial(qint16 comNumber)
{
    return PortSettings::SerialDefaults(comNumber);
}

// Starts from the serial defaults so every other field is known, selects exactly one of TCP and
// UDP, and gives both endpoints the same host and ports, so the window shows them whichever
// network kind is picked.
PortSettings Network(qint16 comNumber, bool tcp, const QString& host, qint32 remotePort, qint32 localPort)
{
    PortSettings settings = Serial(comNumber);
    settings.useTcpIpPort = tcp;
    settings.useUdpIpPort = !tcp;
    settings.tcp = settings.udp = {host, remotePort, localPort};
    return settings;
}

// Searches by object name anywhere under the form; null when no child of that type has the name.
template <typename T> T* Find(QWidget& form, const QString& name)
{
    return form.findChild<T*>(name);
}

// The texts in list order, so a whole list can be compared at once.
QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The caption that names a control: its label's text.
QString CaptionOf(QWidget& form, const QWidget* control)
{
    // Returns the first label whose buddy is the control, or an empty string when there is none.
    // The buddy link also sends a label's Alt letter to the control, which the keyboard test
    // depends on.
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return label->text();
    }
    return {};
}

// Enabled as the window set it, apart from the frame of a tab not shown.
bool Enabled(const QWidget* control)
{
    // Qt sets WA_ForceDisabled only on a widget disabled by itself, not on one disabled through a
    // parent, so this reads the control's own state even while its tab's frame is disabled.
    return !control->testAttribute(Qt::WA_ForceDisabled);
}

// Types into an entry field over its whole text, then leaves it as Tab would.
void TypeInto(QAbstractSpinBox* field, const QString& text)
{
    // Selecting everything first makes the keys replace the old value; an empty text is typed as
    // Backspace over the selection. The FocusOut event makes the spin box fix up its text as
    // leaving with Tab would, without moving focus.
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &leave);
}

// The twelve rates offered in full-feature mode, lowest first; field-test mode leaves out 57600.
const QStringList AllBaudRates = {QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("1200"),
                                  QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
                                  QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("28800"),
                                  QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};

// Two device files in a temporary folder behind path hooks: Com1 is "ttyA", Com2 "ttyB", and what OK stores
// is recorded ("Com3=...") and kept.
struct DeviceFiles
{
    // Declared first, so it exists before the path members below are built from it.
    QTemporaryDir dir;
    QString ttyA = dir.filePath(QStringLiteral("ttyA"));
    QString ttyB = dir.filePath(QStringLiteral("ttyB"));
    // Com number to device path: pathFor reads it and storePath updates it, so a stored path is
    // what the window sees next.
    QMap<int, QString> map = {{1, ttyA}, {2, ttyB}};
    // One "ComN=path" entry per storePath call, in call order, for the tests to compare.
    QStringList stored;

    // Creates both files empty so the paths exist on disk; returns false as soon as one cannot be
    // opened for writing.
    bool Create()
    {
        for (const QString& path : {ttyA, ttyB}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    }
    // The lambdas capture this, so the DeviceFiles object must outlive every form given these
    // hooks. devicesPresent lists both files, and they make up the editable path list.
    SerialPathHooks Hooks()
    {
        SerialPathHooks hooks;
        hooks.pathFor = [this](int com) { return map.value(com); };
        hooks.storePath = [this](int com, const QString& path) {
            stored << QStringLiteral("Com%1=%2").arg(com).arg(path);
            map[com] = path;
        };
        hooks.devicesPresent = [this] { return QStringList{ttyA, ttyB}; };
        return hooks;
    }
};

} // namespace

// Each test builds its own NetworkPort pair and form. The prompter records what the form asks to
// show, and m_closings counts the closing callback.
class tst_formPortSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void controls_captionsListsAndRanges_data();
    void controls_captionsListsAndRanges();
    void open_showsThePortObjectsEveryTime();
    void oipShowsFixedPortAndBackToIpGivesEarlierPorts();
    void ignoreDcd_enablesTheTimeoutWhenUnchecked();
    void swap_exchangesTheTabsInTheControls();
    void ok_equalComNumbersRefusedAndWindowStaysOpen();
    void ok_oneDeviceForBothComPortsRefusedAndWindowStaysOpen();
    void ok_writesBothPortsAndCloses();
    void ok_tcpPortInUseIsClosedAndReopenedOnTheNewPeer();
    void cancel_writesNothing();
    void entries_holdTheirRanges_data();
    void entries_holdTheirRanges();
    void entries_overMaximumKeptUntilOkOrEnterHoldsIt();
    void droppedText_isTakenAsTyped();
    void position_savedOnlyWithTheSaveFlag();
    void devicePath_followsTheComNumberAndIsStoredOnOk();
    void devicePath_emptyRefusedMissingAsked();
    void devicePath_onlyAPathChangedIsAskedAbout();
    void keyboard_altLettersOfEachTabBeatTheMenu();
    void keyboard_enterIsOkEscapeIsCancel();

private:
    // Resetting m_form destroys any earlier form before the new one is made. The last argument
    // counts each time the form closes; passing fullFeature false gives field-test mode.
    formPortSettings* MakeForm(NetworkPort& primary, NetworkPort& secondary, bool fullFeature = true)
    {
        ModeFlags flags;
        flags.FullFeatureMode = fullFeature;
        m_form.reset(
            new formPortSettings(primary.port, secondary.port, flags, m_prompter, [this] { ++m_closings; }));
        return m_form.get();
    }

    // Records every prompt (title, text, icon, buttons) and answers from its queue, so a test
    // enqueues answers before the OK that asks.
    RecordingPrompter m_prompter;
    std::unique_ptr<formPortSettings> m_form;
    // How many times the form's closing callback ran: OK and Cancel each add one, and a refused OK
    // adds none.
    int m_closings = 0;
    // Lives as long as the test object and holds the ini file and device paths that must not
    // exist.
    QTemporaryDir m_dir;
};

// Runs before each test: the previous form goes first, then the prompter's records and unused
// answers are cleared, so every count starts at zero.
void tst_formPortSettings::init()
{
    m_form.reset();
    m_prompter.Clear();
    m_prompter.answers.clear();
    m_closings = 0;
}

void tst_formPortSettings::controls_captionsListsAndRanges_data()
{
    QTest::addColumn<bool>("fullFeature");
    QTest::newRow("full-feature mode") << true;
    QTest::newRow("field-test mode") << false;
}

// Checks the names, captions with their Alt letters, lists and ranges of every control, once in
// each mode.
void tst_formPortSettings::controls_captionsListsAndRanges()
{
    QFETCH(bool, fullFeature);
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary, fullFeature);
    form.show();

    QCOMPARE(form.windowTitle(), QStringLiteral("Port Settings"));
    auto* tabs = Find<QTabWidget>(form, QStringLiteral("tabPortSettings"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("&Primary"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("&Secondary"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("&Advanced"));
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("buttonOK"), QStringLiteral("&OK")},
        {QStringLiteral("buttonCancel"), QStringLiteral("&Cancel")},
        {QStringLiteral("buttonSwap"), QStringLiteral("Swap Com Po&rts")}};
    for (const auto& [name, caption] : buttons) {
        auto* button = Find<QPushButton>(form, name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->text(), caption);
    }
    // OK is the default button; Return in an entry field later closes the window as OK would.
    QVERIFY(Find<QPushButton>(form, QStringLiteral("buttonOK"))->isDefault());
    QCOMPARE(Find<QGroupBox>(form, QStringLiteral("frameAdvancedSettings"))->title(),
             QStringLiteral("Advanced Settings:"));

    const QStringList txModes = {QStringLiteral("Sync/Esc with No HS"),
                                 QStringLiteral("Buffered with No HS"),
                                 QStringLiteral("Sync/Esc with RTS/CTS HS"),
                                 QStringLiteral("Buffered with RTS/CTS HS"),
                                 QStringLiteral("Sync/Esc with Flow Control HS"),
                                 QStringLiteral("Buffered with Flow Control HS"),
                                 QStringLiteral("Quillon OIP")};
    // The baud list expected for this mode; the DMP list at the end must match it as well.
    QStringList baudRates = AllBaudRates;
    if (!fullFeature)
        baudRates.removeAll(QStringLiteral("57600"));
    for (const QString& port : {QStringLiteral("Primary"), QStringLiteral("Secondary")}) {
        auto* frame = Find<QGroupBox>(form, QStringLiteral("frame%1ComPort").arg(port));
        QVERIFY(frame);
        QCOMPARE(frame->title(), QStringLiteral("%1 Com Port:").arg(port));
        const QList<QPair<QString, QString>> options = {
            {QStringLiteral("option%1UseComPort"), QStringLiteral("Com Port")},
            {QStringLiteral("option%1TcpUseIpPort"), QStringLiteral("IP Port")},
            {QStringLiteral("option%1TcpUseOipPort"), QStringLiteral("OIP Port")},
            {QStringLiteral("option%1UDPUseIpPort"), QStringLiteral("UDP Port")}};
        for (const auto& [name, caption] : options) {
            auto* option = Find<QRadioButton>(form, name.arg(port));
            QVERIFY2(option, qPrintable(name.arg(port)));
            QCOMPARE(option->text(), caption);
            // Every kind option sits directly in the group box captioned "Port Se&lect:", whose
            // Alt letter the keyboard test uses.
            QCOMPARE(qobject_cast<QGroupBox*>(option->parentWidget())->title(),
                     QStringLiteral("Port Se&lect:"));
        }
        // Enabled() is needed here because the secondary frame is disabled while the first tab is
        // shown.
        QCOMPARE(Enabled(Find<QRadioButton>(form, QStringLiteral("option%1TcpUseOipPort").arg(port))),
                 fullFeature);

        struct Combo
        {
            QString name;
            QString caption;
            QStringList items;
        };
        // Com1 to Com32: thirty-two entries.
        QStringList comPorts;
        for (int i = 1; i <= 32; ++i)
            comPorts << QStringLiteral("Com%1").arg(i);
        const QList<Combo> combos = {
            {QStringLiteral("combo%1PortNum"), QStringLiteral("Co&m Port:"), comPorts},
            {QStringLiteral("combo%1BaudRate"), QStringLiteral("&Baud Rate:"), baudRates},
            {QStringLiteral("combo%1DataBits"),
             QStringLiteral("Da&ta Bits:"),
             {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
              QStringLiteral("8")}},
            {QStringLiteral("combo%1Parity"),
             QStringLiteral("Parit&y:"),
             {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")}},
            {QStringLiteral("combo%1StopBits"),
             QStringLiteral("Stop B&its:"),
             {QStringLiteral("1"), QStringLiteral("2")}},
            {QStringLiteral("combo%1DtrEnable"),
             QStringLiteral("DTR Enab&le:"),
             {QStringLiteral("No"), QStringLiteral("Yes")}},
            {QStringLiteral("combo%1TxMode"), QStringLiteral("Mo&de:"), txModes},
        };
        for (const Combo& expected : combos) {
            const QString name = expected.name.arg(port);
            auto* combo = Find<QComboBox>(form, name);
            QVERIFY2(combo, qPrintable(name));
            QCOMPARE(CaptionOf(form, combo), expected.caption);
            QCOMPARE(Items(combo), expected.items);
        }
        auto* portNum = Find<QComboBox>(form, QStringLiteral("combo%1PortNum").arg(port));
        // Item data is the zero-based index, so Com1 carries 0 and Com32 carries 31; the baud list
        // instead carries the rate itself.
        QCOMPARE(portNum->itemData(0).toInt(), 0);
        QCOMPARE(portNum->itemData(31).toInt(), 31);
        auto* baud = Find<QComboBox>(form, QStringLiteral("combo%1BaudRate").arg(port));
        QCOMPARE(baud->itemData(baud->count() - 1).toInt(), 115200);

        auto* host = Find<QLineEdit>(form, QStringLiteral("text%1TcpRemoteHost").arg(port));
        QVERIFY(host);
        QCOMPARE(CaptionOf(form, host), QStringLiteral("IP A&ddress:"));
        for (const auto& [name, caption] : QList<QPair<QString, QString>>{
                 {QStringLiteral("text%1TcpRemotePort"), QStringLiteral("Remote Por&t:")},
                 {QStringLiteral("text%1TcpLocalPort"), QStringLiteral("Local Por&t:")}}) {
            auto* field = Find<QSpinBox>(form, name.arg(port));
            QVERIFY2(field, qPrintable(name.arg(port)));
            QCOMPARE(CaptionOf(form, field), caption);
            // Both port fields take 1 to 65535, so 0 is not a valid entry.
            QCOMPARE(field->minimum(), 1);
            QCOMPARE(field->maximum(), 65535);
        }
    }

    struct Entry
    {
        QString name;
        QString caption;
        double minimum;
        double maximum;
    };
    // Sync and escape are whole numbers from 0 to 255, shown in hex. The time-outs are seconds
    // from 0.05 to 600. The response interval is shown in seconds but stored in milliseconds as a
    // qint16, so 32.767 s matches its largest value, 32767.
    const QList<Entry> entries = {
        {QStringLiteral("textSyncChar"), QStringLiteral("S&YNC Character (in Hex):"), 0, 255},
        {QStringLiteral("textEscChar"), QStringLiteral("ESC   Character (in He&x):"), 0, 255},
        {QStringLiteral("textDcdTimeout"), QStringLiteral("&DCD   Timeout (S):"), 0.05, 600},
        {QStringLiteral("textCtsTimeout"), QStringLiteral("&CTS   Timeout (S):"), 0.05, 600},
        {QStringLiteral("textIpResponseInterval"), QStringLiteral("&TCP/IP Response (S):"), 1, 32.767},
    };
    for (const Entry& expected : entries) {
        auto* field = Find<QAbstractSpinBox>(form, expected.name);
        QVERIFY2(field, qPrintable(expected.name));
        QCOMPARE(CaptionOf(form, field), expected.caption);
        // Whole-number fields are QSpinBox and the others QDoubleSpinBox; each is checked through
        // its own type because the base class has no range.
        if (auto* whole = qobject_cast<QSpinBox*>(field)) {
            QCOMPARE(whole->minimum(), expected.minimum);
            QCOMPARE(whole->maximum(), expected.maximum);
        } else {
            auto* seconds = qobject_cast<QDoubleSpinBox*>(field);
            QCOMPARE(seconds->minimum(), expected.minimum);
            QCOMPARE(seconds->maximum(), expected.maximum);
        }
    }
    // The hexadecimal fields have their "0x" just before them.
    auto* advancedGrid = qobject_cast<QGridLayout*>(form.frameAdvancedSettings->layout());
    QVERIFY(advancedGrid);
    for (const QString& name : {QStringLiteral("textSyncChar"), QStringLiteral("textEscChar")}) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        advancedGrid->getItemPosition(advancedGrid->indexOf(Find<QWidget>(form, name)), &row, &column,
                                      &rowSpan, &columnSpan);
        // The grid cell just left of the field; the check fails if that cell is missing or holds
        // no label.
        QLayoutItem* before = advancedGrid->itemAtPosition(row, column - 1);
        auto* prefix = before ? qobject_cast<QLabel*>(before->widget()) : nullptr;
        QVERIFY2(prefix && prefix->text() == QStringLiteral("0x"), qPrintable(name));
    }
    QCOMPARE(Find<QCheckBox>(form, QStringLiteral("checkIgnoreDCD"))->text(),
             QStringLiteral("&Ignore DCD Before Tx'ing:"));
    auto* dmp = Find<QComboBox>(form, QStringLiteral("comboDmpBaudrate"));
    QCOMPARE(CaptionOf(form, dmp), QStringLiteral("D&MP  Baud Rate:"));
    QCOMPARE(Items(dmp), baudRates);
    // Shows the advanced tab, so isEnabled reflects the controls' own state; frames of tabs not
    // shown are disabled.
    tabs->setCurrentIndex(2);
    QCOMPARE(dmp->isEnabled(), fullFeature);
    QCOMPARE(Find<QWidget>(form, QStringLiteral("textIpResponseInterval"))->isEnabled(), fullFeature);
    // The sync field stays enabled in both modes; only the DMP baud rate and response interval
    // depend on the mode.
    QVERIFY(Find<QWidget>(form, QStringLiteral("textSyncChar"))->isEnabled());
}

// Loads values that must be mapped back into list entries and formatted text, in field-test mode.
// Then checks that the window reads the port objects again each time it is opened.
void tst_formPortSettings::open_showsThePortObjectsEveryTime()
{
    PortSettings first = Serial(3);
    first.baudRate = 57600; // not offered in field-test mode: the last rate stands in
    first.dataBits = 7;
    // Parity is given as a lower-case letter; "o" must select Odd.
    first.parityStr = QStringLiteral("o");
    first.stopBits = 2;
    first.dtrEnabled = true;
    // txModeValue is an index into the mode list, so 3 is the fourth entry.
    first.txModeValue = 3;
    first.ignoreDcd = false;
    first.dcdTimeout = 2.5;
    first.ctsTimeout = 0.25;
    first.syncChar = 0x7E;
    first.escChar = 0x0D;
    // Milliseconds: 2500 is shown as 2.500 seconds.
    first.ipResponseInterval = 2500;
    first.dmpBaudRate = 19200;
    NetworkPort primary(first);
    // A UDP port, so the fourth kind option (index 3) must be checked.
    NetworkPort secondary(Network(4, false, QStringLiteral("10.1.2.3"), 5000, 5001));
    formPortSettings& form = *MakeForm(primary, secondary, false);
    form.show();

    const auto& p = form.ports[0];
    QCOMPARE(p.portNum->currentText(), QStringLiteral("Com3"));
    QCOMPARE(p.baudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(p.dataBits->currentText(), QStringLiteral("7"));
    QCOMPARE(p.parity->currentText(), QStringLiteral("Odd"));
    QCOMPARE(p.stopBits->currentText(), QStringLiteral("2"));
    QCOMPARE(p.dtrEnable->currentText(), QStringLiteral("Yes"));
    QCOMPARE(p.txMode->currentText(), QStringLiteral("Buffered with RTS/CTS HS"));
    // kinds holds the options in the order Com, IP, OIP, UDP.
    QVERIFY(p.kinds[0]->isChecked());
    QVERIFY(p.baudRate->isEnabled());
    QVERIFY(!p.remoteHost->isEnabled());
    QVERIFY(!p.remotePort->isEnabled());

    const auto& s = form.ports[1];
    QVERIFY(s.kinds[3]->isChecked());
    QCOMPARE(s.portNum->currentText(), QStringLiteral("Com4"));
    QCOMPARE(s.remoteHost->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(s.remotePort->text(), QStringLiteral("5000"));
    QCOMPARE(s.localPort->text(), QStringLiteral("5001"));
    // Checked through Enabled() because the secondary frame is disabled while the primary tab is
    // shown.
    QVERIFY(!Enabled(s.baudRate));
    QVERIFY(Enabled(s.remoteHost) && Enabled(s.remotePort) && Enabled(s.localPort));

    QVERIFY(!form.checkIgnoreDCD->isChecked());
    // Time-outs show two decimals, the interval three, and the characters two upper-case hex
    // digits.
    QCOMPARE(form.textDcdTimeout->text(), QStringLiteral("2.50"));
    QCOMPARE(form.textCtsTimeout->text(), QStringLiteral("0.25"));
    QCOMPARE(form.textSyncChar->text(), QStringLiteral("7E"));
    QCOMPARE(form.textEscChar->text(), QStringLiteral("0D"));
    QCOMPARE(form.textIpResponseInterval->text(), QStringLiteral("2.500"));
    QCOMPARE(form.comboDmpBaudrate->currentText(), QStringLiteral("19200"));

    // Closed and opened again after the port objects changed: the window shows them, not what it had.
    form.tabPortSettings->setCurrentIndex(1);
    // An edit never confirmed with OK: after reopening, data bits must be back at 7, taken from
    // the port object.
    p.dataBits->setCurrentIndex(0);
    form.close();
    // Closing runs the callback once.
    QCOMPARE(m_closings, 1);
    PortSettings changed = primary.port.ConfiguredSettings();
    changed.commPortNumber = 9;
    changed.useTcpIpPort = true;
    changed.tcp = {QStringLiteral("192.168.7.7"), 2101, 2102};
    primary.port.ApplyConfiguredSettings(changed);
    form.show();
    // Reopening also returns to the first tab.
    QCOMPARE(form.tabPortSettings->currentIndex(), 0);
    QCOMPARE(p.portNum->currentText(), QStringLiteral("Com9"));
    QCOMPARE(p.dataBits->currentText(), QStringLiteral("7"));
    QVERIFY(p.kinds[1]->isChecked());
    QCOMPARE(p.remoteHost->text(), QStringLiteral("192.168.7.7"));
    QCOMPARE(p.remotePort->text(), QStringLiteral("2101"));
    QVERIFY(!p.baudRate->isEnabled());

    // UpdateChanges reads them again while open.
    changed.tcp.remotePort = 2200;
    primary.port.ApplyConfiguredSettings(changed);
    form.UpdateChanges();
    QCOMPARE(p.remotePort->text(), QStringLiteral("2200"));
}

void tst_formPortSettings::oipShowsFixedPortAndBackToIpGivesEarlierPorts()
{
    NetworkPort primary(Network(1, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    const auto& p = form.ports[0];
    // Typed but not stored before the kind changes, to show that going back to IP restores what
    // was in the field rather than the stored 4000.
    TypeInto(p.remotePort, QStringLiteral("4100"));

    p.kinds[2]->click(); // OIP Port
    // OIP shows 6666 in a disabled field; only the host can be edited, and the mode list is
    // disabled.
    QCOMPARE(p.remotePort->text(), QStringLiteral("6666"));
    QVERIFY(!p.remotePort->isEnabled());
    QVERIFY(!p.localPort->isEnabled());
    QVERIFY(p.remoteHost->isEnabled());
    QVERIFY(!p.txMode->isEnabled());

    p.kinds[1]->click(); // IP Port
    // The 4100 typed before the switch comes back, and the local port keeps 4001.
    QCOMPARE(p.remotePort->text(), QStringLiteral("4100"));
    QCOMPARE(p.localPort->text(), QStringLiteral("4001"));
    QVERIFY(p.remotePort->isEnabled() && p.localPort->isEnabled());

    // The Com kind enables the Com list and the mode, and disables the network fields.
    p.kinds[0]->click(); // Com Port
    QVERIFY(p.txMode->isEnabled() && p.portNum->isEnabled());
    QVERIFY(!p.remoteHost->isEnabled() && !p.remotePort->isEnabled());
}

void tst_formPortSettings::ignoreDcd_enablesTheTimeoutWhenUnchecked()
{
    NetworkPort primary(Serial(1)); // Ignore DCD on
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    form.tabPortSettings->setCurrentIndex(2);
    // The time-out is disabled while Ignore DCD is checked; each click flips both.
    QVERIFY(!form.textDcdTimeout->isEnabled());
    form.checkIgnoreDCD->click();
    QVERIFY(form.textDcdTimeout->isEnabled());
    form.checkIgnoreDCD->click();
    QVERIFY(!form.textDcdTimeout->isEnabled());

    // Each tab's frame is enabled only on its tab; Swap is gone on the advanced tab.
    QVERIFY(form.frameAdvancedSettings->isEnabled());
    QVERIFY(!form.ports[0].frame->isEnabled() && !form.ports[1].frame->isEnabled());
    // Hidden and disabled, so neither the mouse nor its Alt letter reaches it on this tab.
    QVERIFY(form.buttonSwap->isHidden() && !form.buttonSwap->isEnabled());
    form.tabPortSettings->setCurrentIndex(1);
    QVERIFY(form.ports[1].frame->isEnabled() && !form.ports[0].frame->isEnabled());
    QVERIFY(!form.frameAdvancedSettings->isEnabled());
    QVERIFY(form.buttonSwap->isVisible() && form.buttonSwap->isEnabled());
}

// Swap exchanges every primary and secondary control value, including the kind, and works out
// again which fields are enabled on each tab.
void tst_formPortSettings::swap_exchangesTheTabsInTheControls()
{
    PortSettings serial = Serial(5);
    serial.baudRate = 2400;
    serial.txModeValue = 4;
    NetworkPort primary(serial);
    NetworkPort secondary(Network(6, true, QStringLiteral("10.0.0.9"), 3000, 3001));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    const auto& p = form.ports[0];
    const auto& s = form.ports[1];
    form.buttonSwap->click();

    // The primary now shows the TCP port and the secondary the serial one.
    QVERIFY(p.kinds[1]->isChecked() && s.kinds[0]->isChecked());
    QCOMPARE(p.portNum->currentText(), QStringLiteral("Com6"));
    QCOMPARE(s.portNum->currentText(), QStringLiteral("Com5"));
    QCOMPARE(s.baudRate->currentText(), QStringLiteral("2400"));
    QCOMPARE(s.txMode->currentIndex(), 4);
    QCOMPARE(p.remoteHost->text(), QStringLiteral("10.0.0.9"));
    QCOMPARE(p.remotePort->text(), QStringLiteral("3000"));
    QVERIFY(p.remotePort->isEnabled() && !p.baudRate->isEnabled());
    // Enabled() is used because the secondary frame is disabled while the first tab is shown.
    QVERIFY(Enabled(s.baudRate) && !Enabled(s.remotePort));
    // Nothing is written until OK.
    QCOMPARE(primary.port.ConfiguredSettings(), serial);
}

// Both ports are TCP, yet equal Com numbers are still refused.
void tst_formPortSettings::ok_equalComNumbersRefusedAndWindowStaysOpen()
{
    NetworkPort primary(Network(3, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Network(7, true, QStringLiteral("127.0.0.1"), 4002, 4003));
    const PortSettings before = primary.port.ConfiguredSettings();
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    form.tabPortSettings->setCurrentIndex(1);
    // Index 2 is Com3, the primary's number; the kind goes back to IP afterwards and keeps that
    // number.
    form.ports[1].kinds[0]->click(); // the Com list is enabled only for the Com kind
    form.ports[1].portNum->setCurrentIndex(2);
    form.ports[1].kinds[1]->click();
    // A primary edit that must not be stored, because the refusal writes nothing.
    form.ports[0].remoteHost->setText(QStringLiteral("10.9.9.9"));

    // Exactly one exclamation prompt; the window stays loaded and open, and the closing callback
    // does not run.
    form.buttonOK->click();
    QCOMPARE(m_prompter.prompts.size(), 1);
    QCOMPARE(m_prompter.prompts[0].title, QStringLiteral("Port Number Error"));
    QCOMPARE(m_prompter.prompts[0].text,
             QStringLiteral("Primary and Secondary Com Ports must be different!"));
    QCOMPARE(m_prompter.prompts[0].icon, Prompter::Icon::Exclamation);
    QVERIFY(form.IsLoaded() && form.isVisible());
    QCOMPARE(m_closings, 0);
    QCOMPARE(primary.port.ConfiguredSettings(), before);
}

// Through the hooks, Com1 maps to ttyA. Giving the secondary the same path must be refused even
// though the Com numbers differ.
void tst_formPortSettings::ok_oneDeviceForBothComPortsRefusedAndWindowStaysOpen()
{
    DeviceFiles devices;
    QVERIFY(devices.Create());
    const QString& ttyA = devices.ttyA;
    const QStringList& stored = devices.stored;
    const SerialPathHooks hooks = devices.Hooks();
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.SetSerialPathHooks(hooks);
    form.show();
    // A change that must not be applied when OK is refused.
    form.ports[0].baudRate->setCurrentText(QStringLiteral("1200"));
    form.tabPortSettings->setCurrentIndex(1);
    form.ports[1].devicePath->setEditText(ttyA);

    form.buttonOK->click();
    QCOMPARE(m_prompter.prompts.size(), 1);
    QCOMPARE(m_prompter.prompts[0].title, QStringLiteral("Port Number Error"));
    QCOMPARE(m_prompter.prompts[0].text,
             QStringLiteral("Primary and Secondary Com Ports must use different devices!"));
    QCOMPARE(m_prompter.prompts[0].icon, Prompter::Icon::Exclamation);
    QVERIFY(form.IsLoaded() && form.isVisible());
    // No path is stored, and the primary keeps its serial defaults, baud rate included.
    QVERIFY(stored.isEmpty());
    QCOMPARE(primary.port.ConfiguredSettings(), Serial(1));
}

// Changes every field on both port tabs and the advanced values, presses OK from the secondary
// tab, and reads back what each port object now holds.
void tst_formPortSettings::ok_writesBothPortsAndCloses()
{
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Network(2, false, QStringLiteral("127.0.0.1"), 4000, 4001));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    const auto& p = form.ports[0];
    // Index 4 is Com5.
    p.portNum->setCurrentIndex(4);
    p.baudRate->setCurrentText(QStringLiteral("38400"));
    p.parity->setCurrentText(QStringLiteral("Even"));
    p.dataBits->setCurrentText(QStringLiteral("7"));
    p.stopBits->setCurrentText(QStringLiteral("2"));
    p.dtrEnable->setCurrentText(QStringLiteral("Yes"));
    // Index 6 is the last mode; with the Com kind selected, it does not make the port an OIP port.
    p.txMode->setCurrentIndex(6);
    const auto& s = form.ports[1];
    form.tabPortSettings->setCurrentIndex(1);
    s.kinds[1]->click(); // UDP becomes TCP
    s.remoteHost->setText(QStringLiteral("10.20.30.40"));
    TypeInto(s.remotePort, QStringLiteral("2101"));
    TypeInto(s.localPort, QStringLiteral("2102"));
    // The advanced values go to both ports, whatever tab is shown at OK.
    form.tabPortSettings->setCurrentIndex(2);
    // Clears Ignore DCD, which the serial defaults set.
    form.checkIgnoreDCD->click();
    TypeInto(form.textDcdTimeout, QStringLiteral("3.5"));
    TypeInto(form.textCtsTimeout, QStringLiteral("0.75"));
    TypeInto(form.textSyncChar, QStringLiteral("a5"));
    TypeInto(form.textEscChar, QStringLiteral("5A"));
    TypeInto(form.textIpResponseInterval, QStringLiteral("0.5")); // below its minimum: 1 s
    form.comboDmpBaudrate->setCurrentText(QStringLiteral("4800"));
    form.tabPortSettings->setCurrentIndex(1);

    form.buttonOK->click();
    QVERIFY(m_prompter.prompts.isEmpty());
    QVERIFY(!form.IsLoaded());
    QCOMPARE(m_closings, 1);

    const PortSettings& one = primary.port.ConfiguredSettings();
    QCOMPARE(one.commPortNumber, qint16(5));
    QCOMPARE(one.baudRate, 38400);
    // Even is stored as "e".
    QCOMPARE(one.parityStr, QStringLiteral("e"));
    QCOMPARE(one.dataBits, qint16(7));
    QCOMPARE(one.stopBits, qint16(2));
    QVERIFY(one.dtrEnabled);
    QCOMPARE(one.txModeValue, 6);
    QVERIFY(!one.useTcpIpPort && !one.useOipPort && !one.useUdpIpPort);
    const PortSettings& two = secondary.port.ConfiguredSettings();
    QCOMPARE(two.commPortNumber, qint16(2));
    QVERIFY(two.useTcpIpPort && !two.useUdpIpPort);
    QCOMPARE(two.tcp, (NetworkEndpoint{QStringLiteral("10.20.30.40"), 2101, 2102}));
    // The UDP endpoint is written with the same values as TCP.
    QCOMPARE(two.udp, two.tcp);
    for (const PortSettings* settings : {&one, &two}) {
        QVERIFY(!settings->ignoreDcd);
        QCOMPARE(settings->dcdTimeout, 3.5);
        QCOMPARE(settings->ctsTimeout, 0.75);
        QCOMPARE(settings->syncChar, qint16(0xA5));
        QCOMPARE(settings->escChar, qint16(0x5A));
        // The 0.5 s typed was raised to the 1 s minimum and stored as 1000 ms.
        QCOMPARE(settings->ipResponseInterval, qint16(1000));
        QCOMPARE(settings->dmpBaudRate, 4800);
    }
    // Neither port was in use: both stay closed.
    QVERIFY(!primary.port.GetCommPortOpen() && !secondary.port.GetCommPortOpen());
}

// Two local servers on ports the system picks. The primary first connects to one; OK with the
// other's port must drop that connection and reach the new peer.
void tst_formPortSettings::ok_tcpPortInUseIsClosedAndReopenedOnTheNewPeer()
{
    QTcpServer first, second;
    QVERIFY(first.listen(QHostAddress::LocalHost, 0));
    QVERIFY(second.listen(QHostAddress::LocalHost, 0));
    // UnusedTcpPort gives a local port that nothing else holds at that moment.
    NetworkPort primary(Network(1, true, QStringLiteral("127.0.0.1"), first.serverPort(), UnusedTcpPort()));
    NetworkPort secondary(Serial(2));
    RecordingObserver terminal;
    // After registering, the test waits for the port's connection to reach first.
    QVERIFY(primary.port.RegisterForRawData(&terminal));
    QVERIFY(QTest::qWaitFor([&] { return first.hasPendingConnections(); }, WaitMs));
    QTcpSocket* old = first.nextPendingConnection();

    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    TypeInto(form.ports[0].remotePort, QString::number(second.serverPort()));
    form.buttonOK->click();

    // The old socket becomes unconnected once the port closes its side.
    QVERIFY(QTest::qWaitFor([&] { return old->state() == QAbstractSocket::UnconnectedState; }, WaitMs));
    QVERIFY(QTest::qWaitFor([&] { return second.hasPendingConnections(); }, WaitMs));
    QTcpSocket* fresh = second.nextPendingConnection();
    QVERIFY(primary.port.GetCommPortOpen());
    // The new remote port was written, and the port is open again.
    QCOMPARE(primary.port.ConfiguredSettings().tcp.remotePort, qint32(second.serverPort()));
    // The registered window still gets what the new peer sends.
    fresh->write("hi");
    // The bytes of "hi" are 0x68 and 0x69; the observer logs raw data as hex.
    QVERIFY(QTest::qWaitFor([&] { return terminal.log.contains(QStringLiteral("raw:68 69")); }, WaitMs));
    QVERIFY(!form.IsLoaded());
    // terminal is destroyed before primary, so it is removed from the port first.
    primary.port.DeRegisterForAll(&terminal);
}

// A kind change, a typed port and a Swap are all dropped by Cancel.
void tst_formPortSettings::cancel_writesNothing()
{
    NetworkPort primary(Network(1, false, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Serial(2));
    const PortSettings before = primary.port.ConfiguredSettings();
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    form.ports[0].kinds[1]->click();
    TypeInto(form.ports[0].remotePort, QStringLiteral("999"));
    form.buttonSwap->click();

    form.buttonCancel->click();
    QVERIFY(!form.IsLoaded());
    // Cancel also closes through the callback, once.
    QCOMPARE(m_closings, 1);
    QCOMPARE(primary.port.ConfiguredSettings(), before);
    // The secondary keeps its serial defaults despite the swap.
    QCOMPARE(secondary.port.ConfiguredSettings(), Serial(2));
}

void tst_formPortSettings::entries_holdTheirRanges_data()
{
    // Columns: the field's object name, the keys typed, and the text expected once the field is
    // left. Example: 70000 has five digits like 65535, so all are taken, and leaving the field
    // makes it 65535.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // Keys that would make no number, or more whole digits than the field's maximum has, are refused as
    // typed; what is left is made a value of the field when it is left: a number over the maximum becomes the
    // maximum, never the number less its last digit.
    QTest::newRow("port over 65535") << "textPrimaryTcpRemotePort"
                                     << "70000"
                                     << "65535";
    // The sixth key is refused, leaving 12345, which is within range.
    QTest::newRow("port six digits") << "textPrimaryTcpRemotePort"
                                     << "123456"
                                     << "12345";
    // The letter is refused, and 80 remains.
    QTest::newRow("port letters") << "textPrimaryTcpRemotePort"
                                  << "8a0"
                                  << "80";
    // An emptied field shows the value it held, here the 4001 from Network.
    QTest::newRow("port emptied") << "textPrimaryTcpLocalPort"
                                  << ""
                                  << "4001";
    // Below the minimum, 0 becomes 1.
    QTest::newRow("port zero") << "textPrimaryTcpLocalPort"
                               << "0"
                               << "1";
    // Two hex digits at most, so the third is refused.
    QTest::newRow("hex three digits") << "textSyncChar"
                                      << "1FF"
                                      << "1F";
    // Shown in upper case.
    QTest::newRow("hex lower case") << "textEscChar"
                                    << "ab"
                                    << "AB";
    // G is not a hex digit, so the field keeps its earlier value.
    QTest::newRow("hex not hex") << "textSyncChar"
                                 << "G"
                                 << "BA";
    // When emptied, the field also keeps its earlier value.
    QTest::newRow("hex emptied") << "textEscChar"
                                 << ""
                                 << "DA";
    // 700 is over 600, so it becomes 600.00, shown with two decimals.
    QTest::newRow("time-out over 600") << "textCtsTimeout"
                                       << "700"
                                       << "600.00";
    QTest::newRow("time-out over 600 with decimals") << "textCtsTimeout"
                                                     << "600.01"
                                                     << "600.00";
    // The fourth whole digit is refused, leaving 700, which becomes 600.00.
    QTest::newRow("time-out four digits") << "textCtsTimeout"
                                          << "7000"
                                          << "600.00";
    // A third decimal is refused.
    QTest::newRow("time-out three decimals") << "textCtsTimeout"
                                             << "0.125"
                                             << "0.12";
    // Below the 0.05 minimum, the minimum is taken.
    QTest::newRow("time-out below 0.05") << "textCtsTimeout"
                                         << "0.01"
                                         << "0.05";
    // No number was typed, so the earlier value stays.
    QTest::newRow("time-out letters") << "textCtsTimeout"
                                      << "x"
                                      << "1.00";
    QTest::newRow("response over 32.767") << "textIpResponseInterval"
                                          << "40"
                                          << "32.767";
    // The third whole digit is refused because 32.767 has only two, leaving 60, which is over the
    // maximum.
    QTest::newRow("response three digits") << "textIpResponseInterval"
                                           << "600"
                                           << "32.767";
    // Below 1 s, the minimum is taken.
    QTest::newRow("response below 1") << "textIpResponseInterval"
                                      << "0.5"
                                      << "1.000";
    QTest::newRow("response emptied") << "textIpResponseInterval"
                                      << ""
                                      << "1.000";
}

// Types into one field, checks what it shows once left, then presses OK and checks that the stored
// value formats back to the same text.
void tst_formPortSettings::entries_holdTheirRanges()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    NetworkPort primary(Network(1, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    // The primary port fields are on the first tab and the others on the advanced tab; that tab is
    // shown so the field is enabled.
    form.tabPortSettings->setCurrentIndex(field.startsWith(QStringLiteral("textPrimary")) ? 0 : 2);
    auto* entry = Find<QAbstractSpinBox>(form, field);
    QVERIFY(entry);
    TypeInto(entry, typed);
    QCOMPARE(entry->text(), shown);

    // What is shown is what OK stores.
    form.buttonOK->click();
    const PortSettings& stored = primary.port.ConfiguredSettings();
    // Each stored value in its field's own format: hex in upper case, time-outs with two decimals,
    // and the interval converted from milliseconds with three.
    const QMap<QString, QString> storedText = {
        {QStringLiteral("textPrimaryTcpRemotePort"), QString::number(stored.tcp.remotePort)},
        {QStringLiteral("textPrimaryTcpLocalPort"), QString::number(stored.tcp.localPort)},
        {QStringLiteral("textSyncChar"), QString::number(stored.syncChar, 16).toUpper()},
        {QStringLiteral("textEscChar"), QString::number(stored.escChar, 16).toUpper()},
        {QStringLiteral("textCtsTimeout"), QString::number(stored.ctsTimeout, 'f', 2)},
        {QStringLiteral("textIpResponseInterval"),
         QString::number(stored.ipResponseInterval / 1000.0, 'f', 3)}};
    QCOMPARE(storedText.value(field), shown);
}

// Typing 700 while the field keeps focus shows 700 unchanged; OK must still store the maximum,
// 600.
void tst_formPortSettings::entries_overMaximumKeptUntilOkOrEnterHoldsIt()
{
    NetworkPort primary(Network(1, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    // The field still has the focus when OK is pressed: the number is shown as typed until then.
    form.tabPortSettings->setCurrentIndex(2);
    form.textCtsTimeout->setFocus();
    form.textCtsTimeout->selectAll();
    QTest::keyClicks(form.textCtsTimeout, QStringLiteral("700"));
    QCOMPARE(form.textCtsTimeout->text(), QStringLiteral("700"));
    form.buttonOK->click();
    QVERIFY(!form.IsLoaded());
    QCOMPARE(primary.port.ConfiguredSettings().ctsTimeout, 600.0);

    // Reopened: Return in the port field fixes 70000 up to 65535 and, as OK is the default button,
    // closes the window with that value stored.
    form.show();
    form.ports[0].remotePort->setFocus();
    form.ports[0].remotePort->selectAll();
    QTest::keyClicks(form.ports[0].remotePort, QStringLiteral("70000"));
    QCOMPARE(form.ports[0].remotePort->text(), QStringLiteral("70000"));
    QTest::keyClick(form.ports[0].remotePort, Qt::Key_Return);
    QVERIFY(!form.IsLoaded());
    QCOMPARE(primary.port.ConfiguredSettings().tcp.remotePort, qint32(65535));
}

void tst_formPortSettings::droppedText_isTakenAsTyped()
{
    NetworkPort primary(Network(1, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    const auto& p = form.ports[0];
    // The drops go into the line edits inside the spin boxes, found as their children.
    auto* remote = p.remotePort->findChild<QLineEdit*>();
    auto* local = p.localPort->findChild<QLineEdit*>();
    QVERIFY(remote && local);
    // The host and port fields take drops; what is no number of the field does not stay.
    for (QLineEdit* field : {p.remoteHost, remote, local})
        QVERIFY(field->acceptDrops());
    ControlDragDrop::DropText(remote, QStringLiteral("2101"));
    // Text that is not a port number is not kept, so the local port stays 4001.
    ControlDragDrop::DropText(local, QStringLiteral("host"));
    ControlDragDrop::DropText(p.remoteHost, QStringLiteral("10.0.0.1"));
    form.buttonOK->click();
    QCOMPARE(primary.port.ConfiguredSettings().tcp,
             (NetworkEndpoint{QStringLiteral("10.0.0.1"), 2101, 4001}));
    QCOMPARE(local->text(), QStringLiteral("4001"));
}

// Only the position is saved, in twips, and only once the form has been restored or opened.
void tst_formPortSettings::position_savedOnlyWithTheSaveFlag()
{
    const QString ini = m_dir.filePath(QStringLiteral("position.ini"));
    // Removed first, so the next check starts with no file at all.
    QFile::remove(ini);
    const QString section = QStringLiteral("Port Settings Window");
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);

    // Never restored nor opened: closing the program writes nothing for it.
    form.Save(ini, section);
    QVERIFY(!QFile::exists(ini));

    // Left and Top are in twips; Restore moves the form to their pixel values.
    WriteIniValue(ini, section, QStringLiteral("Left"), 1500.0f);
    WriteIniValue(ini, section, QStringLiteral("Top"), 3000.0f);
    form.Restore(ini, section);
    QCOMPARE(form.pos(), QPoint(TwipsToPixels(1500, &form), TwipsToPixels(3000, &form)));

    form.move(40, 60);
    form.Save(ini, section);
    // Save writes the new position back in twips.
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Left"), 0).toDouble(), PixelsToTwips(40, &form));
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Top"), 0).toDouble(), PixelsToTwips(60, &form));
    // Its size is its controls': only the position is kept.
    QCOMPARE(ReadIniValue(ini, section, QStringLiteral("Width"), -1), QStringLiteral("-1"));
}

// Checks that the editable device-path list appears only with hooks and follows the Com number.
// Typed paths stay with their number, and OK stores only changed paths of Com-kind ports.
void tst_formPortSettings::devicePath_followsTheComNumberAndIsStoredOnOk()
{
    DeviceFiles devices;
    QVERIFY(devices.Create());
    const QString& ttyA = devices.ttyA;
    const QString& ttyB = devices.ttyB;
    const QStringList& stored = devices.stored;
    const SerialPathHooks hooks = devices.Hooks();

    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    auto* box = Find<QComboBox>(form, QStringLiteral("comboPrimaryDevicePath"));
    QVERIFY(box);
    QVERIFY(box->isHidden()); // no hooks, no path
    form.SetSerialPathHooks(hooks);
    QVERIFY(box->isVisible() && box->isEditable());
    // The list holds the devices present; the current text is what pathFor gives for the Com
    // number: ttyA for Com1 and ttyB for Com2.
    QCOMPARE(Items(box), (QStringList{ttyA, ttyB}));
    QCOMPARE(box->currentText(), ttyA);
    QCOMPARE(form.ports[1].devicePath->currentText(), ttyB);

    // Com3 has no path yet; typed there, it stays with Com3 when the list goes elsewhere and back.
    form.ports[0].portNum->setCurrentIndex(2);
    QCOMPARE(box->currentText(), QString());
    box->setEditText(ttyB);
    // Going back to Com1 shows its own path; Com3 then shows the typed one again.
    form.ports[0].portNum->setCurrentIndex(0);
    QCOMPARE(box->currentText(), ttyA);
    form.ports[0].portNum->setCurrentIndex(2);
    QCOMPARE(box->currentText(), ttyB);
    // A serial line that is not the Com kind needs no path.
    form.tabPortSettings->setCurrentIndex(1);
    form.ports[1].kinds[1]->click();
    QVERIFY(!form.ports[1].devicePath->isEnabled());
    QVERIFY(form.ports[1].remotePort->isEnabled());
    // Clearing the secondary path is not refused because that port is not the Com kind.
    form.ports[1].devicePath->setEditText(QString());

    form.buttonOK->click();
    QVERIFY(m_prompter.prompts.isEmpty());
    // Only Com3's new path is stored; Com3 using ttyB does not clash with Com2, which is now an IP
    // port.
    QCOMPARE(stored, (QStringList{QStringLiteral("Com3=%1").arg(ttyB)}));
    QCOMPARE(primary.port.GetCommPortNumber(), qint16(3));
}

// A path hook that knows no path for any Com number, and no list of present devices. The secondary
// is TCP, so only the primary needs a path.
void tst_formPortSettings::devicePath_emptyRefusedMissingAsked()
{
    QStringList stored;
    SerialPathHooks hooks;
    hooks.pathFor = [](int) { return QString(); };
    hooks.storePath = [&stored](int com, const QString& path) {
        stored << QStringLiteral("Com%1=%2").arg(com).arg(path);
    };
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Network(2, true, QStringLiteral("127.0.0.1"), 4000, 4001));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.SetSerialPathHooks(hooks);
    form.show();
    form.tabPortSettings->setCurrentIndex(2);

    // OK from the advanced tab with an empty path gives one exclamation naming the port and Com
    // number, and brings the first tab to front.
    form.buttonOK->click();
    QCOMPARE(m_prompter.prompts.size(), 1);
    QCOMPARE(m_prompter.prompts[0].icon, Prompter::Icon::Exclamation);
    QVERIFY2(m_prompter.prompts[0].text.contains(QStringLiteral("Primary Com Port (Com1)")),
             qPrintable(m_prompter.prompts[0].text));
    QVERIFY(form.IsLoaded());
    QCOMPARE(form.tabPortSettings->currentIndex(), 0);
    QVERIFY(stored.isEmpty());

    const QString missing = m_dir.filePath(QStringLiteral("ttyUSB7"));
    form.ports[0].devicePath->setEditText(missing);
    m_prompter.Clear();
    // A path that does not exist is asked about with Yes and No; answering No keeps the window
    // open and writes nothing.
    m_prompter.answers.enqueue(Prompter::Answer::No);
    form.buttonOK->click();
    QCOMPARE(m_prompter.MessageTexts(),
             QStringList{missing + QStringLiteral(" does not exist. Use it anyway?")});
    QCOMPARE(m_prompter.prompts[0].buttons, Prompter::Buttons::YesNo);
    QVERIFY(form.IsLoaded());
    QVERIFY(stored.isEmpty());
    QCOMPARE(primary.port.GetCommPortNumber(), qint16(1));

    m_prompter.answers.enqueue(Prompter::Answer::Yes);
    // Com6 has no path of its own, so the path is set again after the Com number changes; Yes then
    // stores it and applies Com6.
    form.ports[0].portNum->setCurrentIndex(5);
    form.ports[0].devicePath->setEditText(missing);
    form.buttonOK->click();
    QVERIFY(!form.IsLoaded());
    QCOMPARE(stored, QStringList{QStringLiteral("Com6=%1").arg(missing)});
    QCOMPARE(primary.port.GetCommPortNumber(), qint16(6));
}

// Paths that were already there when the window opened are not checked on disk; only a path the
// user changed is.
void tst_formPortSettings::devicePath_onlyAPathChangedIsAskedAbout()
{
    // No Com number's path exists here, as /dev/ttyS1 need not on a laptop.
    const QString unplugged = m_dir.filePath(QStringLiteral("ttyUSB3")); // listed, then pulled out
    QStringList stored;
    SerialPathHooks hooks;
    // Paths in the temporary folder, named from the Com number less one; none of them is created.
    hooks.pathFor = [this](int com) { return m_dir.filePath(QStringLiteral("ttyS%1").arg(com - 1)); };
    hooks.storePath = [&stored](int com, const QString& path) {
        stored << QStringLiteral("Com%1=%2").arg(com).arg(path);
    };
    hooks.devicesPresent = [&unplugged] { return QStringList{unplugged}; };
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.SetSerialPathHooks(hooks);
    form.show();

    // Another Com number and baud rate, no path touched: nothing to ask.
    form.ports[0].portNum->setCurrentIndex(2);
    form.ports[0].baudRate->setCurrentText(QStringLiteral("1200"));
    // Com3's path from the hook is shown but not changed, so its absence on disk is not asked
    // about.
    form.buttonOK->click();
    QCOMPARE(m_prompter.MessageTexts(), QStringList());
    QVERIFY(!form.IsLoaded());
    QCOMPARE(primary.port.GetCommPortNumber(), qint16(3));
    QCOMPARE(primary.port.GetBaudRate(), 1200);

    // A path chosen from the list is asked about, and only that one.
    form.show();
    // Choosing the only listed device counts as a change, so it is asked about once.
    form.ports[0].devicePath->setCurrentIndex(0);
    m_prompter.answers.enqueue(Prompter::Answer::Yes);
    form.buttonOK->click();
    QCOMPARE(m_prompter.MessageTexts(),
             QStringList{unplugged + QStringLiteral(" does not exist. Use it anyway?")});
    QVERIFY(!form.IsLoaded());
    QCOMPARE(stored, QStringList{QStringLiteral("Com3=%1").arg(unplugged)});
}

// Checks, in an MDI main window with a menu bar, that each Alt letter of the form reaches its
// control before the menu, which controls Tab visits, and that a letter the form lacks opens the
// menu.
void tst_formPortSettings::keyboard_altLettersOfEachTabBeatTheMenu()
{
    NetworkPort primary(Serial(1));
    PortSettings tcp = Network(2, true, QStringLiteral("127.0.0.1"), 4000, 4001);
    // Ignore DCD off on both ports keeps the DCD time-out enabled, so Alt+D can reach it.
    tcp.ignoreDcd = false;
    NetworkPort secondary(tcp);
    // The primary's settings are replaced before the form is made.
    primary.port.ApplyConfiguredSettings([&] {
        PortSettings settings = Serial(1);
        settings.ignoreDcd = false;
        return settings;
    }());
    // In the main window the menu bar shares the window's Alt letters, "&Tools" among them.
    QMainWindow main;
    auto* tools = main.menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(QStringLiteral("Port &Settings..."));
    auto* windows = main.menuBar()->addMenu(QStringLiteral("&Window"));
    windows->addAction(QStringLiteral("&Cascade"));
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    // The main window's area owns the form here.
    formPortSettings& form = *MakeForm(primary, secondary);
    // Without the release, m_form would also delete a widget that main's area deletes.
    m_form.release();
    QMdiSubWindow* frame = area->addSubWindow(&form);
    main.resize(900, 700);
    main.show();
    frame->show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    area->setActiveSubWindow(frame);
    // Focus starts inside the form, so the Alt keys go to its subwindow first.
    form.ports[0].portNum->setFocus();

    struct Step
    {
        char letter;
        QString focus; // the control that then has the focus, or the tab selected ("tab N")
    };
    // A letter shared by several captions moves the focus to each in turn without acting.
    const QList<Step> steps = {
        {'m', QStringLiteral("comboPrimaryPortNum")},
        {'b', QStringLiteral("comboPrimaryBaudRate")},
        {'t',
         QStringLiteral("comboPrimaryDataBits")}, // the ports are disabled for the Com kind; not the menu
        {'y', QStringLiteral("comboPrimaryParity")},
        {'i', QStringLiteral("comboPrimaryStopBits")},
        {'d', QStringLiteral("comboPrimaryTxMode")},
        {'l', QStringLiteral("optionPrimaryUseComPort")}, // "Port Se&lect:" and "DTR Enab&le:" take turns
        {'l', QStringLiteral("comboPrimaryDtrEnable")},
        {'l', QStringLiteral("optionPrimaryUseComPort")},
        {'s', QStringLiteral("tab 1")},
        {'d', QStringLiteral("textSecondaryTcpRemoteHost")},
        {'t', QStringLiteral("textSecondaryTcpRemotePort")}, // remote and local port take turns
        {'t', QStringLiteral("textSecondaryTcpLocalPort")},
        {'a', QStringLiteral("tab 2")},
        {'y', QStringLiteral("textSyncChar")},
        {'x', QStringLiteral("textEscChar")},
        {'d', QStringLiteral("textDcdTimeout")},
        {'c', QStringLiteral("textCtsTimeout")}, // "&CTS" and "&Cancel" take turns, and Cancel is not pressed
        {'c', QStringLiteral("buttonCancel")},
        {'t', QStringLiteral("textIpResponseInterval")},
        {'m', QStringLiteral("comboDmpBaudrate")},
        {'p', QStringLiteral("tab 0")},
    };
    for (const Step& step : steps) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        // Qt's letter key codes run upward in order from Key_A, so the offset from 'a' picks the
        // key.
        QTest::keyClick(target, Qt::Key(Qt::Key_A + (step.letter - 'a')), Qt::AltModifier);
        const QString where =
            QStringLiteral("Alt+%1 -> %2").arg(QChar::fromLatin1(step.letter)).arg(step.focus);
        // The Tools menu, whose letter T the form also uses, must never open.
        QVERIFY2(!tools->isVisible(), qPrintable(where));
        if (step.focus.startsWith(QStringLiteral("tab "))) {
            QVERIFY2(form.tabPortSettings->currentIndex() == step.focus.mid(4).toInt(), qPrintable(where));
            continue;
        }
        QWidget* focused = QApplication::focusWidget();
        auto* expected = Find<QWidget>(form, step.focus);
        // Focus may land on a child, such as the line edit inside a spin box, so an ancestor match
        // counts.
        QVERIFY2(expected && focused && (focused == expected || expected->isAncestorOf(focused)),
                 qPrintable(where));
        // The letter is never typed into the field.
        if (auto* entry = qobject_cast<QLineEdit*>(focused))
            QVERIFY2(!entry->text().contains(QChar::fromLatin1(step.letter), Qt::CaseInsensitive),
                     qPrintable(where));
    }
    QVERIFY(form.IsLoaded());

    // Tab goes down the tab's controls, then to the buttons; disabled and hidden ones are passed over.
    form.tabPortSettings->setCurrentIndex(1);
    form.ports[1].kinds[1]->setFocus();
    QStringList visited;
    // Eight Tab presses from the secondary IP option; focus on an unnamed inner widget is traced
    // up to its named parent.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        while (focused && focused->objectName().isEmpty())
            focused = focused->parentWidget();
        visited << (focused ? focused->objectName() : QString());
    }
    // The Com list, baud rate and other fields disabled for IP are passed over, and after the tab
    // bar the focus returns to the checked kind option.
    QCOMPARE(visited, (QStringList{QStringLiteral("textSecondaryTcpRemoteHost"),
                                   QStringLiteral("textSecondaryTcpRemotePort"),
                                   QStringLiteral("textSecondaryTcpLocalPort"), QStringLiteral("buttonSwap"),
                                   QStringLiteral("buttonOK"), QStringLiteral("buttonCancel"),
                                   QStringLiteral("qt_tabwidget_tabbar"),
                                   QStringLiteral("optionSecondaryTcpUseIpPort")}));

    // A letter that acts on a box toggles it; on the Swap button presses it.
    form.tabPortSettings->setCurrentIndex(2);
    form.textSyncChar->setFocus();
    const bool ignore = form.checkIgnoreDCD->isChecked();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(form.checkIgnoreDCD->isChecked(), !ignore);
    form.tabPortSettings->setCurrentIndex(0);
    form.ports[0].portNum->setFocus();
    // R belongs only to Swap, which is pressed, so the primary takes the secondary's TCP kind.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(form.ports[0].kinds[1]->isChecked());
    // A letter the window does not carry goes to the menu bar.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
    QTRY_VERIFY(windows->isVisible());
    // Closes the opened menu so it does not outlive the test.
    windows->close();
}

// Escape closes without storing; Return in an entry field accepts.
void tst_formPortSettings::keyboard_enterIsOkEscapeIsCancel()
{
    NetworkPort primary(Serial(1));
    NetworkPort secondary(Serial(2));
    formPortSettings& form = *MakeForm(primary, secondary);
    form.show();
    form.ports[0].baudRate->setFocus();
    form.ports[0].baudRate->setCurrentText(QStringLiteral("1200"));
    QTest::keyClick(form.ports[0].baudRate, Qt::Key_Escape);
    QVERIFY(!form.IsLoaded());
    // The default 9600 remains; the 1200 was dropped.
    QCOMPARE(primary.port.GetBaudRate(), 9600);

    form.show();
    form.tabPortSettings->setCurrentIndex(2);
    form.textCtsTimeout->setFocus();
    form.textCtsTimeout->selectAll();
    QTest::keyClicks(form.textCtsTimeout, QStringLiteral("4.5"));
    QTest::keyClick(form.textCtsTimeout, Qt::Key_Return);
    QVERIFY(!form.IsLoaded());
    // The advanced value is written to the secondary port too.
    QCOMPARE(secondary.port.ConfiguredSettings().ctsTimeout, 4.5);
}

QTEST_MAIN(tst_formPortSettings)
#include "tst_formportsettings.moc"
