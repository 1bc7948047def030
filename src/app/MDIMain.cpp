/*
 * The main window of a multi-document interface. It owns two classComm port objects with their
 * serial devices and their stream, datagram and ICMP sockets. It makes each child window lazily
 * through the FormFactories it is given, creates it once and hides rather than deletes it when it
 * is closed. Start creates the terminals, then reads the settings file into the serial device map,
 * the window placements and the two ports' parameters, and then shows the loader. closeEvent
 * writes the same sections back in one batch and closes the ports. Menu items whose factory is
 * empty are disabled, and CloseAll defers the closing of every visible child and the main window
 * to a single-shot timer.
 */
#include "app/MDIMain.h"

#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "core/ReceiveBox.h"
#include "core/VersionInfo.h"
#include "dialogs/formAbout.h"
#include "dialogs/formSocketDialog.h"
#include "platform/IcmpSocket.h"
#include "platform/IniFile.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtSerialDevice.h"
#include "platform/QtStreamSocket.h"
#include "platform/SerialDeviceMap.h"
#include "widgets/ChildForm.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace {

// The terminal slots in the order they are created, by window number.
constexpr std::array<int, MDIMain::TerminalCount> TerminalCreationOrder = {0, 1, 2, 7, 4, 5, 6, 3};

// Window numbers of the terminals that keep a settings section, in restore and save order.
struct TerminalSection
{
    int windowNumber;
    const char* section;
};
// Only the four serial terminals appear here, so the socket terminals (2, 3, 6 and 7) keep no
// placement from one run to the next.
constexpr std::array<TerminalSection, 4> TerminalSections = {{
    {0, "Primary Text Window"},
    {1, "Secondary Text Window"},
    {4, "Primary Hex Window"},
    {5, "Secondary Hex Window"},
}};

// Settings are looked up by these section names, so renaming one leaves the values already stored
// under the old name unread.
const QString MainSection = QStringLiteral("Main Window");
const QString PortSettingsSection = QStringLiteral("Port Settings Window");
const QString PingTestSection = QStringLiteral("Ping Test Window");
const QString LoaderSection = QStringLiteral("Orbex Loader Window");
const QString PrimarySection = QStringLiteral("Primary Port Settings");
const QString SecondarySection = QStringLiteral("Secondary Port Settings");

// For example, index 2 gives "Throughput Test Window 2"; RestoreWindows and SaveWindows both build
// names here, so a window reads back the section it wrote.
QString DataTestSection(int index)
{
    return QStringLiteral("Throughput Test Window ") + QString::number(index);
}

// Window numbers of the terminals the Utilities menu opens.
constexpr int TcpAsciiTerminal = 2;
constexpr int UdpAsciiTerminal = 7;
constexpr int TcpHexTerminal = 6;
constexpr int UdpHexTerminal = 3;
// The serial terminals, which reach a radio through their logical port.
constexpr int PrimaryAsciiTerminal = 0;
constexpr int SecondaryAsciiTerminal = 1;
constexpr int PrimaryHexTerminal = 4;
constexpr int SecondaryHexTerminal = 5;

// The menu items that open terminals, with the window number each opens.
struct TerminalMenuItem
{
    const char* name;
    int windowNumber;
};
// UpdateMenuStates finds these actions by object name, so each name must match the one BuildMenus
// gives; a name that matches nothing leaves its item enabled without any error.
constexpr std::array<TerminalMenuItem, 8> TerminalMenuItems = {{
    {"menuUtilsTextPrimary", PrimaryAsciiTerminal},
    {"menuUtilsTextSecondary", SecondaryAsciiTerminal},
    {"menuUtilsTextTcp", TcpAsciiTerminal},
    {"menuUtilsTextUdp", UdpAsciiTerminal},
    {"menuUtilsHexPrimary", PrimaryHexTerminal},
    {"menuUtilsHexSecondary", SecondaryHexTerminal},
    {"menuUtilsHexTcp", TcpHexTerminal},
    {"menuUtilsHexUdp", UdpHexTerminal},
}};

} // namespace

