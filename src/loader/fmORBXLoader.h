#pragma once

#include "loader/LoaderControlStates.h"
#include "loader/LoaderController.h"
#include "widgets/ChildForm.h"

#include <QSize>
#include <QString>
#include <array>
#include <functional>

class FormMnemonics;
class Prompter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TerminalTextBox;

// Every control of the loader window, named as the window names them (each control's objectName is the
// same). Option pairs are arrays in the order of their index; both options of a pair carry the pair's name
// and an "index" property.
struct LoaderControls
{
    // "Orbex Login", always shown.
    QGroupBox* frameLogin = nullptr;
    QLineEdit* txtServer = nullptr;
    QLineEdit* TxtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkTelnetOnly = nullptr;
    QCheckBox* chkPassive = nullptr;
    QPushButton* cmdConnect = nullptr;
    QPushButton* cmdDisconnect = nullptr;
    QCheckBox* chkTelnetProxy = nullptr;
    QLabel* lblProxyIPAddr = nullptr;
    QLineEdit* txtProxyServer = nullptr;
    QLabel* lblProxyPort = nullptr;
    QLineEdit* txtPort = nullptr;
    QPushButton* cmdProxyConnect = nullptr;
    QPushButton* cmdProxyDisconnect = nullptr;

    // "Command Line Interface", always shown.
    QGroupBox* frameCLI = nullptr;
    QComboBox* TextCommand = nullptr;
    QPushButton* CommandSubmit = nullptr;
    TerminalTextBox* TextReceived = nullptr;
    QPushButton* cmdClearCLI = nullptr;
    QPushButton* CommandStationReset = nullptr;
    QPushButton* cmdFlashLEDs = nullptr;
    QLabel* LabelEthIP = nullptr;
    QLabel* LabelEthMAC = nullptr;
    QLabel* LabelRFIP = nullptr;
    QLabel* LabelRFMAC = nullptr;

    // The pages of the other work.
    QTabWidget* tabPages = nullptr;
    QWidget* pageExecuteAll = nullptr;
    QWidget* pageFiles = nullptr;
    QWidget* pageSecurity = nullptr;
    QWidget* pageFleet = nullptr;

    // Execute all.
    QPlainTextEdit* TextIPAddressList = nullptr;
    QPlainTextEdit* TextCLICommandList = nullptr;
    QPushButton* cmdExecuteAll = nullptr;
    QPushButton* cmdUploadFilesToAll = nullptr;
    QPushButton* cmdUploadFirmwareToAll = nullptr;
    QCheckBox* chkResetAfterCompletion = nullptr;
    QPushButton* cmdAbort = nullptr;
    QPushButton* cmdSkipToNextRadio = nullptr;
    QLabel* lblExecuteAllTimeOut1 = nullptr;

    // Files and firmware.
    QGroupBox* frameCurrentDirectory = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    std::array<QRadioButton*, 2> OptFileList{};
    QPushButton* CommandShowFiles = nullptr;
    QPushButton* CommandRefresh = nullptr;
    QGroupBox* frameFileCommands = nullptr;
    QPushButton* CommandGet = nullptr;
    QPushButton* CommandDelete = nullptr;
    QPushButton* CommandUploadFiles = nullptr;
    QGroupBox* frameFirmware = nullptr;
    QPushButton* CommandSmartUpgrade = nullptr;
    QPushButton* CommandVerifyPackage = nullptr;
    QPushButton* CommandUpdateRFDeck = nullptr;
    QLabel* Label_FTPStatus = nullptr;

    // Security and checkpoints.
    QGroupBox* frameHalvard = nullptr;
    QLineEdit* txtHVPLogin = nullptr;
    QPushButton* cmdHVPLogin = nullptr;
    QPushButton* cmdRestoreHVPDefaults = nullptr;
    QLineEdit* txtHVPPassword = nullptr;
    QComboBox* cmbHVPKeyStrength = nullptr;
    QLineEdit* txtHVPDataKey = nullptr;
    QLabel* lblHVPKeyLength = nullptr;
    QPushButton* cmdSetHVPParms = nullptr;
    QPushButton* cmdHVPRules = nullptr;
    QGroupBox* framePassword = nullptr;
    QLineEdit* Text_Password1 = nullptr;
    QPushButton* CommandPassword = nullptr;
    QPushButton* cmdResetPassword = nullptr;
    QGroupBox* frameRestoreDefaults = nullptr;
    QPushButton* cmdRestoreDefaults = nullptr;
    QGroupBox* frameCheckpoint = nullptr;
    QPushButton* cmdCreateCheckpoint = nullptr;
    QPushButton* cmdCreateDownloadCheckpoint = nullptr;
    QPushButton* cmdUploadConfig = nullptr;
    QCheckBox* chkModFilename = nullptr;
    QLineEdit* txtPrefix = nullptr;

