#pragma once

#include "core/ModeFlags.h"
#include "dialogs/PortSettingsEditor.h"
#include "widgets/ChildForm.h"

#include <QMap>
#include <QStringList>
#include <array>
#include <functional>

class ControlDragDrop;
class FormMnemonics;
class Prompter;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class classComm;

// Where the serial line of a Com number is: the window shows and edits the device path that a Com number
// maps to. Without these the path box is hidden and Com numbers are all there is.
struct SerialPathHooks
{
    std::function<QString(int comNumber)> pathFor;
    std::function<void(int comNumber, const QString& path)> storePath;
    std::function<QStringList()> devicesPresent;
};

// The Port Settings window: edits the configured settings of the Primary and Secondary port objects (kind,
// serial line, host and ports) and the advanced settings both share. The decisions are a
// PortSettingsEditor's; the window shows its state in the controls and feeds every change back to it. Each
// opening reads the port objects again; OK writes both, closing and reopening the ports in use; Cancel writes
// nothing.
class formPortSettings : public ChildForm
{
    Q_OBJECT
public:
    static constexpr int PrimaryTab = 0;
    static constexpr int SecondaryTab = 1;
    static constexpr int AdvancedTab = 2;

    // onClosed runs each time the window closes, however it is closed.
    formPortSettings(classComm& primary, classComm& secondary, const ModeFlags& flags, Prompter& prompter,
                     std::function<void()> onClosed = {}, SerialPathHooks pathHooks = {},
                     QWidget* parent = nullptr);
    ~formPortSettings() override;

    void SetSerialPathHooks(SerialPathHooks hooks);
    // Reads both port objects again into the controls.
    void UpdateChanges();

    const PortSettingsEditor& Editor() const { return m_editor; }

    // The buttons' work.
    void PressOk();
    void PressCancel();
    void PressSwap();

    // The controls of one port's tab.
    struct PortControls
    {
        QGroupBox* frame = nullptr;
        QGroupBox* frameSelect = nullptr;
        std::array<QRadioButton*, 4> kinds{}; // Com, IP, OIP, UDP
        QComboBox* portNum = nullptr;
        QComboBox* devicePath = nullptr;
        QComboBox* baudRate = nullptr;
        QComboBox* dataBits = nullptr;
        QComboBox* parity = nullptr;
        QComboBox* stopBits = nullptr;
        QComboBox* dtrEnable = nullptr;
        QComboBox* txMode = nullptr;
        QLineEdit* remoteHost = nullptr;
        QSpinBox* remotePort = nullptr;
        QSpinBox* localPort = nullptr;
    };

    QTabWidget* tabPortSettings = nullptr;
    std::array<PortControls, PortSettingsEditor::PortCount> ports{};
    QGroupBox* frameAdvancedSettings = nullptr;
    QSpinBox* textSyncChar = nullptr;
    QSpinBox* textEscChar = nullptr;
    QCheckBox* checkIgnoreDCD = nullptr;
    QDoubleSpinBox* textDcdTimeout = nullptr;
    QDoubleSpinBox* textCtsTimeout = nullptr;
    QDoubleSpinBox* textIpResponseInterval = nullptr;
    QComboBox* comboDmpBaudrate = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonSwap = nullptr;

protected:
    void OnOpen() override;
    void OnClose() override;
    bool IsResizable() const override { return false; }
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildPortTab(int which, const QString& name);
    QWidget* BuildAdvancedTab();
    void ConnectPortTab(int which);
    void ConnectAdvancedTab();
    void LoadPortSettings();
    // Shows the editor's state in the controls: one port's tab (its kind rule included), the advanced tab.
    void UpdatePortControls(int which);
    void UpdateAdvancedControls();
    void UpdateTabFrames();
    void UpdateDevicePath(int which);
    // Takes what the entry fields show as their values (a field still being typed in included).
    void CommitEntries();
    // Shows why OK refused, if it did (the Port Number Error box); true when refused.
    bool ShowRefusal(PortSettingsEditor::ApplyResult result);
    // The device path each tab shows; none without the path hooks.
    PortSettingsEditor::DevicePaths ShownDevicePaths() const;
    bool ConfirmDevicePaths(const HandlerScope& scope);
    // Whether the user typed or chose, during this opening, a path other than the stored one for the Com
    // number of that port.
    bool PathChanged(int which) const;
    void StoreDevicePaths();
    void CloseWindow();

    classComm& m_primary;
    classComm& m_secondary;
    ModeFlags m_flags;
    Prompter& m_prompter;
    std::function<void()> m_onClosed;
    SerialPathHooks m_pathHooks;
    PortSettingsEditor m_editor;
    // Device paths edited during this opening, by Com number; the others are the hooks'.
    QMap<int, QString> m_editedPaths;
    // Set while the window writes the editor's state into the controls, whose change signals must not feed it
    // back.
    bool m_updating = false;
    ControlDragDrop* m_dragDrop = nullptr;
    FormMnemonics* m_mnemonics = nullptr;
};