// serialPrimary and serialSecondary take m_serialDevices' pointer, and members are initialised in
// declaration order, so the class must declare m_serialDevices before them. Both ports share the
// one prompter.
MDIMain::MDIMain(const ModeFlags& flags, Prompter& prompter, FormFactories factories, QString iniFileName,
                 QWidget* parent)
    : QMainWindow(parent), m_flags(flags), m_prompter(prompter), m_factories(std::move(factories)),
      m_fixedIniFileName(std::move(iniFileName)), tcpPrimary(std::make_unique<QtStreamSocket>()),
      tcpSecondary(std::make_unique<QtStreamSocket>()), udpPrimary(std::make_unique<QtDatagramSocket>()),
      udpSecondary(std::make_unique<QtDatagramSocket>()), icmpPrimary(std::make_unique<IcmpSocket>()),
      icmpSecondary(std::make_unique<IcmpSocket>()), m_socketDialog(std::make_unique<formSocketDialog>(this)),
      m_serialDevices(std::make_unique<SerialDeviceMap>()),
      serialPrimary(std::make_unique<QtSerialDevice>(m_serialDevices.get())),
      serialSecondary(std::make_unique<QtSerialDevice>(m_serialDevices.get())),
      m_primary(std::make_unique<classComm>(prompter)), m_secondary(std::make_unique<classComm>(prompter))
{
    setObjectName(QStringLiteral("MDIMain"));
    TellIniFailuresTo(&m_prompter); // settings lost at closing are never a silent success
    setWindowTitle(QString::fromUtf8(VersionInfo::FileDescription));
    m_releaseLabel = QString::fromUtf8(VersionInfo::Comments);
    m_primary->SetFullFeatureMode(m_flags.FullFeatureMode);
    m_secondary->SetFullFeatureMode(m_flags.FullFeatureMode);
    // Bound before any settings are read: binding gives the serial defaults, the settings file then wins
    // where it has a value.
    portTimerPrimary.setObjectName(QStringLiteral("portTimerPrimary"));
    portTimerSecondary.setObjectName(QStringLiteral("portTimerSecondary"));
    m_primary->InitCommCtrl(serialPrimary.get(), 0, 1, &portTimerPrimary);
    m_secondary->InitCommCtrl(serialSecondary.get(), 1, 2, &portTimerSecondary);

    // The area is a child widget of this window, and the destructor deletes it explicitly before
    // the members go.
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdiArea);
    // The signal passes null when no child is active, and only widgets that are ChildForms are
    // told they were activated.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* frame) {
        if (auto* form = qobject_cast<ChildForm*>(frame ? frame->widget() : nullptr))
            form->Activate();
    });
    // RestoreFormParameters takes the current geometry as its starting values, so on a first start
    // this size stands until FitChildrenOnScreen may grow it.
    resize(1024, 720);

    m_timerCloseAll.setObjectName(QStringLiteral("TimerCloseAll"));
    // CloseAll only starts this timer. QTimer::start restarts a running timer, so a second
    // CloseAll before the timeout delays the closing rather than running it twice.
    m_timerCloseAll.setInterval(CloseAllDelayMs);
    m_timerCloseAll.setSingleShot(true);
    connect(&m_timerCloseAll, &QTimer::timeout, this, &MDIMain::CloseAllNow);

    // UpdateMenuStates looks the actions up by name, so the menus must exist before it runs.
    BuildMenus();
    BuildStatusBar();
    UpdateMenuStates();
}

MDIMain::~MDIMain()
{
    // The prompter is detached before the members it may refer to are destroyed.
    TellIniFailuresTo(nullptr);
    // The child windows let go of the port objects as they go, so they go first: the port objects are
    // members, which die before the base class deletes its child widgets.
    delete m_mdiArea;
    m_mdiArea = nullptr;
}

// --- Start-up and closing ------------------------------------------------------------------------------

QString MDIMain::WorkOutIniFileName() const
{
    // A file name given to the constructor wins; an empty one means the name is worked out by
    // GetIniFileName at each call.
    return m_fixedIniFileName.isEmpty() ? GetIniFileName() : m_fixedIniFileName;
}

void MDIMain::Start()
{
    // The terminals must exist before RestoreWindows, which only looks terminal slots up. Their
    // creation order is also the order the Window menu lists them and the reverse of the order
    // CloseAllNow closes them.
    for (int windowNumber : TerminalCreationOrder)
        EnsureTerminal(windowNumber);
    m_iniFileName = WorkOutIniFileName();
    m_serialDevices->Restore(m_iniFileName);
    RestoreWindows(m_iniFileName);
    // m_sizeFromChildren is set by RestoreFormParameters inside RestoreWindows, and fitting uses
    // the children's restored sizes, so this must follow RestoreWindows.
    if (m_sizeFromChildren)
        FitChildrenOnScreen();
    HandSocketsToPorts();
    m_primary->RestoreClassParameters(m_iniFileName, PrimarySection);
    m_secondary->RestoreClassParameters(m_iniFileName, SecondarySection);
    // Runs after both ports' parameters are restored, so the status panel shows the restored port
    // numbers.
    DisplayComPorts();
    // The loader opens at every start when its factory is set; with no factory ShowForm gets null
    // and does nothing.
    ShowLoader();
}