    // Fleetview import list.
    QGroupBox* frameFleetSetup = nullptr;
    QLineEdit* txtHeadOrbexIP = nullptr;
    QLineEdit* textFVAccount = nullptr;
    QGroupBox* frameFleetMode = nullptr;
    std::array<QRadioButton*, 2> optNetMode{};
    QGroupBox* frameFleetAddresses = nullptr;
    QRadioButton* optRFIPAddr = nullptr;
    QRadioButton* optEthIPAddr = nullptr;
    QPushButton* cmdGetFVIPList = nullptr;
    QGroupBox* frameFleetIPList = nullptr;
    QPlainTextEdit* textFVIPList = nullptr;
    QGroupBox* frameFleetImportList = nullptr;
    QPushButton* cmdGetFVImportData = nullptr;
    TerminalTextBox* textFVImportList = nullptr;
    QPushButton* cmdSaveFVImportList = nullptr;
    QPushButton* cmdClearFVList = nullptr;
    QPushButton* cmdAbort2 = nullptr;
    QPushButton* cmdSkipToNextRadio2 = nullptr;
    QLabel* lblExecuteAllTimeOut2 = nullptr;
};

// The radio loader window: the login and command-line frames beside the pages of execute-all, file and
// firmware, security and checkpoint, and fleet work. The window lays the controls out and keeps the rules
// that concern only them (proxy fields, compact size, Enter, command history, stored lists); its buttons
// are wired to the loader's session work by whoever owns that work, through Controls().
class fmORBXLoader : public ChildForm
{
    Q_OBJECT
public:
    // The form's own size (inside its frame): with every page, and with "Telnet Only" ticked (the login and
    // command-line frames alone).
    static constexpr QSize FullSize{1000, 600};
    static constexpr QSize CompactSize{480, 600};

    explicit fmORBXLoader(Prompter& prompter, QWidget* parent = nullptr);
    ~fmORBXLoader() override;

    const LoaderControls& Controls() const { return m_controls; }
    // The session and run work the buttons drive.
    LoaderController& Controller() { return *m_controller; }

    // Sets the enabled state of every control that the session and run flags govern, and the security
    // login button's caption.
    void ApplyControlStates(const LoaderControlStates& states);

    // After a command was sent: its text is selected whole, ready to be typed over, and joins the history
    // unless the very same text is there already.
    void AddCommandToHistory(const QString& text);

    // The radios' factory-default password (a setting; txtPassword starts with it).
    QString DefaultPassword() const { return m_defaultPassword; }

    // Whether the window is in its compact telnet-only size.
    bool IsCompact() const;
    // The size it opens at (the frame of the main window's area takes it): full or compact.
    QSize sizeHint() const override;

    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override;
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override;

protected:
    // The stored placement is the position only: the size follows "Telnet Only".
    bool IsResizable() const override { return false; }
    void OnOpen() override;
    void OnClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildLoginFrame();
    QWidget* BuildCliFrame();
    QWidget* BuildExecuteAllPage();
    QWidget* BuildFilesPage();
    QWidget* BuildSecurityPage();
    QWidget* BuildFleetPage();
    void ShowProxyControls(bool shown);
    void SetCompact(bool compact);
    bool IsMultiLineList(const QWidget* widget) const;
    void UpdateDefaultButton();
    // fmORBXLoaderSession.cpp: the buttons to the controller, what it says to the controls.
    void WireController();
    void RunHeld(void (LoaderController::*operation)());
    void ReadInputs();
    void UpdateInputs(const std::function<void(LoaderController::Inputs&)>& change);
    void RefreshControls();
    void AppendReceived(const QString& text);
    void SubmitCommand();
    void ShowTimeout(int secondsLeft, bool visible);

    LoaderControls m_controls;
    Prompter& m_prompter;
    LoaderController* m_controller = nullptr;
    FormMnemonics* m_mnemonics = nullptr;
    QString m_defaultPassword;
    bool m_sized = false;
};
