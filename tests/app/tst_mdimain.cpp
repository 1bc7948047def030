/*
 * Tests the MDI main window. Each test builds an MDIMain from mode flags, a prompter, form
 * factories and a settings path in a temporary directory, then calls Start and usually show. It
 * drives menu actions and checks slots, status panels, prompts and the file written on close. The
 * logging forms append create, restore, open, save, close and resume events to one shared list, so
 * tests can compare call order exactly. init deletes the settings file before each test, so every
 * test starts as a first run unless it writes the file itself.
 */
#include "app/MDIMain.h"
#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "dialogs/formPortSettings.h"
#include "loader/fmORBXLoader.h"
#include "platform/DialogPrompter.h"
#include "platform/IniFile.h"
#include "platform/SerialDeviceMap.h"
#include "platform/TerminationSignals.h"
#include "support/RecordingPrompter.h"
#include "terminal/formHexText.h"
#include "widgets/ChildForm.h"
#include "widgets/TerminalTextBox.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>

namespace {

// Stand-ins for the windows of the slots: each logs what the main window asks of it.
class StubForm : public ChildForm
{
public:
    // The log is held by reference, so the list must outlive the form; here it is the fixture's
    // member. The text box gives the Edit-menu test a focusable control inside a child frame.
    StubForm(QString name, QStringList& log) : m_name(std::move(name)), m_log(log)
    {
        setWindowTitle(m_name);
        box = new TerminalTextBox(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(box);
    }
    // Logs the section name, then lets the base class read the placement, so restored geometry
    // still comes from the file.
    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override
    {
        m_log << QStringLiteral("restore %1: %2").arg(m_name, sectionName);
        ChildForm::RestoreFormParameters(fileName, sectionName);
    }
    // The base call writes the section, so the checks on the written file see it as for a real
    // form.
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override
    {
        m_log << QStringLiteral("save %1: %2").arg(m_name, sectionName);
        ChildForm::SaveFormParameters(fileName, sectionName);
    }
    TerminalTextBox* box = nullptr;
    // Closed while its opening waits, as File > Exit or SIGTERM may do while a message box is up.
    bool closeWhileOpening = false;
    // Default-constructed QSize is invalid, so sizeHint falls back to the base class unless a test
    // sets this.
    QSize hint;

    QSize sizeHint() const override { return hint.isValid() ? hint : ChildForm::sizeHint(); }

protected:
    // Logs first, so a close made here still leaves "open" before "close" in the log.
    void OnOpen() override
    {
        m_log << QStringLiteral("open %1").arg(m_name);
        if (closeWhileOpening)
            SubWindow()->close();
    }
    void OnClose() override { m_log << QStringLiteral("close %1").arg(m_name); }

    QString m_name;
    QStringList& m_log;
};

// Keeps the index it is given and shows it in the title with two spaces after the colon, which the
// menu test compares exactly.
class StubDataTest : public DataTestForm
{
public:
    explicit StubDataTest(QStringList& log) : m_log(log) {}
    void SetTestIndex(int index) override
    {
        m_index = index;
        setWindowTitle(QStringLiteral("Data Test:  Index = %1").arg(index));
    }
    // m_index stays -1 until SetTestIndex runs, so a resume logged with -1 would show that no
    // index was ever assigned.
    void ResumeTest() override { m_log << QStringLiteral("resume data test %1").arg(m_index); }
    bool closeWhileOpening = false;
    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override
    {
        m_log << QStringLiteral("restore data test: %1").arg(sectionName);
        ChildForm::RestoreFormParameters(fileName, sectionName);
    }
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override
    {
        m_log << QStringLiteral("save data test: %1").arg(sectionName);
        ChildForm::SaveFormParameters(fileName, sectionName);
    }

protected:
    // Logs nothing on open, so data-test log entries come only from restore, save and resume.
    void OnOpen() override
    {
        if (closeWhileOpening)
            SubWindow()->close();
    }

private:
    QStringList& m_log;
    int m_index = -1;
};

// Every lambda captures the log by reference. Each terminal number gets a fresh form named
// "terminal N", so logged names show which slot was asked.
FormFactories StubFactories(QStringList& log)
{
    FormFactories factories;
    factories.terminal = [&log](int number) {
        log << QStringLiteral("create terminal %1").arg(number);
        return new StubForm(QStringLiteral("terminal %1").arg(number), log);
    };
    // The close callback is dropped, so closing this form refreshes no status panel.
    factories.portSettings = [&log](std::function<void()>) {
        return new StubForm(QStringLiteral("port settings"), log);
    };
    factories.pingTest = [&log] { return new StubForm(QStringLiteral("ping test"), log); };
    factories.loader = [&log] { return new StubForm(QStringLiteral("loader"), log); };
    factories.dataTest = [&log] { return new StubDataTest(log); };
    return factories;
}

// The real terminals, on the main window's port objects, as the program makes them.
FormFactories TerminalFactories(MDIMain*& main)
{
    FormFactories factories;
    // Dereferences main when the factory runs, so callers assign the pointer after constructing
    // MDIMain and before Start.
    factories.terminal = [&main](int windowNumber) -> ChildForm* {
        return new formHexText(windowNumber, main->Primary(), main->Secondary(), main->Flags());
    };
    return factories;
}

// Returns an empty array when the file cannot be opened, so the contains checks then fail instead
// of crashing.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// findChild searches recursively by object name and returns null when nothing matches. Callers
// dereference the result directly, so a renamed action crashes the test.
QAction* Action(QWidget& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

// Hidden frames of unloaded slots stay in subWindowList, so only visible ones are counted.
int VisibleChildren(MDIMain& main)
{
    int count = 0;
    for (QMdiSubWindow* window : main.MdiArea()->subWindowList())
        count += window->isVisible() ? 1 : 0;
    return count;
}

} // namespace

class TestMDIMain : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void menus_captionsShortcutsAndDisabledEmptySlots();
    void startAndClose_walkRestoreAndSaveOrder();
    void start_showsOnlyTheLoader();
    void loader_shownAtStartAndFromToolsMenu();
    void close_writesDataTestSectionsOfUnopenedWindows();
    void close_tellsOnceWhenSettingsCannotBeSaved();
    void placement_inTwipsRoundTrips();
    void classicFile_keepsOtherContent();
    void statusPanels();
    void portSettings_openedFromToolsAndPortPanel_closingRefreshesPanel();
    void dataTestMenu_opensFirstFreeSlotUpToEleven();
    void jumpToNextThroughputForm();
    void closedWindowStaysInSlotAndReopens();
    void editMenu_actsOnFocusedRichTextBox();
    void windowMenu_arrangesAndListsOpenWindows();
    void closeAll_closesEverythingAfterItsTimer();
    void portObjects_haveTheirSocketsAndDialog();
    void portObjects_boundToSerialLinesWithTheirDefaults();
    void firstStart_restoredTerminalsOpenAtTheirLoadSize();
    void firstStart_mainWindowHoldsItsChildrenWithinTheScreen();
    void windowClosedWhileOpening_isNeitherActivatedNorResumed();
    void terminationWhileAnOpeningWaitsInABox_closesAndSaves();

private:
    // m_dir is created once for the fixture and removed when it is destroyed; init only deletes
    // the file between tests.
    QString IniPath() const { return m_dir.filePath(QStringLiteral("OrbexToolsField.ini")); }
    QTemporaryDir m_dir;
    RecordingPrompter m_prompter;
    QStringList m_log;
};

// Runs before each test function, so no test sees the settings, log or prompts of an earlier one.
void TestMDIMain::init()
{
    QFile::remove(IniPath());
    m_log.clear();
    m_prompter.Clear();
}

void TestMDIMain::menus_captionsShortcutsAndDisabledEmptySlots()
{
    // With empty factories the slots have no forms, which is why their menu items are disabled
    // below.
    MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
    main.Start();
    QCOMPARE(main.windowTitle(), QStringLiteral("Orbex Tools Field"));
    const QList<QPair<const char*, const char*>> captions = {{"menuFile", "&File"},
                                                             {"menuFileExit", "E&xit"},
                                                             {"menuEdit", "&Edit"},
                                                             {"menuEditCut", "Cut (&X)"},
                                                             {"menuEditCopy", "Copy (&C)"},
                                                             {"menuEditPaste", "Paste (&V)"},
                                                             {"menuUtils", "&Utilities"},
                                                             {"menuPingTest", "Ping Test"},
                                                             {"menuUtilsText", "&ASCII Terminal"},
                                                             {"menuUtilsTextPrimary", "&Primary Port"},
                                                             {"menuUtilsTextSecondary", "&Secondary Port"},
                                                             {"menuUtilsHexPrimary", "&Primary Port"},
                                                             {"menuUtilsHexSecondary", "&Secondary Port"},
                                                             {"menuUtilsTextTcp", "&TCP Socket"},
                                                             {"menuUtilsTextUdp", "&UDP Socket"},
                                                             {"menuUtilsHex", "&Hex Terminal"},
                                                             {"menuUtilsHexTcp", "&TCP Socket"},
                                                             {"menuUtilsHexUdp", "&UDP Socket"},
                                                             {"menuTools", "&Tools"},
                                                             {"menuOrbexLoader", "&Orbex Loader"},
                                                             {"menuThroughputTest", "&Data Test"},
                                                             {"menuPingTest2", "&Ping Test"},
                                                             {"menuPortSettings", "Port &Settings..."},
                                                             {"menuWindow", "&Window"},
                                                             {"menuWindowArrange0", "&Cascade"},
                                                             {"menuWindowArrange1", "Tile &Horizontally"},
                                                             {"menuWindowArrange2", "&Tile Vertically"},
                                                             {"menuWindowArrange3", "Arrange &Icons"},
                                                             {"menuHelp", "&Help"},
                                                             {"menuHelpAbout", "&About"}};
    for (const auto& [name, caption] : captions) {
        QAction* action = Action(main, name);
        QVERIFY2(action, name);
        QCOMPARE(action->text(), QString::fromLatin1(caption));
    }
    // The separator is an action with its own object name, so it can be looked up like a menu
    // item.
    QVERIFY(Action(main, "menuUtilsBar1")->isSeparator());
    QCOMPARE(Action(main, "menuEditCut")->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    QCOMPARE(Action(main, "menuEditCopy")->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(Action(main, "menuEditPaste")->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));
    // Each of these items needs a factory that was not given.
    for (const char* name : {"menuPingTest", "menuPingTest2", "menuUtilsTextTcp", "menuUtilsHexUdp",
                             "menuOrbexLoader", "menuThroughputTest", "menuPortSettings"})
        QVERIFY2(!Action(main, name)->isEnabled(), name);
    QVERIFY(Action(main, "menuHelpAbout")->isEnabled());

    // Start is not called here, so the items are already enabled once MDIMain is constructed with
    // factories.
    MDIMain withWindows(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    QVERIFY(Action(withWindows, "menuPingTest")->isEnabled());
    QVERIFY(Action(withWindows, "menuThroughputTest")->isEnabled());
}

void TestMDIMain::startAndClose_walkRestoreAndSaveOrder()
{
    {
        MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
        main.Start();
        main.show();
        // Terminals are created in the order 0, 1, 2, 7, 4, 5, 6, 3. Only 0, 1, 4 and 5 are
        // restored, and the loader is restored before the ten data-test windows. Opening the
        // loader comes last.
        QStringList expected = {"create terminal 0",
                                "create terminal 1",
                                "create terminal 2",
                                "create terminal 7",
                                "create terminal 4",
                                "create terminal 5",
                                "create terminal 6",
                                "create terminal 3",
                                "restore port settings: Port Settings Window",
                                "restore ping test: Ping Test Window",
                                "restore terminal 0: Primary Text Window",
                                "restore terminal 1: Secondary Text Window",
                                "restore terminal 4: Primary Hex Window",
                                "restore terminal 5: Secondary Hex Window",
                                "restore loader: Orbex Loader Window"};
        for (int i = 0; i < 10; ++i)
            expected << QStringLiteral("restore data test: Throughput Test Window %1").arg(i);
        expected << "open loader";
        QCOMPARE(m_log, expected);
        // Only ten data-test slots exist after Start; slot 10 is filled only on demand.
        QVERIFY(!main.DataTestSlot(10));

        m_log.clear();
        main.close();
        // Saving follows the restore order, and the loader is closed only after every section is
        // saved.
        expected =
            QStringList{"save port settings: Port Settings Window", "save ping test: Ping Test Window",
                        "save terminal 0: Primary Text Window",     "save terminal 1: Secondary Text Window",
                        "save terminal 4: Primary Hex Window",      "save terminal 5: Secondary Hex Window",
                        "save loader: Orbex Loader Window"};
        for (int i = 0; i < 10; ++i)
            expected << QStringLiteral("save data test: Throughput Test Window %1").arg(i);
        expected << "close loader";
        QCOMPARE(m_log, expected);
    }
    // Read after the scope ends, so everything written on close or on destruction is included.
    const QByteArray file = ReadAll(IniPath());
    for (const char* section : {"[Main Window]", "[Primary Port Settings]", "[Secondary Port Settings]",
                                "[Orbex Loader Window]", "[Throughput Test Window 9]"})
        QVERIFY2(file.contains(section), section);
    QVERIFY(!file.contains("[Throughput Test Window 10]"));
    // Terminals without a section are never written.
    QVERIFY(!file.contains("terminal 2"));
}

void TestMDIMain::start_showsOnlyTheLoader()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    // Start builds and restores the children but shows nothing.
    QCOMPARE(VisibleChildren(main), 0); // the main window itself is not shown yet
    main.show();
    QVERIFY(main.LoaderSlot()->isVisible());
    QCOMPARE(VisibleChildren(main), 1);
    QVERIFY(!main.PingTestSlot()->IsLoaded());
    // A restored window's save flag is set, while the never-restored terminal 2 has no flag and is
    // not written.
    QVERIFY(main.TerminalSlot(0)->SaveFlag()); // restored windows are saved at the end
    QVERIFY(!main.TerminalSlot(2)->SaveFlag());
    QVERIFY(m_prompter.prompts.isEmpty());
}

void TestMDIMain::loader_shownAtStartAndFromToolsMenu()
{
    FormFactories factories;
    // Uses the real loader form, whose frame size is compared with its FullSize.
    factories.loader = [this]() -> ChildForm* { return new fmORBXLoader(m_prompter); };
    MDIMain main(ModeFlags{}, m_prompter, std::move(factories), IniPath());
    main.Start();
    main.show();
    // Sizes and activation are compared only after the window is on screen, once layout has
    // settled.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* loader = qobject_cast<fmORBXLoader*>(main.LoaderSlot());
    QVERIFY(loader);
    QVERIFY(loader->isVisible() && loader->IsLoaded());
    QCOMPARE(main.MdiArea()->activeSubWindow(), loader->SubWindow());
    // Its frame holds the whole form, whatever size the area had when the frame was made.
    QCOMPARE(loader->size(), fmORBXLoader::FullSize);

    QAction* menu = Action(main, "menuOrbexLoader");
    QVERIFY(menu->isEnabled());
    // Closing the frame unloads the form but keeps the object, so the menu reopens the same
    // instance in the same slot.
    loader->SubWindow()->close();
    QVERIFY(!loader->isVisible() && !loader->IsLoaded());
    menu->trigger();
    QCOMPARE(main.LoaderSlot(), loader);
    QVERIFY(loader->isVisible() && loader->IsLoaded());
    QCOMPARE(main.MdiArea()->activeSubWindow(), loader->SubWindow());
}

void TestMDIMain::close_writesDataTestSectionsOfUnopenedWindows()
{
    {
        MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
        main.Start();
        main.close();
    }
    for (int i = 0; i < 10; ++i) {
        const QString section = QStringLiteral("Throughput Test Window %1").arg(i);
        // Each of the ten data-test sections gets a Left key even though none of these windows was
        // opened.
        QVERIFY2(IniFile::Read(IniPath(), section, QStringLiteral("Left")).has_value(), qPrintable(section));
    }
}

void TestMDIMain::close_tellsOnceWhenSettingsCannotBeSaved()
{
    // The missing subdirectory makes the write on close fail.
    const QString lost = m_dir.filePath(QStringLiteral("missing/OrbexToolsField.ini"));
    {
        MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), lost);
        main.Start();
        main.close();
    }
    // The failure is reported in exactly one prompt, however many sections fail to save, and the
    // prompt quotes the path with native separators.
    QCOMPARE(m_prompter.prompts.size(), 1);
    QVERIFY2(m_prompter.prompts.first().text.contains(QDir::toNativeSeparators(lost)),
             qPrintable(m_prompter.prompts.first().text));
}