void MDIMain::HandSocketsToPorts()
{
    m_primary->InitTcpCtrl(tcpPrimary.get());
    m_secondary->InitTcpCtrl(tcpSecondary.get());
    m_primary->InitUdpCtrl(udpPrimary.get());
    m_secondary->InitUdpCtrl(udpSecondary.get());
    m_primary->InitIcmpCtrl(icmpPrimary.get());
    m_secondary->InitIcmpCtrl(icmpSecondary.get());
    m_primary->SetSocketDialog(m_socketDialog.get());
    m_secondary->SetSocketDialog(m_socketDialog.get());
}

// Unlike the terminals, the port settings, ping test and loader windows and the first
// RestoredDataTests data test windows are created here if missing, all hidden until shown.
void MDIMain::RestoreWindows(const QString& fileName)
{
    RestoreFormParameters(fileName, MainSection);
    if (ChildForm* form = EnsurePortSettings())
        form->Restore(fileName, PortSettingsSection);
    if (ChildForm* form = EnsurePingTest())
        form->Restore(fileName, PingTestSection);
    for (const TerminalSection& terminal : TerminalSections) {
        if (ChildForm* form = TerminalSlot(terminal.windowNumber))
            form->Restore(fileName, QString::fromLatin1(terminal.section));
    }
    if (ChildForm* form = EnsureLoader())
        form->Restore(fileName, LoaderSection);
    for (int index = 0; index < RestoredDataTests; ++index) {
        if (DataTestForm* form = EnsureDataTest(index))
            form->Restore(fileName, DataTestSection(index));
    }
}

// Single windows never created are skipped. The data test slots go through EnsureDataTest,
// however, so a missing one is created during closing just to be saved.
void MDIMain::SaveWindows(const QString& fileName)
{
    SaveFormParameters(fileName, MainSection);
    if (m_portSettings)
        m_portSettings->Save(fileName, PortSettingsSection);
    if (m_pingTest)
        m_pingTest->Save(fileName, PingTestSection);
    for (const TerminalSection& terminal : TerminalSections) {
        if (ChildForm* form = TerminalSlot(terminal.windowNumber))
            form->Save(fileName, QString::fromLatin1(terminal.section));
    }
    if (m_loader)
        m_loader->Save(fileName, LoaderSection);
    for (int index = 0; index < RestoredDataTests; ++index) {
        if (DataTestForm* form = EnsureDataTest(index)) {
            // Every data test section is written, also for windows never opened during the run.
            form->SetSaveFlag(true);
            form->Save(fileName, DataTestSection(index));
        }
    }
}

void MDIMain::closeEvent(QCloseEvent* event)
{
    // Accepted before the guard, so a repeated close, as from CloseAllNow after File > Exit, is
    // accepted but saves nothing twice.
    event->accept();
    if (m_closed)
        return;
    m_closed = true;
    // A CloseAll still waiting must not fire once closing has begun.
    m_timerCloseAll.stop();
    const QString fileName = WorkOutIniFileName();
    {
        // One store of the file for the whole closing sequence.
        IniFile::WriteBatch batch;
        SaveWindows(fileName);
        m_primary->SaveClassParameters(fileName, PrimarySection);
        m_secondary->SaveClassParameters(fileName, SecondarySection);
        m_serialDevices->Save(fileName);
    }
    // Windows let go of the port objects as they close; then the ports themselves close.
    m_mdiArea->closeAllSubWindows();
    m_primary->CloseCommPort();
    m_secondary->CloseCommPort();
}

