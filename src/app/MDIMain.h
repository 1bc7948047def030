#pragma once

#include "app/FormFactories.h"
#include "core/ModeFlags.h"
#include "widgets/ChildForm.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>

class Prompter;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class classComm;
class formSocketDialog;
class PortSocket;
class QtSerialDevice;
class SerialDeviceMap;

// The main window: a multiple-document frame holding every other window as a child, the two port objects,
// the menus and the three-panel status bar. Start() restores everything from the settings file; closing
// saves everything back.
class MDIMain : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int TerminalCount = 8;
    static constexpr int DataTestCount = 11;
    static constexpr int RestoredDataTests = 10;
    static constexpr int CloseAllDelayMs = 1000;

    // iniFileName empty: the settings file in use is worked out by GetIniFileName at start and at close.
    MDIMain(const ModeFlags& flags, Prompter& prompter, FormFactories factories, QString iniFileName = {},
            QWidget* parent = nullptr);
    ~MDIMain() override;

    // The start-up sequence; call once, after construction.
    void Start();

    void RestoreFormParameters(const QString& fileName, const QString& sectionName);
    void SaveFormParameters(const QString& fileName, const QString& sectionName);
    void IncrementTestNumber(bool flag);
    void DisplayComPorts();
    void DisplayFilenames();
    void JumpToNextThroughputForm(int index);
    void CloseAll();

    const ModeFlags& Flags() const { return m_flags; }
    QString ReleaseLabel() const { return m_releaseLabel; }
    QString UserDataFileName() const { return m_userDataFileName; }
    void SetUserDataFileName(const QString& name) { m_userDataFileName = name; }
    classComm& Primary() { return *m_primary; }
    classComm& Secondary() { return *m_secondary; }
    // Which device each Com number opens; restored at start, saved at close.
    SerialDeviceMap& SerialDevices() { return *m_serialDevices; }
    QMdiArea* MdiArea() const { return m_mdiArea; }
    QString StatusPanelText(int panel) const;
    ChildForm* TerminalSlot(int windowNumber) const;
    DataTestForm* DataTestSlot(int index) const;
    ChildForm* PortSettingsSlot() const { return m_portSettings; }
    ChildForm* PingTestSlot() const { return m_pingTest; }
    ChildForm* LoaderSlot() const { return m_loader; }
    QTimer& TimerCloseAll() { return m_timerCloseAll; }
    // The settings file as worked out at start-up.
    QString IniFileName() const { return m_iniFileName; }

    // Menu actions: what the menus and tests trigger.
    void ShowTerminal(int windowNumber);
    void ShowPortSettings();
    void ShowPingTest();
    void ShowLoader();
    void OpenDataTest();
    void ShowAbout();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void ArrangeWindows(int arrangement);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildStatusBar();
    QAction* AddAction(QMenu* menu, const char* objectName, const QString& caption, void (MDIMain::*slot)());
    void FillWindowMenu();
    void UpdateMenuStates();
    QString WorkOutIniFileName() const;
    void RestoreWindows(const QString& fileName);
    // Makes the window large enough for the child windows it holds, within the screen.
    void FitChildrenOnScreen();
    void HandSocketsToPorts();
    void SaveWindows(const QString& fileName);
    // Puts a new form into the main window's area, hidden.
    void Adopt(ChildForm* form);
    // Brings an open form to the front, or shows it.
    void ShowForm(ChildForm* form);
    bool IsOpen(const ChildForm* form) const;
    ChildForm* EnsureTerminal(int windowNumber);
    ChildForm* EnsureSingle(QPointer<ChildForm>& slot, const std::function<ChildForm*()>& factory);
    ChildForm* EnsurePortSettings();
    ChildForm* EnsurePingTest();
    ChildForm* EnsureLoader();
    DataTestForm* EnsureDataTest(int index);
    void Tile(bool sideBySide);
    void ArrangeIcons();
    void CloseAllNow();

    ModeFlags m_flags;
    Prompter& m_prompter;
    FormFactories m_factories;
    QString m_fixedIniFileName;
    QString m_iniFileName;
    QString m_releaseLabel;
    QString m_userDataFileName;
    bool m_closed = false;
    bool m_sizeFromChildren = false;

    // The sockets the port objects drive, and the dialog they show while setting one up; declared before
    // the port objects so that they outlive them.
    std::unique_ptr<PortSocket> tcpPrimary;
    std::unique_ptr<PortSocket> tcpSecondary;
    std::unique_ptr<PortSocket> udpPrimary;
    std::unique_ptr<PortSocket> udpSecondary;
    std::unique_ptr<PortSocket> icmpPrimary;
    std::unique_ptr<PortSocket> icmpSecondary;
    std::unique_ptr<formSocketDialog> m_socketDialog;
    // The serial lines and port timers, bound to the port objects, likewise declared before them; the map
    // before the lines that use it.
    std::unique_ptr<SerialDeviceMap> m_serialDevices;
    std::unique_ptr<QtSerialDevice> serialPrimary;
    std::unique_ptr<QtSerialDevice> serialSecondary;
    QTimer portTimerPrimary;
    QTimer portTimerSecondary;
    std::unique_ptr<classComm> m_primary;
    std::unique_ptr<classComm> m_secondary;

    QMdiArea* m_mdiArea = nullptr;
    std::array<QLabel*, 3> m_statusPanels{};
    QTimer m_timerCloseAll;

    std::array<QPointer<ChildForm>, TerminalCount> m_terminals;
    QPointer<ChildForm> m_portSettings;
    QPointer<ChildForm> m_pingTest;
    QPointer<ChildForm> m_loader;
    std::array<QPointer<DataTestForm>, DataTestCount> m_dataTests;

    QMenu* m_windowMenu = nullptr;
    QList<QAction*> m_arrangeActions;
};