void TestMDIMain::placement_inTwipsRoundTrips()
{
    QFile file(IniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The expected pixels assume 15 twips per pixel (96 DPI): Left 1500 → 100, Top 3000 → 200,
    // Width 9000 → 600, Height 6000 → 400. For the loader, 300, 450, 4500 and 3000 become 20, 30,
    // 300 and 200.
    file.write("[Main Window]\r\nMaximized=False\r\nLeft=1500\r\nTop=3000\r\nWidth=9000\r\nHeight=6000\r\n"
               "[Orbex Loader Window]\r\nLeft=300\r\nTop=450\r\nWidth=4500\r\nHeight=3000\r\n");
    file.close();
    {
        MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
        main.Start();
        main.show();
        QCOMPARE(main.pos(), QPoint(100, 200));
        QCOMPARE(main.size(), QSize(600, 400));
        QCOMPARE(main.LoaderSlot()->SubWindow()->geometry(), QRect(20, 30, 300, 200));
        main.close();
    }
    const QByteArray written = ReadAll(IniPath());
    // Unchanged geometry is written back in the same twip values, key order and CR LF line ends.
    QVERIFY(written.contains(
        "[Main Window]\r\nMaximized=False\r\nLeft=1500\r\nTop=3000\r\nWidth=9000\r\nHeight=6000\r\n"));
    QVERIFY(
        written.contains("[Orbex Loader Window]\r\nLeft=300\r\nTop=450\r\nWidth=4500\r\nHeight=3000\r\n"));

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // When maximized, the stored normal placement is still written back unchanged beside
    // Maximized=True.
    file.write("[Main Window]\r\nMaximized=True\r\nLeft=1500\r\nTop=3000\r\nWidth=9000\r\nHeight=6000\r\n");
    file.close();
    {
        MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
        main.Start();
        main.show();
        QVERIFY(main.isMaximized());
        main.close();
    }
    QVERIFY(ReadAll(IniPath()).contains(
        "Maximized=True\r\nLeft=1500\r\nTop=3000\r\nWidth=9000\r\nHeight=6000\r\n"));
}

void TestMDIMain::classicFile_keepsOtherContent()
{
    // The upper-case section name and lower-case key must still be found, since the port reads a
    // baud rate of 19200.
    const QByteArray other = "; written by another tool\r\n[Other Program]\r\nPath=C:\\Data\\x.txt\r\n\r\n"
                             "[PRIMARY PORT SETTINGS]\r\nbaud rate=19200\r\nVendor Key=keep me\r\n";
    QFile file(IniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(other);
    file.close();
    {
        MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
        main.Start();
        QCOMPARE(main.Primary().GetBaudRate(), 19200);
        main.close();
    }
    const QByteArray written = ReadAll(IniPath());
    // Comments, unknown sections and their line order before the port section survive the rewrite.
    QVERIFY(written.startsWith("; written by another tool\r\n[Other Program]\r\nPath=C:\\Data\\x.txt\r\n\r\n"
                               "[PRIMARY PORT SETTINGS]\r\n"));
    QVERIFY(written.contains("Vendor Key=keep me\r\n"));
    // The baud rate key is updated in place instead of being added again under different case.
    QCOMPARE(written.toLower().count("baud rate=19200"), 1);
    // Any blank line in the output must be written as CR LF CR LF.
    QVERIFY(!written.contains("\n\n") || written.contains("\r\n\r\n"));
    QCOMPARE(written.count('\n'), written.count("\r\n")); // every line end stays CR LF
}

void TestMDIMain::statusPanels()
{
    MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
    main.Start();
    // Panel 2 shows the default ports, Com1 and Com2. Panel 1 stays empty until a test number is
    // counted.
    QCOMPARE(main.StatusPanelText(2), QStringLiteral("Com1 / Com2"));
    QCOMPARE(main.StatusPanelText(1), QString());
    main.IncrementTestNumber(true);
    QCOMPARE(main.StatusPanelText(1), QStringLiteral("1"));
    main.IncrementTestNumber(true);
    QCOMPARE(main.StatusPanelText(1), QStringLiteral("2"));
    // Passing false clears the number instead of counting.
    main.IncrementTestNumber(false);
    QCOMPARE(main.StatusPanelText(1), QString());
    main.SetUserDataFileName(QStringLiteral("/Data/Field RUN.TXT"));
    main.DisplayFilenames();
    // The file name is shown lower-cased.
    QCOMPARE(main.StatusPanelText(3), QStringLiteral("/data/field run.txt"));
    main.Primary().SetCommPortNumber(3);
    // Changing the port number alone does not update the panel; DisplayComPorts must be called.
    main.DisplayComPorts();
    QCOMPARE(main.StatusPanelText(2), QStringLiteral("Com3 / Com2"));
}

void TestMDIMain::portSettings_openedFromToolsAndPortPanel_closingRefreshesPanel()
{
    MDIMain* mainPtr = nullptr;
    FormFactories factories;
    // Receives the main window's close callback and passes it to the real form, which uses it to
    // refresh the panel.
    factories.portSettings = [&mainPtr, this](std::function<void()> onClosed) -> ChildForm* {
        return new formPortSettings(mainPtr->Primary(), mainPtr->Secondary(), mainPtr->Flags(), m_prompter,
                                    std::move(onClosed));
    };
    MDIMain main(ModeFlags{}, m_prompter, std::move(factories), IniPath());
    mainPtr = &main;
    main.Start();
    main.show();
    QCOMPARE(Action(main, "menuPortSettings")->text(), QStringLiteral("Port &Settings..."));
    QVERIFY(Action(main, "menuPortSettings")->isEnabled());

    Action(main, "menuPortSettings")->trigger();
    auto* form = qobject_cast<formPortSettings*>(main.PortSettingsSlot());
    QVERIFY(form && form->IsLoaded() && form->SubWindow()->isVisible());
    QCOMPARE(main.MdiArea()->activeSubWindow(), form->SubWindow());
    // Combo index n means Com(n+1): index 3 is Com4 and index 6 is Com7.
    form->ports[0].portNum->setCurrentIndex(3);
    form->ports[1].portNum->setCurrentIndex(6);
    // OK applies the choice, hides the frame and refreshes panel 2.
    form->buttonOK->click();
    QVERIFY(!form->SubWindow()->isVisible());
    QCOMPARE(main.StatusPanelText(2), QStringLiteral("Com4 / Com7"));

    // A double-click on the port panel opens it again; closing it however refreshes the panel.
    auto* panel = main.findChild<QLabel*>(QStringLiteral("statusPanel2"));
    QVERIFY(panel);
    QTest::mouseDClick(panel, Qt::LeftButton);
    QVERIFY(form->IsLoaded() && form->SubWindow()->isVisible());
    QCOMPARE(form->ports[0].portNum->currentText(), QStringLiteral("Com4"));
    main.Primary().SetCommPortNumber(9);
    form->SubWindow()->close();
    // No DisplayComPorts call precedes this, so Com9 can only come from the close callback.
    QCOMPARE(main.StatusPanelText(2), QStringLiteral("Com9 / Com7"));
}

void TestMDIMain::dataTestMenu_opensFirstFreeSlotUpToEleven()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    // Each trigger fills the lowest free slot, so trigger i opens slot i with index i in its
    // title.
    for (int i = 0; i < MDIMain::DataTestCount; ++i) {
        Action(main, "menuThroughputTest")->trigger();
        QVERIFY(main.DataTestSlot(i)->isVisible());
        QCOMPARE(main.DataTestSlot(i)->windowTitle(), QStringLiteral("Data Test:  Index = %1").arg(i));
    }
    const int open = VisibleChildren(main);
    // With every slot open, the item opens nothing more.
    Action(main, "menuThroughputTest")->trigger();
    QCOMPARE(VisibleChildren(main), open);

    // Closing one frees its slot for the next opening.
    main.DataTestSlot(4)->SubWindow()->close();
    Action(main, "menuThroughputTest")->trigger();
    QVERIFY(main.DataTestSlot(4)->isVisible());
    QCOMPARE(VisibleChildren(main), open);
}

void TestMDIMain::jumpToNextThroughputForm()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    m_log.clear();
    // Slot 10 is created on demand, shown and resumed.
    main.JumpToNextThroughputForm(10);
    QVERIFY(main.DataTestSlot(10)->isVisible());
    main.JumpToNextThroughputForm(3);
    main.JumpToNextThroughputForm(3);
    main.JumpToNextThroughputForm(11);
    // Indices 11 and -1 open nothing and log nothing; the log keeps only the three resumes.
    main.JumpToNextThroughputForm(-1);
    QVERIFY(main.DataTestSlot(3)->isVisible());
    QVERIFY(!main.DataTestSlot(4)->isVisible());
    QCOMPARE(m_log, QStringList({"resume data test 10", "resume data test 3", "resume data test 3"}));
}