void MDIMain::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    bool maximized = false;
    RestoreIniValue(fileName, sectionName, QStringLiteral("Maximized"), maximized);
    // The current geometry in twips serves as the starting value of each coordinate, so a key the
    // file lacks keeps the window where it is.
    const QRect normal = geometry();
    float left = static_cast<float>(PixelsToTwips(normal.x(), this));
    float top = static_cast<float>(PixelsToTwips(normal.y(), this));
    float width = static_cast<float>(PixelsToTwips(normal.width(), this));
    float height = static_cast<float>(PixelsToTwips(normal.height(), this));
    RestoreIniValue(fileName, sectionName, QStringLiteral("Left"), left);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Top"), top);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Width"), width);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Height"), height);
    move(TwipsToPixels(left, this), TwipsToPixels(top, this));
    // A stored width or height of zero or less still gives a window at least 1 pixel wide and
    // high.
    resize(std::max(TwipsToPixels(width, this), 1), std::max(TwipsToPixels(height, this), 1));
    // Without a stored size (a first start) the window is sized for its children once they exist.
    m_sizeFromChildren = !IniFile::Read(fileName, sectionName, QStringLiteral("Width")) ||
                         !IniFile::Read(fileName, sectionName, QStringLiteral("Height"));
    // Maximising after the placement keeps the placement as the window's normal one.
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MDIMain::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    WriteIniValue(fileName, sectionName, QStringLiteral("Maximized"), isMaximized());
    // The placement of the normal window, whatever state the window is in now.
    const QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : QRect(pos(), size());
    WriteIniValue(fileName, sectionName, QStringLiteral("Left"),
                  static_cast<float>(PixelsToTwips(normal.x(), this)));
    WriteIniValue(fileName, sectionName, QStringLiteral("Top"),
                  static_cast<float>(PixelsToTwips(normal.y(), this)));
    WriteIniValue(fileName, sectionName, QStringLiteral("Width"),
                  static_cast<float>(PixelsToTwips(normal.width(), this)));
    WriteIniValue(fileName, sectionName, QStringLiteral("Height"),
                  static_cast<float>(PixelsToTwips(normal.height(), this)));
}

void MDIMain::FitChildrenOnScreen()
{
    // Each child opens at its restored size, or (never placed) at the size its controls ask for.
    QSize children;
    // Frames never resized take their size hint. Width and height are maximised separately, so a
    // 600 by 200 child and a 300 by 400 child need 600 by 400.
    for (QMdiSubWindow* frame : m_mdiArea->subWindowList()) {
        const QSize opening = frame->testAttribute(Qt::WA_Resized) ? frame->size() : frame->sizeHint();
        children = children.expandedTo(opening);
    }
    const int areaFrame = 2 * m_mdiArea->frameWidth();
    // Continuing the example with a frame width of 1: 602 wide, and 402 plus the menu bar and
    // status bar heights tall.
    const QSize needed(children.width() + areaFrame, children.height() + areaFrame +
                                                         menuBar()->sizeHint().height() +
                                                         statusBar()->sizeHint().height());
    const QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!onScreen)
        return;
    // The frame the desktop draws around the window counts as well, where the platform can tell it before
    // the window is shown.
    create();
    const QMargins decoration = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect available = onScreen->availableGeometry().marginsRemoved(decoration);
    // The window grows to the needed size but never past the available area. For example, at
    // (1500, 100) on a 1920 by 1040 area, a 602-wide window would reach 2102, so it moves to the
    // area's top-left corner.
    QRect placed(pos(), size().expandedTo(needed).boundedTo(available.size()));
    if (!available.contains(placed))
        placed.moveTo(available.topLeft());
    setGeometry(placed);
}

// --- Status bar ------------------------------------------------------------------------------------------

void MDIMain::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBarInfo"));
    bar->setSizeGripEnabled(true);
    // The first panel shows the test number, the second the port numbers and the third the file
    // name; only the third, with stretch 1, takes spare width.
    const std::array<int, 3> minimumWidths = {80, 160, 0};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setMinimumWidth(minimumWidths[static_cast<size_t>(i)]);
        bar->addWidget(panel, i == 2 ? 1 : 0);
        m_statusPanels[static_cast<size_t>(i)] = panel;
    }
    // The port numbers' panel opens the window where they are set.
    m_statusPanels[1]->installEventFilter(this);
}