void TestMDIMain::closedWindowStaysInSlotAndReopens()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    Action(main, "menuPingTest")->trigger();
    ChildForm* ping = main.PingTestSlot();
    QVERIFY(ping->IsLoaded());
    ping->SubWindow()->close();
    QVERIFY(!ping->IsLoaded());
    Action(main, "menuPingTest2")->trigger();
    QCOMPARE(main.PingTestSlot(), ping);
    QVERIFY(ping->IsLoaded());
    // The regex keeps only open and close events, dropping restore and save entries.
    QCOMPARE(
        m_log.filter(QStringLiteral("ping test")).filter(QRegularExpression(QStringLiteral("^(open|close)"))),
        QStringList({"open ping test", "close ping test", "open ping test"}));
    // Every terminal has its menu item, the serial ones included.
    const QList<QPair<const char*, int>> terminals = {
        {"menuUtilsTextPrimary", 0}, {"menuUtilsTextSecondary", 1}, {"menuUtilsTextTcp", 2},
        {"menuUtilsHexUdp", 3},      {"menuUtilsHexPrimary", 4},    {"menuUtilsHexSecondary", 5},
        {"menuUtilsHexTcp", 6},      {"menuUtilsTextUdp", 7}};
    for (const auto& [name, windowNumber] : terminals) {
        Action(main, name)->trigger();
        QVERIFY2(main.TerminalSlot(windowNumber)->isVisible(), name);
        // Each opened terminal becomes the active subwindow.
        QCOMPARE(main.MdiArea()->activeSubWindow(), main.TerminalSlot(windowNumber)->SubWindow());
    }
}

void TestMDIMain::editMenu_actsOnFocusedRichTextBox()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* form = static_cast<StubForm*>(main.LoaderSlot());
    main.MdiArea()->setActiveSubWindow(form->SubWindow());
    form->box->SetText(QStringLiteral("hello world"));
    form->box->setFocus();
    // The selection covers "hello", the first five characters.
    form->box->SetSelection(0, 5);

    Action(main, "menuEditCopy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
    Action(main, "menuEditCut")->trigger();
    QCOMPARE(form->box->Text(), QStringLiteral(" world"));
    // After the cut the caret is at 0, so the two pastes give "hellohello world".
    Action(main, "menuEditPaste")->trigger();
    Action(main, "menuEditPaste")->trigger();
    QCOMPARE(form->box->Text(), QStringLiteral("hellohello world"));

    // A locked box still copies on Cut but keeps its text, and Paste changes nothing.
    form->box->SetLocked(true);
    form->box->SelectAll();
    Action(main, "menuEditCut")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hellohello world"));
    QCOMPARE(form->box->Text(), QStringLiteral("hellohello world"));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    Action(main, "menuEditPaste")->trigger();
    QCOMPARE(form->box->Text(), QStringLiteral("hellohello world"));
}

void TestMDIMain::windowMenu_arrangesAndListsOpenWindows()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.ShowPingTest();
    QMdiSubWindow* loader = main.LoaderSlot()->SubWindow();
    QMdiSubWindow* ping = main.PingTestSlot()->SubWindow();
    const QRect area = main.MdiArea()->viewport()->rect();

    // Windows are arranged in the order they were created: the ping test was restored before the loader.
    Action(main, "menuWindowArrange2")->trigger(); // side by side
    QCOMPARE(ping->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    QCOMPARE(loader->geometry().left(), area.width() / 2);
    // Tile Horizontally stacks them, each at half the height.
    Action(main, "menuWindowArrange1")->trigger(); // stacked
    QCOMPARE(ping->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(loader->geometry().top(), area.height() / 2);

    QMenu* menu = main.findChild<QMenu*>(QStringLiteral("menuWindow"));
    // Emits aboutToShow by hand, since the window list is filled only when the menu is about to
    // open.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QStringList listed;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && !action->objectName().startsWith(QStringLiteral("menuWindowArrange")))
            listed << action->text();
    }
    // Entries are numbered from 1 in creation order and use the window titles; the arrange items
    // and separators are left out.
    QCOMPARE(listed, QStringList({"&1 ping test", "&2 loader"}));
    // The last entry is the loader, and triggering it activates that frame.
    menu->actions().last()->trigger();
    QCOMPARE(main.MdiArea()->activeSubWindow(), loader);
}