bool MDIMain::eventFilter(QObject* watched, QEvent* event)
{
    // The double-click is consumed here and does not reach the label.
    if (watched == m_statusPanels[1] && event->type() == QEvent::MouseButtonDblClick) {
        ShowPortSettings();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

QString MDIMain::StatusPanelText(int panel) const
{
    // Panels are numbered 1 to 3; any other number gives an empty string.
    if (panel < 1 || panel > 3)
        return {};
    return m_statusPanels[static_cast<size_t>(panel - 1)]->text();
}

// With flag false the count is cleared; with flag true "7" becomes "8" and an empty panel becomes
// "1".
void MDIMain::IncrementTestNumber(bool flag)
{
    QLabel* panel = m_statusPanels[0];
    if (!flag) {
        panel->clear();
        return;
    }
    // An empty (or unreadable) panel counts as 0.
    const qlonglong current = panel->text().trimmed().toLongLong();
    panel->setText(QString::number(current + 1));
}

void MDIMain::DisplayComPorts()
{
    // For example, ports 3 and 4 show as "Com3 / Com4".
    m_statusPanels[1]->setText(QStringLiteral("Com") + QString::number(m_primary->GetCommPortNumber()) +
                               QStringLiteral(" / Com") + QString::number(m_secondary->GetCommPortNumber()));
}

void MDIMain::DisplayFilenames()
{
    m_statusPanels[2]->setText(m_userDataFileName.toLower());
}

// --- Menus -----------------------------------------------------------------------------------------------

QAction* MDIMain::AddAction(QMenu* menu, const char* objectName, const QString& caption,
                            void (MDIMain::*slot)())
{
    // The object name set here is what UpdateMenuStates and tests find the action by.
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void MDIMain::BuildMenus()
{
    QMenuBar* bar = menuBar();
    // Menus carry their names on the menu and on the item that opens it.
    auto named = [](QMenu* menu, const char* name) {
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addMenu = [&](QMenuBar* owner, const char* name, const QString& caption) {
        return named(owner->addMenu(caption), name);
    };
    auto addSubMenu = [&](QMenu* owner, const char* name, const QString& caption) {
        return named(owner->addMenu(caption), name);
    };

    QMenu* file = addMenu(bar, "menuFile", QStringLiteral("&File"));
    QAction* exitAction = file->addAction(QStringLiteral("E&xit"));
    exitAction->setObjectName(QStringLiteral("menuFileExit"));
    // Exit goes through close(), and so through closeEvent's saving.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = addMenu(bar, "menuEdit", QStringLiteral("&Edit"));
    // These window-level shortcuts act on the focused rich text box of whichever child is active.
    AddAction(edit, "menuEditCut", QStringLiteral("Cut (&X)"), &MDIMain::EditCut)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    AddAction(edit, "menuEditCopy", QStringLiteral("Copy (&C)"), &MDIMain::EditCopy)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    AddAction(edit, "menuEditPaste", QStringLiteral("Paste (&V)"), &MDIMain::EditPaste)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));

    QMenu* utils = addMenu(bar, "menuUtils", QStringLiteral("&Utilities"));
    // Ping Test also appears under Tools as menuPingTest2, and UpdateMenuStates enables both items
    // from the same factory.
    AddAction(utils, "menuPingTest", QStringLiteral("Ping Test"), &MDIMain::ShowPingTest);
    utils->addSeparator()->setObjectName(QStringLiteral("menuUtilsBar1"));
    auto addTerminal = [this](QMenu* menu, const char* name, const QString& caption, int windowNumber) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, windowNumber] { ShowTerminal(windowNumber); });
    };
    QMenu* text = addSubMenu(utils, "menuUtilsText", QStringLiteral("&ASCII Terminal"));
    addTerminal(text, "menuUtilsTextPrimary", QStringLiteral("&Primary Port"), PrimaryAsciiTerminal);
    addTerminal(text, "menuUtilsTextSecondary", QStringLiteral("&Secondary Port"), SecondaryAsciiTerminal);
    addTerminal(text, "menuUtilsTextTcp", QStringLiteral("&TCP Socket"), TcpAsciiTerminal);
    addTerminal(text, "menuUtilsTextUdp", QStringLiteral("&UDP Socket"), UdpAsciiTerminal);
    QMenu* hex = addSubMenu(utils, "menuUtilsHex", QStringLiteral("&Hex Terminal"));
    addTerminal(hex, "menuUtilsHexPrimary", QStringLiteral("&Primary Port"), PrimaryHexTerminal);
    addTerminal(hex, "menuUtilsHexSecondary", QStringLiteral("&Secondary Port"), SecondaryHexTerminal);
    addTerminal(hex, "menuUtilsHexTcp", QStringLiteral("&TCP Socket"), TcpHexTerminal);
    addTerminal(hex, "menuUtilsHexUdp", QStringLiteral("&UDP Socket"), UdpHexTerminal);

    QMenu* tools = addMenu(bar, "menuTools", QStringLiteral("&Tools"));
    AddAction(tools, "menuOrbexLoader", QStringLiteral("&Orbex Loader"), &MDIMain::ShowLoader);
    AddAction(tools, "menuThroughputTest", QStringLiteral("&Data Test"), &MDIMain::OpenDataTest);
    AddAction(tools, "menuPingTest2", QStringLiteral("&Ping Test"), &MDIMain::ShowPingTest);
    AddAction(tools, "menuPortSettings", QStringLiteral("Port &Settings..."), &MDIMain::ShowPortSettings);

    m_windowMenu = addMenu(bar, "menuWindow", QStringLiteral("&Window"));
    const std::array<QString, 4> arrangeCaptions = {
        QStringLiteral("&Cascade"), QStringLiteral("Tile &Horizontally"), QStringLiteral("&Tile Vertically"),
        QStringLiteral("Arrange &Icons")};
    // The index is the arrangement code, so the captions must keep the order of ArrangeWindows'
    // cases: 0 cascade, 1 horizontal tiling, 2 vertical tiling, 3 icons.
    for (int i = 0; i < 4; ++i) {
        QAction* action = m_windowMenu->addAction(arrangeCaptions[static_cast<size_t>(i)]);
        action->setObjectName(QStringLiteral("menuWindowArrange%1").arg(i));
        connect(action, &QAction::triggered, this, [this, i] { ArrangeWindows(i); });
        m_arrangeActions << action;
    }
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MDIMain::FillWindowMenu);

    QMenu* help = addMenu(bar, "menuHelp", QStringLiteral("&Help"));
    AddAction(help, "menuHelpAbout", QStringLiteral("&About"), &MDIMain::ShowAbout);
}