void TestMDIMain::closeAll_closesEverythingAfterItsTimer()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    main.ShowPingTest();
    m_log.clear();
    main.CloseAll();
    // CloseAll only starts a one-second timer; the closing runs on its tick.
    QVERIFY(main.TimerCloseAll().isActive());
    QCOMPARE(main.TimerCloseAll().interval(), 1000);
    QVERIFY(main.isVisible()); // nothing happens before the tick
    // QTRY keeps the event loop running until the tick, with a 5000 ms upper bound.
    QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 5000);
    QVERIFY(!main.TimerCloseAll().isActive());
    // The last created window closes first (the loader was restored after the ping test), then the main
    // window saves everything.
    QCOMPARE(m_log.mid(0, 2), QStringList({"close loader", "close ping test"}));
    QVERIFY(m_log.contains(QStringLiteral("save data test: Throughput Test Window 9")));
    QVERIFY(ReadAll(IniPath()).contains("[Main Window]"));
}

void TestMDIMain::portObjects_haveTheirSocketsAndDialog()
{
    MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
    main.Start();
    main.show();
    QTcpServer server;
    // Listens on any free local port, so the test does not depend on a fixed port.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Connecting goes through the socket dialog, which waits for the connection and closes again.
    QVERIFY(main.Secondary().ConnectTcp(QStringLiteral("127.0.0.1"), server.serverPort(), 0, false, true));
    QVERIFY(main.Secondary().GetTcpConnected());
    QTRY_VERIFY(server.hasPendingConnections());
    auto* dialog = main.findChild<QDialog*>(QStringLiteral("formSocketDialog"));
    QVERIFY(dialog);
    // The dialog stays a child of the main window and is hidden once the connection is made.
    QVERIFY(!dialog->isVisible());
    // UDP needs no listener, so opening succeeds with nothing on port 23.
    QVERIFY(main.Primary().OpenUdp(QStringLiteral("127.0.0.1"), 23, 0));
    QVERIFY(main.Primary().GetUdpOpened());
    QVERIFY(m_prompter.prompts.isEmpty());
}

void TestMDIMain::portObjects_boundToSerialLinesWithTheirDefaults()
{
    const QString section = QStringLiteral("Serial Devices");
    // Written before construction, so Start reads the baud rate and the Com2 device path.
    QVERIFY(IniFile::Write(IniPath(), QStringLiteral("Primary Port Settings"), QStringLiteral("Baud Rate"),
                           QStringLiteral("19200")));
    QVERIFY(IniFile::Write(IniPath(), section, QStringLiteral("Com2"), QStringLiteral("/dev/ttyACM3")));
    {
        MDIMain main(ModeFlags{}, m_prompter, FormFactories{}, IniPath());
        main.Start();
        // Binding gave the serial defaults; the file's values win where it has them.
        classComm& primary = main.Primary();
        QCOMPARE(primary.GetBaudRate(), 19200);
        QCOMPARE(primary.GetDataBits(), qint16(8));
        QCOMPARE(primary.GetStopBits(), qint16(1));
        QCOMPARE(primary.GetParityStr(), QStringLiteral("n"));
        QCOMPARE(primary.GetTxModeValue(), 1);
        QCOMPARE(primary.GetSyncChar(), qint16(186));
        QCOMPARE(primary.GetPortId(), qint16(0));
        QCOMPARE(main.Secondary().GetBaudRate(), 9600);
        QCOMPARE(main.Secondary().GetCommPortNumber(), qint16(2));
        QCOMPARE(main.Secondary().GetOpcodeOffset(), qint16(32));
        QCOMPARE(main.SerialDevices().PathFor(2), QStringLiteral("/dev/ttyACM3"));
        // The description joins the port name, device path, baud rate and data bits, parity and
        // stop bits.
        QCOMPARE(main.Secondary().DescribeTransport(), QStringLiteral("Com2 /dev/ttyACM3 9600 8N1"));
        // Set on the running map and saved on close, next to the Com2 entry that was already
        // there.
        main.SerialDevices().SetPath(5, QStringLiteral("/dev/ttyUSB7"));
        main.close();
    }
    QCOMPARE(IniFile::Read(IniPath(), section, QStringLiteral("Com5")), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(IniFile::Read(IniPath(), section, QStringLiteral("Com2")), QStringLiteral("/dev/ttyACM3"));
    // No path was ever set for Com1, so no key is written for it.
    QVERIFY(!IniFile::Read(IniPath(), section, QStringLiteral("Com1")));
    QCOMPARE(IniFile::Read(IniPath(), QStringLiteral("Primary Port Settings"), QStringLiteral("Mode Value")),
             QStringLiteral("1"));
}

void TestMDIMain::firstStart_restoredTerminalsOpenAtTheirLoadSize()
{
    // A first start closed at once: the restored terminals were never shown.
    {
        MDIMain* main = nullptr;
        MDIMain first(ModeFlags{}, m_prompter, TerminalFactories(main), IniPath());
        main = &first;
        first.Start();
        first.close();
    }
    const QByteArray written = ReadAll(IniPath());
    for (const char* section : {"[Primary Text Window]", "[Secondary Text Window]", "[Primary Hex Window]",
                                "[Secondary Hex Window]"}) {
        const QByteArray keys = written.mid(written.indexOf(section));
        // Never-shown terminals still save their load size. At 15 twips per pixel, 10020 × 6315 is
        // 668 × 421 pixels.
        QVERIFY2(keys.contains("Width=10020\r\nHeight=6315\r\n"), section);
    }

    // The next run opens them at that size.
    MDIMain* main = nullptr;
    MDIMain second(ModeFlags{}, m_prompter, TerminalFactories(main), IniPath());
    main = &second;
    second.Start();
    second.show();
    Action(second, "menuUtilsTextPrimary")->trigger();
    QMdiSubWindow* frame = second.TerminalSlot(0)->SubWindow();
    QVERIFY(frame->isVisible());
    // Expected pixels come from the frame's own screen, so the check holds at any DPI.
    QCOMPARE(frame->size(), QSize(TwipsToPixels(10020, frame), TwipsToPixels(6315, frame)));
}

void TestMDIMain::firstStart_mainWindowHoldsItsChildrenWithinTheScreen()
{
    // Terminals whose controls ask for more than the main window's usual first size, less than the screen.
    FormFactories factories = StubFactories(m_log);
    factories.terminal = [this](int number) {
        auto* form = new StubForm(QStringLiteral("terminal %1").arg(number), m_log);
        // Larger than the main window's usual first size, so the first start has to grow the main
        // window to fit.
        form->hint = QSize(700, 700);
        return form;
    };
    MDIMain main(ModeFlags{}, m_prompter, factories, IniPath());
    main.Start();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect screen = main.screen()->availableGeometry();
    // The message prints the frame geometry when it falls outside the available screen area.
    QVERIFY2(screen.contains(main.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(main.frameGeometry().x())
                                                                   .arg(main.frameGeometry().y())
                                                                   .arg(main.frameGeometry().width())
                                                                   .arg(main.frameGeometry().height())));
    // A terminal never restored opens at the size its controls ask for, not cut down by the main window.
    main.ShowTerminal(2);
    QMdiSubWindow* frame = main.TerminalSlot(2)->SubWindow();
    // Terminal 2 was never restored, so its frame takes the hint instead of a saved size and must
    // fit inside the viewport.
    QCOMPARE(frame->size(), frame->sizeHint());
    QVERIFY(main.MdiArea()->viewport()->rect().contains(frame->geometry()));
}

void TestMDIMain::windowClosedWhileOpening_isNeitherActivatedNorResumed()
{
    MDIMain main(ModeFlags{}, m_prompter, StubFactories(m_log), IniPath());
    main.Start();
    main.show();
    m_log.clear();
    auto* dataTest = static_cast<StubDataTest*>(main.DataTestSlot(3));
    dataTest->closeWhileOpening = true;
    // The slot is closed during OnOpen, so loading does not finish and no resume is logged.
    main.JumpToNextThroughputForm(3);
    QVERIFY(!dataTest->IsLoaded());
    QVERIFY(!m_log.contains(QStringLiteral("resume data test 3")));

    auto* terminal = static_cast<StubForm*>(main.TerminalSlot(2));
    terminal->closeWhileOpening = true;
    Action(main, "menuUtilsTextTcp")->trigger();
    // The same closing through the menu leaves the frame hidden, not active and unloaded.
    QVERIFY(!terminal->IsLoaded());
    QVERIFY(!terminal->SubWindow()->isVisible());
    QVERIFY(main.MdiArea()->activeSubWindow() != terminal->SubWindow());
    QCOMPARE(m_log.filter(QStringLiteral("terminal 2")),
             QStringList({"open terminal 2", "close terminal 2"}));
}

void TestMDIMain::terminationWhileAnOpeningWaitsInABox_closesAndSaves()
{
    // The program's own parts: real message boxes, SIGTERM through the termination signals, the
    // application's event loop that ends when its last window closes.
    DialogPrompter prompter;
    // Com1 is a device that is not there, whatever this machine has.
    QVERIFY(IniFile::Write(IniPath(), QStringLiteral("Serial Devices"), QStringLiteral("Com1"),
                           m_dir.filePath(QStringLiteral("ttyUSB9"))));
    MDIMain* mainPtr = nullptr;
    MDIMain main(ModeFlags{}, prompter, TerminalFactories(mainPtr), IniPath());
    mainPtr = &main;
    // Parents the real message boxes on the main window, so they appear as its modal children.
    prompter.SetParent(&main);
    TerminationSignals termination;
    QVERIFY(termination.IsActive());
    // SIGTERM closes the main window the same way File > Exit does.
    connect(&termination, &TerminationSignals::TerminationRequested, &main, &QWidget::close);
    main.Start();
    main.show();

    // The serial line does not open: Primary Port's terminal waits in "Could Not Open Com Port" while
    // SIGTERM arrives.
    QString shown;
    QTimer watch;
    // Polls for a modal message box. The shown check makes sure SIGTERM is raised only once, for
    // the first box seen.
    connect(&watch, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !shown.isEmpty())
            return;
        shown = box->text();
        ::raise(SIGTERM);
    });
    watch.start(20);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Returning 2 marks a hang, so the comparison fails instead of blocking the run.
    connect(&giveUp, &QTimer::timeout, this, [] { QApplication::exit(2); });
    giveUp.start(20000);
    // Triggered from inside exec, so the box runs its nested loop while the application loop is
    // active.
    QTimer::singleShot(0, Action(main, "menuUtilsTextPrimary"), &QAction::trigger);
    // The application loop returns 0 only when the last window closes after the signal.
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(shown.startsWith(QStringLiteral("Could Not Open Com Port")));
    QVERIFY(!main.isVisible());
    QVERIFY(!main.TerminalSlot(0)->IsLoaded());
    // Closing from inside the box leaves the port closed and the terminal unloaded.
    QVERIFY(!main.Primary().GetCommPortOpen());
    const QByteArray written = ReadAll(IniPath());
    for (const char* section :
         {"[Main Window]", "[Primary Text Window]", "[Secondary Text Window]", "[Primary Hex Window]",
          "[Secondary Hex Window]", "[Primary Port Settings]", "[Secondary Port Settings]"})
        QVERIFY2(written.contains(section), section);
    // The file still ends with a complete CR LF line after saving during termination.
    QVERIFY(written.endsWith("\r\n"));
}

QTEST_MAIN(TestMDIMain)
#include "tst_mdimain.moc"