void MDIMain::FillWindowMenu()
{
    // The arrange items stay; the list of open child windows is made anew each time the menu opens.
    const QList<QAction*> actions = m_windowMenu->actions();
    for (QAction* action : actions) {
        // This also removes the separator added on an earlier opening, since only the arrange
        // items are kept.
        if (!m_arrangeActions.contains(action)) {
            m_windowMenu->removeAction(action);
            action->deleteLater();
        }
    }
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    int number = 0;
    for (QMdiSubWindow* window : windows) {
        // Hidden frames, which are closed windows kept alive, are not listed, and numbering counts
        // only listed ones. With three frames and the second hidden, the items read &1 and &2, and
        // the separator appears only when one is listed.
        if (!window->isVisible())
            continue;
        if (number == 0)
            m_windowMenu->addSeparator();
        ++number;
        QAction* action =
            m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(number).arg(window->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == m_mdiArea->activeSubWindow());
        // The guarded pointer makes an item whose window was deleted after the menu opened do
        // nothing.
        connect(action, &QAction::triggered, this, [this, window = QPointer<QMdiSubWindow>(window)] {
            if (window)
                m_mdiArea->setActiveSubWindow(window);
        });
    }
}

void MDIMain::UpdateMenuStates()
{
    auto enable = [this](const char* name, bool on) {
        if (QAction* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    // One factory gates all eight terminal items together.
    const bool terminals = static_cast<bool>(m_factories.terminal);
    for (const TerminalMenuItem& item : TerminalMenuItems)
        enable(item.name, terminals);
    enable("menuPingTest", static_cast<bool>(m_factories.pingTest));
    enable("menuPingTest2", static_cast<bool>(m_factories.pingTest));
    enable("menuOrbexLoader", static_cast<bool>(m_factories.loader));
    enable("menuPortSettings", static_cast<bool>(m_factories.portSettings));
    enable("menuThroughputTest", static_cast<bool>(m_factories.dataTest));
}

// --- Window slots ----------------------------------------------------------------------------------------

void MDIMain::Adopt(ChildForm* form)
{
    // The form's layout must not hold it at its controls' minimum size (see ChildForm::minimumSizeHint).
    if (QLayout* layout = form->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    QMdiSubWindow* frame = m_mdiArea->addSubWindow(form);
    // Keeping the form alive when its frame closes keeps the slots valid, and reopening shows the
    // same form with its contents.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->hide();
}

bool MDIMain::IsOpen(const ChildForm* form) const
{
    // A form created but never shown, or shown and closed again, counts as not open.
    return form && form->IsLoaded() && form->SubWindow() && form->SubWindow()->isVisible();
}

void MDIMain::ShowForm(ChildForm* form)
{
    if (!form)
        return;
    QMdiSubWindow* frame = form->SubWindow();
    if (!frame)
        return;
    // Opening may wait in a message box, and the window may be closed meanwhile (File > Exit, SIGTERM): a
    // window closed during its opening is left closed.
    const ChildForm::HandlerScope running(*form);
    if (!frame->isVisible()) {
        // The form first (closing its frame hid it), so that it opens once, with its frame.
        form->show();
        frame->show();
    }
    if (!form->IsLoaded()) {
        // Closed from inside its own showing, the frame may have come up all the same.
        if (frame->isVisible())
            frame->close();
        return;
    }
    // A minimised window comes back to its normal size before it is activated.
    if (frame->isMinimized())
        frame->showNormal();
    m_mdiArea->setActiveSubWindow(frame);
    frame->raise();
}

ChildForm* MDIMain::TerminalSlot(int windowNumber) const
{
    // Out-of-range numbers give null, which ShowForm ignores.
    if (windowNumber < 0 || windowNumber >= TerminalCount)
        return nullptr;
    return m_terminals[static_cast<size_t>(windowNumber)];
}

DataTestForm* MDIMain::DataTestSlot(int index) const
{
    if (index < 0 || index >= DataTestCount)
        return nullptr;
    return m_dataTests[static_cast<size_t>(index)];
}

ChildForm* MDIMain::EnsureTerminal(int windowNumber)
{
    if (windowNumber < 0 || windowNumber >= TerminalCount)
        return nullptr;
    auto& slot = m_terminals[static_cast<size_t>(windowNumber)];
    // A factory that returns null leaves the slot empty, so the next call tries again.
    if (!slot && m_factories.terminal) {
        slot = m_factories.terminal(windowNumber);
        if (slot)
            Adopt(slot);
    }
    return slot;
}

// The slot is a QPointer, so a form that has been deleted reads as null and the next call makes a
// new one.
ChildForm* MDIMain::EnsureSingle(QPointer<ChildForm>& slot, const std::function<ChildForm*()>& factory)
{
    if (!slot && factory) {
        slot = factory();
        if (slot)
            Adopt(slot);
    }
    return slot;
}

ChildForm* MDIMain::EnsurePortSettings()
{
    // Without this early return, the wrapping lambda below would be a non-empty factory that calls
    // an empty std::function, which throws std::bad_function_call.
    if (!m_factories.portSettings)
        return m_portSettings;
    return EnsureSingle(m_portSettings,
                        [this] { return m_factories.portSettings([this] { DisplayComPorts(); }); });
}
ChildForm* MDIMain::EnsurePingTest()
{
    return EnsureSingle(m_pingTest, m_factories.pingTest);
}
ChildForm* MDIMain::EnsureLoader()
{
    return EnsureSingle(m_loader, m_factories.loader);
}

DataTestForm* MDIMain::EnsureDataTest(int index)
{
    if (index < 0 || index >= DataTestCount)
        return nullptr;
    auto& slot = m_dataTests[static_cast<size_t>(index)];
    if (!slot && m_factories.dataTest) {
        slot = m_factories.dataTest();
        if (slot) {
            Adopt(slot);
            // The index is set once at creation; OpenDataTest sets it again before each showing.
            slot->SetTestIndex(index);
        }
    }
    return slot;
}

void MDIMain::ShowTerminal(int windowNumber)
{
    ShowForm(EnsureTerminal(windowNumber));
}
void MDIMain::ShowPortSettings()
{
    ShowForm(EnsurePortSettings());
}
void MDIMain::ShowPingTest()
{
    ShowForm(EnsurePingTest());
}
void MDIMain::ShowLoader()
{
    ShowForm(EnsureLoader());
}

void MDIMain::OpenDataTest()
{
    // Opens the first slot whose window is not open, so with windows 0 and 1 open it opens 2. With
    // all DataTestCount slots open nothing happens, and a failed creation stops the search.
    for (int index = 0; index < DataTestCount; ++index) {
        if (IsOpen(DataTestSlot(index)))
            continue;
        DataTestForm* form = EnsureDataTest(index);
        if (!form)
            return;
        form->SetTestIndex(index);
        ShowForm(form);
        return;
    }
}

void MDIMain::JumpToNextThroughputForm(int index)
{
    // An index out of range gives null and nothing happens. An open window is not shown again,
    // only resumed.
    DataTestForm* form = EnsureDataTest(index);
    if (!form)
        return;
    if (!IsOpen(form))
        ShowForm(form);
    // A window closed while it opened has no test to resume.
    if (IsOpen(form))
        form->ResumeTest();
}

void MDIMain::ShowAbout()
{
    // A modal dialog on the stack, destroyed when exec returns.
    formAbout about(m_releaseLabel, this);
    about.exec();
}

// --- Edit menu -------------------------------------------------------------------------------------------

namespace {
RichTextBox* ActiveRichTextBox(QMdiArea* area)
{
    // Null when no child is active, when the active widget is not a ChildForm, or when the form
    // has no focused rich text box.
    QMdiSubWindow* frame = area->activeSubWindow();
    auto* form = frame ? qobject_cast<ChildForm*>(frame->widget()) : nullptr;
    return form ? form->FocusedRichTextBox() : nullptr;
}
} // namespace

void MDIMain::EditCut()
{
    // A locked box still has its selection copied; only the removal is skipped.
    EditCopy();
    RichTextBox* box = ActiveRichTextBox(m_mdiArea);
    if (box && !box->IsLocked())
        box->ReplaceSelection(QString());
}

void MDIMain::EditCopy()
{
    RichTextBox* box = ActiveRichTextBox(m_mdiArea);
    if (!box)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    // With no box the clipboard is left untouched; with one, an empty selection leaves the
    // clipboard empty.
    clipboard->clear();
    clipboard->setText(box->SelectedText());
}

void MDIMain::EditPaste()
{
    RichTextBox* box = ActiveRichTextBox(m_mdiArea);
    // A locked box ignores the paste.
    if (box && !box->IsLocked())
        box->ReplaceSelection(QApplication::clipboard()->text());
}

// --- Window arrangement and closing ----------------------------------------------------------------------

void MDIMain::ArrangeWindows(int arrangement)
{
    switch (arrangement) {
    case 0:
        m_mdiArea->cascadeSubWindows();
        break;
    case 1:
        Tile(false);
        break;
    case 2:
        Tile(true);
        break;
    case 3:
        ArrangeIcons();
        break;
    // Codes other than 0 to 3 do nothing.
    default:
        break;
    }
}

namespace {
QList<QMdiSubWindow*> NormalWindows(QMdiArea* area)
{
    QList<QMdiSubWindow*> result;
    for (QMdiSubWindow* window : area->subWindowList(QMdiArea::CreationOrder)) {
        // Visible, not minimised frames, in creation order; Tile arranges only these.
        if (window->isVisible() && !window->isMinimized())
            result << window;
    }
    return result;
}
} // namespace

void MDIMain::Tile(bool sideBySide)
{
    // Tiling horizontally stacks the windows from top to bottom, each the full width of the area; tiling
    // vertically puts them side by side, each the full height.
    const QList<QMdiSubWindow*> windows = NormalWindows(m_mdiArea);
    const QRect area = m_mdiArea->viewport()->rect();
    const int length = sideBySide ? area.width() : area.height();
    // With an area 700 high and three windows, the bands start at 0, 233 and 466 and are 233, 233
    // and 234 high, so the rounding leaves no gap. An empty list does nothing.
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const int start = static_cast<int>(length * i / windows.size());
        const int end = static_cast<int>(length * (i + 1) / windows.size());
        // Restoring first lets a maximised window take the tile geometry.
        windows[i]->showNormal();
        if (sideBySide)
            windows[i]->setGeometry(start, 0, end - start, area.height());
        else
            windows[i]->setGeometry(0, start, area.width(), end - start);
    }
}

void MDIMain::ArrangeIcons()
{
    // Minimised windows in rows along the bottom of the area, left to right.
    const QRect area = m_mdiArea->viewport()->rect();
    int x = 0;
    int y = area.height();
    int rowHeight = 0;
    // Hidden frames and frames that are not minimised keep their places.
    for (QMdiSubWindow* window : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isVisible() || !window->isMinimized())
            continue;
        const QSize size = window->size();
        // With an area 500 wide and minimised frames 200 by 30, two frames sit on the bottom row
        // at x 0 and 200. The third would reach 600, so it starts a row 30 higher. The x > 0 test
        // gives a frame wider than the area a row to itself.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        // Each row takes the height of its first frame.
        if (rowHeight == 0)
            rowHeight = size.height();
        window->move(x, y - rowHeight);
        x += size.width();
    }
}

void MDIMain::CloseAll()
{
    m_timerCloseAll.start();
}

void MDIMain::CloseAllNow()
{
    // Stopping the timer covers a direct call while a CloseAll is still waiting.
    m_timerCloseAll.stop();
    // Last opened first; the main window last, which runs its closing sequence and ends the program.
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    // Only visible frames are closed, from the newest down. close() then runs closeEvent, which
    // saves the settings and closes the ports.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isVisible())
            (*it)->close();
    }
    close();
}
