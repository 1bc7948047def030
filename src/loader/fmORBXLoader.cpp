/*
 * Builds the loader window: a login frame and a command-line frame on the left, and four tab pages
 * on the right. Every control is created, named and stored in m_controls, which ApplyControlStates
 * and the other methods use. On top of the layout, an application-wide event filter turns Enter
 * into a click on the focused button or on Send, except inside the multi-line lists, and
 * UpdateDefaultButton shows the same rule through the default button's look. Telnet Only hides the
 * tab pages and shrinks the window to CompactSize, and the proxy box shows or hides its two rows.
 * The two lists are saved and restored with the settings, while the factory default password is
 * only read.
 */
#include "loader/fmORBXLoader.h"

#include "core/IniAccess.h"
#include "loader/ListSettingText.h"
#include "loader/LoaderSettings.h"
#include "widgets/FormMnemonics.h"
#include "widgets/TerminalTextBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same widget, so creating, naming and storing a control fit
// in one expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The buddy lets the "&" letter in the caption move the focus to that control.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// A label that shows a value the radio reported: sunken, and selectable so that it can be copied.
QLabel* ValueLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = Named(new QLabel(text, parent), name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wide enough for a MAC address written as six pairs, plus 8 pixels for the sunken frame, so a
    // reported value is not cut short.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00:00:00")) + 8);
    return label;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent)
{
    return Named(new QPushButton(caption, parent), name);
}

// The "index" property tells apart options that share one object name, as the two file-list
// options and the two mode options do.
QRadioButton* Option(const char* name, int index, const QString& caption, QWidget* parent)
{
    auto* option = Named(new QRadioButton(caption, parent), name);
    option->setProperty("index", index);
    return option;
}

QPlainTextEdit* ListBox(const char* name, QWidget* parent)
{
    auto* list = Named(new QPlainTextEdit(parent), name);
    // No wrapping, so each address or command stays on one visible line.
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control; a list of addresses or commands has no use for a tab character.
    list->setTabChangesFocus(true);
    return list;
}

// The login password box masks with "*" whatever the desktop style's own mask character is.
class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Only the password-character hint changes; every other hint goes to the style being
        // wrapped.
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The countdown comes and goes between radios during a run: the buttons beside it must not move under the
// user's pointer meanwhile.
void KeepPlaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    // The layout keeps the widget's space while it is hidden.
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

// The default password starts as the built-in one; RestoreFormParameters may replace it with the
// configured value.
fmORBXLoader::fmORBXLoader(Prompter& prompter, QWidget* parent)
    : ChildForm(parent), m_prompter(prompter), m_defaultPassword(LoaderSettings::DefaultPasswordDefault())
{
    setObjectName(QStringLiteral("fmORBXLoader"));
    setWindowTitle(QStringLiteral("Orbex Loader"));

    // Built in reading order, which is also the order Tab goes through the controls.
    auto* left = new QVBoxLayout;
    // The CLI frame takes all spare height below the login frame.
    left->addWidget(BuildLoginFrame());
    left->addWidget(BuildCliFrame(), 1);

    auto& c = m_controls;
    // A "&" in a tab title marks its keyboard letter; "&&" shows one ampersand.
    c.tabPages = Named(new QTabWidget(this), "tabPages");
    c.tabPages->addTab(BuildExecuteAllPage(), QStringLiteral("E&xecute All"));
    c.tabPages->addTab(BuildFilesPage(), QStringLiteral("Files && Fi&rmware"));
    c.tabPages->addTab(BuildSecurityPage(), QStringLiteral("Se&curity && Checkpoints"));
    c.tabPages->addTab(BuildFleetPage(), QStringLiteral("Fleet&view"));

    auto* layout = new QHBoxLayout(this);
    // The left column and the tab pages share the width equally.
    layout->addLayout(left, 1);
    layout->addWidget(c.tabPages, 1);

    // The proxy box starts unticked, so its rows start hidden and follow the box from then on.
    ShowProxyControls(false);
    connect(c.chkTelnetProxy, &QCheckBox::toggled, this, &fmORBXLoader::ShowProxyControls);
    // Telnet Only switches the window between its full and compact shape.
    connect(c.chkTelnetOnly, &QCheckBox::toggled, this, &fmORBXLoader::SetCompact);
    connect(c.cmdClearCLI, &QPushButton::clicked, c.TextReceived, &TerminalTextBox::Clear);

    WireController();

    m_mnemonics = new FormMnemonics(this);
    // Enter is watched before any control sees it (a combo box or a tree would take it for itself), and the
    // default button's look follows the focus.
    qApp->installEventFilter(this);
    // A focus change anywhere in the application, not only in this form, recomputes the default
    // button's look.
    connect(qApp, &QApplication::focusChanged, this, &fmORBXLoader::UpdateDefaultButton);
    // Called once now, so the look is right before the first focus change.
    UpdateDefaultButton();

    // The full size at first; OnOpen and SetCompact adjust it later.
    resize(FullSize);
}

fmORBXLoader::~fmORBXLoader()
{
    // The base class's destruction still moves the focus: nothing of this class may run by then.
    qApp->removeEventFilter(this);
    // Drops every connection from the application object to this form, focusChanged included.
    disconnect(qApp, nullptr, this, nullptr);
}

// --- Layout ------------------------------------------------------------------------------------------------

QWidget* fmORBXLoader::BuildLoginFrame()
{
    auto& c = m_controls;
    // The group box is stored as well as returned, and the login controls are its children.
    auto* frame = c.frameLogin = Named(new QGroupBox(QStringLiteral("Orbex Login"), this), "frameLogin");

    c.txtServer = Named(new QLineEdit(QStringLiteral("192.168.205.1"), frame), "txtServer");
    c.TxtUser = Named(new QLineEdit(QStringLiteral("Admin"), frame), "TxtUser");
    // The password field starts with the default password; a restore replaces it only while it
    // still holds that value.
    c.txtPassword = Named(new QLineEdit(m_defaultPassword, frame), "txtPassword");
    c.txtPassword->setEchoMode(QLineEdit::Password);
    auto* star = new StarPasswordStyle;
    // The style is parented to the password field so it is deleted with it, since setStyle does
    // not take ownership of a style.
    star->setParent(c.txtPassword);
    c.txtPassword->setStyle(star);
    c.chkTelnetOnly = Named(new QCheckBox(QStringLiteral("Telnet Only"), frame), "chkTelnetOnly");
    c.chkPassive = Named(new QCheckBox(QStringLiteral("Passive FTP syntax"), frame), "chkPassive");
    c.cmdConnect = Button("cmdConnect", QStringLiteral("Connect"), frame);
    c.cmdDisconnect = Button("cmdDisconnect", QStringLiteral("Disconnect"), frame);
    c.chkTelnetProxy = Named(new QCheckBox(QStringLiteral("Telnet Proxy"), frame), "chkTelnetProxy");
    c.txtProxyServer = Named(new QLineEdit(QStringLiteral("192.168.205.254"), frame), "txtProxyServer");
    c.txtPort = Named(new QLineEdit(QStringLiteral("23"), frame), "txtPort");
    // Six digits' width plus a margin, enough for any port number.
    c.txtPort->setMaximumWidth(c.txtPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    c.cmdProxyConnect = Button("cmdProxyConnect", QStringLiteral("Connect To Proxy"), frame);
    c.cmdProxyDisconnect = Button("cmdProxyDisconnect", QStringLiteral("Disconnect From Proxy"), frame);
    c.lblProxyIPAddr =
        Named(Caption(QStringLiteral("IP Address:"), c.txtProxyServer, frame), "lblProxyIPAddr");
    c.lblProxyPort = Named(Caption(QStringLiteral("Port:"), c.txtPort, frame), "lblProxyPort");

    // Fields on the left, the choices and buttons beside them; the proxy rows below, shown on demand.
    auto* grid = new QGridLayout(frame);
    // Column 0 holds captions, column 1 the fields (the only stretching column), and columns 2 and
    // 3 the check boxes. Rows 4 and 5 belong to the proxy and hide with its box.
    grid->addWidget(Caption(QStringLiteral("Orbex IP Address:"), c.txtServer, frame), 0, 0);
    grid->addWidget(c.txtServer, 0, 1);
    grid->addWidget(c.chkTelnetOnly, 0, 2, 1, 2);
    grid->addWidget(Caption(QStringLiteral("&Username:"), c.TxtUser, frame), 1, 0);
    grid->addWidget(c.TxtUser, 1, 1);
    grid->addWidget(c.chkPassive, 1, 2, 1, 2);
    grid->addWidget(Caption(QStringLiteral("P&assword:"), c.txtPassword, frame), 2, 0);
    grid->addWidget(c.txtPassword, 2, 1);
    grid->addWidget(c.chkTelnetProxy, 2, 2, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(c.cmdConnect);
    buttons->addWidget(c.cmdDisconnect);
    // The Connect buttons span columns 1 to 3 under the fields and check boxes.
    grid->addLayout(buttons, 3, 1, 1, 3);
    grid->addWidget(c.lblProxyIPAddr, 4, 0);
    grid->addWidget(c.txtProxyServer, 4, 1);
    grid->addWidget(c.lblProxyPort, 4, 2, Qt::AlignRight);
    grid->addWidget(c.txtPort, 4, 3);
    auto* proxyButtons = new QHBoxLayout;
    proxyButtons->addWidget(c.cmdProxyConnect);
    proxyButtons->addWidget(c.cmdProxyDisconnect);
    grid->addLayout(proxyButtons, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    return frame;
}

QWidget* fmORBXLoader::BuildCliFrame()
{
    auto& c = m_controls;
    auto* frame = c.frameCLI =
        Named(new QGroupBox(QStringLiteral("Command Line Interface"), this), "frameCLI");

    c.TextCommand = Named(new QComboBox(frame), "TextCommand");
    // An editable combo box: the field is typed into, and the drop-down holds earlier commands.
    c.TextCommand->setEditable(true);
    // The history grows only with commands that were sent (AddCommandToHistory), not with every Enter.
    c.TextCommand->setInsertPolicy(QComboBox::NoInsert);
    // Stretches across the row while keeping a single line's height.
    c.TextCommand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    c.CommandSubmit = Button("CommandSubmit", QStringLiteral("Send CLI Command"), frame);
    c.TextReceived = Named(new TerminalTextBox(frame), "TextReceived");
    // The radio's replies: read and copied, not typed into.
    c.TextReceived->SetKeyboardReadOnly(true);
    c.cmdClearCLI = Button("cmdClearCLI", QStringLiteral("Clear Rx'd Buffer"), frame);
    c.CommandStationReset = Button("CommandStationReset", QStringLiteral("Station Reset"), frame);
    c.cmdFlashLEDs = Button("cmdFlashLEDs", QStringLiteral("Flash LEDs"), frame);

    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(Caption(QStringLiteral("Command:"), c.TextCommand, frame));
    commandRow->addWidget(c.TextCommand, 1);
    commandRow->addWidget(c.CommandSubmit);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(c.cmdClearCLI);
    buttons->addWidget(c.CommandStationReset);
    buttons->addWidget(c.cmdFlashLEDs);
    buttons->addStretch();

    // Each value label starts out showing its field's name as text.
    c.LabelEthIP = ValueLabel("LabelEthIP", QStringLiteral("eth_IP"), frame);
    c.LabelEthMAC = ValueLabel("LabelEthMAC", QStringLiteral("eth_mac"), frame);
    c.LabelRFIP = ValueLabel("LabelRFIP", QStringLiteral("rf_IP"), frame);
    c.LabelRFMAC = ValueLabel("LabelRFMAC", QStringLiteral("rf_mac"), frame);
    auto* addresses = new QGridLayout;
    // Caption and value pairs, laid out as the rows of a two-column grid whose value column
    // stretches.
    const std::pair<const char*, QLabel*> rows[] = {{"Ethernet IP Address:", c.LabelEthIP},
                                                    {"Ethernet MAC Address:", c.LabelEthMAC},
                                                    {"RF IP Address:", c.LabelRFIP},
                                                    {"RF MAC Address:", c.LabelRFMAC}};
    int row = 0;
    for (const auto& [caption, value] : rows) {
        addresses->addWidget(new QLabel(QString::fromLatin1(caption), frame), row, 0);
        addresses->addWidget(value, row, 1);
        ++row;
    }
    addresses->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(buttons);
    bottom->addSpacing(12);
    // The address grid takes the width left beside the button column.
    bottom->addLayout(addresses, 1);

    auto* layout = new QVBoxLayout(frame);
    layout->addLayout(commandRow);
    layout->addWidget(c.TextReceived, 1);
    layout->addLayout(bottom);
    return frame;
}

QWidget* fmORBXLoader::BuildExecuteAllPage()
{
    auto& c = m_controls;
    auto* page = c.pageExecuteAll = Named(new QWidget(this), "pageExecuteAll");

    c.TextIPAddressList = ListBox("TextIPAddressList", page);
    c.TextCLICommandList = ListBox("TextCLICommandList", page);
    c.cmdExecuteAll = Button("cmdExecuteAll", QStringLiteral("Execute CLI Commands on All Units"), page);
    c.cmdUploadFilesToAll = Button("cmdUploadFilesToAll", QStringLiteral("Upload File to All Units"), page);
    c.cmdUploadFirmwareToAll =
        Button("cmdUploadFirmwareToAll", QStringLiteral("Upload Firmware to All Units"), page);
    c.chkResetAfterCompletion = Named(new QCheckBox(QStringLiteral("Reset Radios After Completion"), page),
                                      "chkResetAfterCompletion");
    c.cmdAbort = Button("cmdAbort", QStringLiteral("Abort Script"), page);
    c.cmdSkipToNextRadio = Button("cmdSkipToNextRadio", QStringLiteral("Skip to Next Radio"), page);
    // Hidden at first, with its space kept by KeepPlaceWhenHidden.
    c.lblExecuteAllTimeOut1 = Named(new QLabel(QStringLiteral("Timeout: 0"), page), "lblExecuteAllTimeOut1");
    KeepPlaceWhenHidden(c.lblExecuteAllTimeOut1);
    c.lblExecuteAllTimeOut1->hide();

    auto* lists = new QGridLayout;
    lists->addWidget(Caption(QStringLiteral("Orbex IP Addresses:"), c.TextIPAddressList, page), 0, 0);
    lists->addWidget(Caption(QStringLiteral("CLI Commands to Execute:"), c.TextCLICommandList, page), 0, 1);
    lists->addWidget(c.TextIPAddressList, 1, 0);
    lists->addWidget(c.TextCLICommandList, 1, 1);
    // The command list gets three fifths of the width and the address list two fifths.
    lists->setColumnStretch(0, 2);
    lists->setColumnStretch(1, 3);

    auto* runs = new QGridLayout;
    // Execute All spans both columns; the upload buttons, Abort and Skip sit in pairs below it.
    runs->addWidget(c.cmdExecuteAll, 0, 0, 1, 2);
    runs->addWidget(c.cmdUploadFilesToAll, 1, 0);
    runs->addWidget(c.cmdUploadFirmwareToAll, 1, 1);
    runs->addWidget(c.chkResetAfterCompletion, 2, 0, 1, 2);
    runs->addWidget(c.cmdAbort, 3, 0);
    runs->addWidget(c.cmdSkipToNextRadio, 3, 1);
    runs->addWidget(c.lblExecuteAllTimeOut1, 4, 0, 1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(lists, 1);
    layout->addLayout(runs);
    return page;
}

QWidget* fmORBXLoader::BuildFilesPage()
{
    auto& c = m_controls;
    auto* page = c.pageFiles = Named(new QWidget(this), "pageFiles");

    auto* directory = c.frameCurrentDirectory =
        Named(new QGroupBox(QStringLiteral("Current Directory"), page), "frameCurrentDirectory");
    c.TreeView1 = Named(new QTreeWidget(directory), "TreeView1");
    // One unlabelled column: the tree is a plain list of entries.
    c.TreeView1->setHeaderHidden(true);
    c.TreeView1->setColumnCount(1);
    // Both options carry the name OptFileList and are told apart by index; Config Files Only is
    // chosen at first.
    c.OptFileList[0] = Option("OptFileList", 0, QStringLiteral("Config Files Only"), directory);
    c.OptFileList[1] = Option("OptFileList", 1, QStringLiteral("Show All Files"), directory);
    c.OptFileList[0]->setChecked(true);
    // The group, owned by the frame, keeps the two options exclusive and gives them ids 0 and 1.
    auto* fileListGroup = new QButtonGroup(directory);
    fileListGroup->addButton(c.OptFileList[0], 0);
    fileListGroup->addButton(c.OptFileList[1], 1);
    c.CommandShowFiles = Button("CommandShowFiles", QStringLiteral("Show Files"), directory);
    c.CommandRefresh = Button("CommandRefresh", QStringLiteral("Refresh Files"), directory);
    auto* directoryLayout = new QGridLayout(directory);
    directoryLayout->addWidget(c.TreeView1, 0, 0, 1, 2);
    directoryLayout->addWidget(c.OptFileList[0], 1, 0);
    directoryLayout->addWidget(c.OptFileList[1], 1, 1);
    directoryLayout->addWidget(c.CommandShowFiles, 2, 0);
    directoryLayout->addWidget(c.CommandRefresh, 2, 1);

    auto* files = c.frameFileCommands =
        Named(new QGroupBox(QStringLiteral("File Commands"), page), "frameFileCommands");
    c.CommandGet = Button("CommandGet", QStringLiteral("Download File to PC"), files);
    c.CommandDelete = Button("CommandDelete", QStringLiteral("Delete File"), files);
    c.CommandUploadFiles = Button("CommandUploadFiles", QStringLiteral("Upload Files to Radio"), files);
    auto* filesLayout = new QVBoxLayout(files);
    for (QPushButton* button : {c.CommandGet, c.CommandDelete, c.CommandUploadFiles})
        filesLayout->addWidget(button);

    auto* firmware = c.frameFirmware =
        Named(new QGroupBox(QStringLiteral("Orbex Firmware Upgrade"), page), "frameFirmware");
    c.CommandSmartUpgrade = Button("CommandSmartUpgrade", QStringLiteral("Smart Firmware Upload"), firmware);
    c.CommandVerifyPackage =
        Button("CommandVerifyPackage", QStringLiteral("Verify Package Upload"), firmware);
    c.CommandUpdateRFDeck =
        Button("CommandUpdateRFDeck", QStringLiteral("Update RF Deck Firmware"), firmware);
    auto* firmwareLayout = new QVBoxLayout(firmware);
    for (QPushButton* button : {c.CommandSmartUpgrade, c.CommandVerifyPackage, c.CommandUpdateRFDeck})
        firmwareLayout->addWidget(button);

    c.Label_FTPStatus = Named(new QLabel(QStringLiteral("Status:"), page), "Label_FTPStatus");
    // Wraps so that a long status message stays within the page width.
    c.Label_FTPStatus->setWordWrap(true);

    auto* commands = new QVBoxLayout;
    commands->addWidget(files);
    commands->addWidget(firmware);
    commands->addStretch();
    auto* top = new QHBoxLayout;
    // The directory frame takes the width; the command frames keep their natural width beside it.
    top->addWidget(directory, 1);
    top->addLayout(commands);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    layout->addWidget(c.Label_FTPStatus);
    return page;
}

QWidget* fmORBXLoader::BuildSecurityPage()
{
    auto& c = m_controls;
    auto* page = c.pageSecurity = Named(new QWidget(this), "pageSecurity");

    auto* halvard = c.frameHalvard =
        Named(new QGroupBox(QStringLiteral("Halvard Setup"), page), "frameHalvard");
    c.txtHVPLogin = Named(new QLineEdit(halvard), "txtHVPLogin");
    c.cmdHVPLogin = Button("cmdHVPLogin", QStringLiteral("Login"), halvard);
    c.cmdRestoreHVPDefaults =
        Button("cmdRestoreHVPDefaults", QStringLiteral("Restore HVP Defaults && Login"), halvard);
    c.txtHVPPassword = Named(new QLineEdit(halvard), "txtHVPPassword");
    c.cmbHVPKeyStrength = Named(new QComboBox(halvard), "cmbHVPKeyStrength");
    // Each entry shows the strength as text and keeps the same number as item data, so it can be
    // read without parsing the text.
    for (int strength : {128, 192, 256})
        c.cmbHVPKeyStrength->addItem(QString::number(strength), strength);
    // The first entry, 128, is chosen at first.
    c.cmbHVPKeyStrength->setCurrentIndex(0);
    c.txtHVPDataKey = Named(new QLineEdit(halvard), "txtHVPDataKey");
    c.lblHVPKeyLength =
        Named(new QLabel(QStringLiteral("(Required Length: 16  Actual: 0)"), halvard), "lblHVPKeyLength");
    c.cmdSetHVPParms = Button("cmdSetHVPParms", QStringLiteral("Set HVP Security Parms"), halvard);
    c.cmdHVPRules = Button("cmdHVPRules", QStringLiteral("HVP Help"), halvard);
    auto* halvardLayout = new QGridLayout(halvard);
    halvardLayout->addWidget(Caption(QStringLiteral("HVP Login"), c.txtHVPLogin, halvard), 0, 0);
    halvardLayout->addWidget(c.txtHVPLogin, 0, 1);
    halvardLayout->addWidget(c.cmdHVPLogin, 0, 2);
    halvardLayout->addWidget(c.cmdRestoreHVPDefaults, 1, 1, 1, 2);
    halvardLayout->addWidget(Caption(QStringLiteral("New HVP Password"), c.txtHVPPassword, halvard), 2, 0);
    halvardLayout->addWidget(c.txtHVPPassword, 2, 1, 1, 2);
    halvardLayout->addWidget(Caption(QStringLiteral("Data Key Strength"), c.cmbHVPKeyStrength, halvard), 3,
                             0);
    halvardLayout->addWidget(c.cmbHVPKeyStrength, 3, 1, Qt::AlignLeft);
    halvardLayout->addWidget(Caption(QStringLiteral("HVP Data Key"), c.txtHVPDataKey, halvard), 4, 0);
    halvardLayout->addWidget(c.txtHVPDataKey, 4, 1, 1, 2);
    halvardLayout->addWidget(c.lblHVPKeyLength, 5, 1, 1, 2);
    halvardLayout->addWidget(c.cmdSetHVPParms, 6, 1);
    halvardLayout->addWidget(c.cmdHVPRules, 6, 2);
    halvardLayout->setColumnStretch(1, 1);

    auto* password = c.framePassword =
        Named(new QGroupBox(QStringLiteral("Password"), page), "framePassword");
    c.Text_Password1 = Named(new QLineEdit(password), "Text_Password1");
    c.CommandPassword = Button("CommandPassword", QStringLiteral("Change Password"), password);
    c.cmdResetPassword = Button("cmdResetPassword", QStringLiteral("Reset Password to Default"), password);
    // The new password field and the two password buttons are stacked in one frame.
    auto* passwordLayout = new QGridLayout(password);
    passwordLayout->addWidget(Caption(QStringLiteral("New Password"), c.Text_Password1, password), 0, 0);
    passwordLayout->addWidget(c.Text_Password1, 0, 1);
    passwordLayout->addWidget(c.CommandPassword, 1, 0, 1, 2);
    passwordLayout->addWidget(c.cmdResetPassword, 2, 0, 1, 2);

    auto* defaults = c.frameRestoreDefaults =
        Named(new QGroupBox(QStringLiteral("Restore Defaults"), page), "frameRestoreDefaults");
    c.cmdRestoreDefaults = Button("cmdRestoreDefaults", QStringLiteral("Restore Factory Defaults"), defaults);
    auto* defaultsLayout = new QVBoxLayout(defaults);
    defaultsLayout->addWidget(c.cmdRestoreDefaults);
    defaultsLayout->addStretch();

    auto* checkpoint = c.frameCheckpoint =
        Named(new QGroupBox(QStringLiteral("Upload/Download Checkpoint"), page), "frameCheckpoint");
    c.cmdCreateCheckpoint =
        Button("cmdCreateCheckpoint", QStringLiteral("Create New Checkpoint"), checkpoint);
    c.cmdCreateDownloadCheckpoint =
        Button("cmdCreateDownloadCheckpoint", QStringLiteral("Create and Download to PC"), checkpoint);
    c.cmdUploadConfig = Button("cmdUploadConfig", QStringLiteral("Upload to Orbex"), checkpoint);
    c.chkModFilename = Named(
        new QCheckBox(QStringLiteral("Add prefix to filename after upload:"), checkpoint), "chkModFilename");
    // The prefix field starts with a value to add to a file name.
    c.txtPrefix = Named(new QLineEdit(QStringLiteral("Loaded_"), checkpoint), "txtPrefix");
    auto* checkpointLayout = new QGridLayout(checkpoint);
    checkpointLayout->addWidget(c.cmdCreateCheckpoint, 0, 0);
    checkpointLayout->addWidget(c.cmdCreateDownloadCheckpoint, 0, 1, 1, 2);
    checkpointLayout->addWidget(c.cmdUploadConfig, 1, 0);
    checkpointLayout->addWidget(c.chkModFilename, 1, 1, 1, 2);
    checkpointLayout->addWidget(Caption(QStringLiteral("Prefix"), c.txtPrefix, checkpoint), 2, 1,
                                Qt::AlignRight);
    checkpointLayout->addWidget(c.txtPrefix, 2, 2);

    auto* middle = new QHBoxLayout;
    // The password frame takes the width beside the Restore Defaults frame.
    middle->addWidget(password, 1);
    middle->addWidget(defaults);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(halvard);
    layout->addLayout(middle);
    layout->addWidget(checkpoint);
    // The stretch keeps the frames at the top of the page when it is taller than they need.
    layout->addStretch();
    return page;
}

QWidget* fmORBXLoader::BuildFleetPage()
{
    auto& c = m_controls;
    auto* page = c.pageFleet = Named(new QWidget(this), "pageFleet");

    auto* setup = c.frameFleetSetup = Named(new QGroupBox(QStringLiteral("Setup"), page), "frameFleetSetup");
    // The head radio's address field starts with the same address as the login server field.
    c.txtHeadOrbexIP = Named(new QLineEdit(QStringLiteral("192.168.205.1"), setup), "txtHeadOrbexIP");
    c.textFVAccount = Named(new QLineEdit(QStringLiteral("DozuRUZ_ID_Ivezu"), setup), "textFVAccount");
    auto* setupLayout = new QGridLayout(setup);
    setupLayout->addWidget(Caption(QStringLiteral("Head Orbex IP Address:"), c.txtHeadOrbexIP, setup), 0, 0);
    setupLayout->addWidget(c.txtHeadOrbexIP, 0, 1);
    setupLayout->addWidget(Caption(QStringLiteral("FV Account Name:"), c.textFVAccount, setup), 1, 0);
    setupLayout->addWidget(c.textFVAccount, 1, 1);

    // Each frame is its own group of options.
    auto* mode = c.frameFleetMode = Named(new QGroupBox(QStringLiteral("Mode"), page), "frameFleetMode");
    c.optNetMode[0] = Option("optNetMode", 0, QStringLiteral("Bridge Mode"), mode);
    c.optNetMode[1] = Option("optNetMode", 1, QStringLiteral("Router Mode"), mode);
    // Bridge Mode is chosen at first.
    c.optNetMode[0]->setChecked(true);
    auto* modeLayout = new QVBoxLayout(mode);
    modeLayout->addWidget(c.optNetMode[0]);
    modeLayout->addWidget(c.optNetMode[1]);

    auto* addresses = c.frameFleetAddresses =
        Named(new QGroupBox(QStringLiteral("IP Addresses"), page), "frameFleetAddresses");
    // These two options are exclusive only with each other, because each frame groups its own
    // radio buttons.
    c.optRFIPAddr = Named(new QRadioButton(QStringLiteral("RF IP Addresses"), addresses), "optRFIPAddr");
    c.optEthIPAddr = Named(new QRadioButton(QStringLiteral("Eth IP Addresses"), addresses), "optEthIPAddr");
    c.optRFIPAddr->setChecked(true);
    auto* addressesLayout = new QVBoxLayout(addresses);
    addressesLayout->addWidget(c.optRFIPAddr);
    addressesLayout->addWidget(c.optEthIPAddr);

    c.cmdGetFVIPList = Button("cmdGetFVIPList", QStringLiteral("Get IP Addr List from Head Orbex"), page);

    auto* ipList = c.frameFleetIPList =
        Named(new QGroupBox(QStringLiteral("IP Address List:"), page), "frameFleetIPList");
    // One of the four multi-line lists: IsMultiLineList lets Enter insert line breaks in it.
    c.textFVIPList = ListBox("textFVIPList", ipList);
    auto* ipListLayout = new QVBoxLayout(ipList);
    ipListLayout->addWidget(c.textFVIPList);

    auto* importList = c.frameFleetImportList =
        Named(new QGroupBox(QStringLiteral("Fleetview Import List"), page), "frameFleetImportList");
    c.cmdGetFVImportData = Button("cmdGetFVImportData", QStringLiteral("Get FV Import Data"), importList);
    c.textFVImportList = Named(new TerminalTextBox(importList), "textFVImportList");
    c.cmdSaveFVImportList = Button("cmdSaveFVImportList", QStringLiteral("Save Import List"), importList);
    c.cmdClearFVList = Button("cmdClearFVList", QStringLiteral("Clear Lists"), importList);
    auto* importButtons = new QHBoxLayout;
    importButtons->addWidget(c.cmdGetFVImportData);
    importButtons->addWidget(c.cmdSaveFVImportList);
    importButtons->addWidget(c.cmdClearFVList);
    auto* importLayout = new QVBoxLayout(importList);
    importLayout->addWidget(c.textFVImportList, 1);
    importLayout->addLayout(importButtons);

    // A second Abort, Skip and countdown for the fleet page, enabled on their own through
    // fleetAbortAndSkip.
    c.cmdAbort2 = Button("cmdAbort2", QStringLiteral("Abort"), page);
    c.cmdSkipToNextRadio2 = Button("cmdSkipToNextRadio2", QStringLiteral("Skip to Next Radio"), page);
    c.lblExecuteAllTimeOut2 = Named(new QLabel(QStringLiteral("Timeout: 0"), page), "lblExecuteAllTimeOut2");
    // Like the first countdown, it keeps its place when hidden, so Abort and Skip stay where they
    // are.
    KeepPlaceWhenHidden(c.lblExecuteAllTimeOut2);
    c.lblExecuteAllTimeOut2->hide();

    auto* options = new QHBoxLayout;
    options->addWidget(mode);
    options->addWidget(addresses);
    auto* top = new QGridLayout;
    top->addWidget(setup, 0, 0, 1, 2);
    top->addLayout(options, 1, 0);
    top->addWidget(c.cmdGetFVIPList, 1, 1, Qt::AlignBottom);
    auto* lists = new QHBoxLayout;
    lists->addWidget(ipList, 1);
    // The import list gets three quarters of the width and the address list one quarter.
    lists->addWidget(importList, 3);
    auto* run = new QHBoxLayout;
    run->addWidget(c.cmdAbort2);
    run->addWidget(c.cmdSkipToNextRadio2);
    run->addWidget(c.lblExecuteAllTimeOut2);
    run->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(run);
    return page;
}

// --- Rules of the controls ---------------------------------------------------------------------------------

void fmORBXLoader::ShowProxyControls(bool shown)
{
    const auto& c = m_controls;
    // The six controls of the proxy rows; the Telnet Proxy box itself always stays visible.
    for (QWidget* control :
         {static_cast<QWidget*>(c.lblProxyIPAddr), static_cast<QWidget*>(c.txtProxyServer),
          static_cast<QWidget*>(c.lblProxyPort), static_cast<QWidget*>(c.txtPort),
          static_cast<QWidget*>(c.cmdProxyConnect), static_cast<QWidget*>(c.cmdProxyDisconnect)})
        control->setVisible(shown);
}

bool fmORBXLoader::IsCompact() const
{
    // Compactness is read from the tab pages' hidden flag, which only SetCompact sets. isHidden is
    // true only for an explicit hide, so a window not yet shown does not count as compact.
    return m_controls.tabPages->isHidden();
}

void fmORBXLoader::OnOpen()
{
    // The main window's area gives a new frame the size that fits its area at that moment, which at start-up
    // is not yet the area's real size: the first opening gives the frame the size that holds the whole form.
    if (m_sized)
        return;
    // Set before resizing, so later openings keep whatever size the user gave the frame.
    m_sized = true;
    // With no frame from SubWindow, there is nothing to resize.
    if (QMdiSubWindow* frame = SubWindow())
        frame->resize(frame->sizeHint());
}

QSize fmORBXLoader::sizeHint() const
{
    // OnOpen sizes the frame from its own size hint, so the first opening gets the full or compact
    // size as Telnet Only stands.
    return IsCompact() ? CompactSize : FullSize;
}

void fmORBXLoader::SetCompact(bool compact)
{
    // Hiding the pages makes IsCompact and sizeHint report the compact shape from now on.
    m_controls.tabPages->setHidden(compact);
    // A window on its own is held at its layout's minimum size, which must first forget the hidden pages.
    layout()->activate();
    // The target is the form's own size, without any frame.
    const QSize target = compact ? CompactSize : FullSize;
    // Inside the main window the frame is what has a size; it keeps its borders and title around the form.
    if (QMdiSubWindow* frame = SubWindow(); frame && frame->testAttribute(Qt::WA_Resized))
        frame->resize(frame->size() - size() + target);
    else
        resize(target);
}

void fmORBXLoader::ApplyControlStates(const LoaderControlStates& states)
{
    const auto& c = m_controls;
    // Turns one state on or off for a whole set of controls, so each line below maps one flag to
    // its controls.
    const auto enable = [](bool on, std::initializer_list<QWidget*> controls) {
        for (QWidget* control : controls)
            control->setEnabled(on);
    };
    // The login fields, Connect and the two login check boxes share one flag.
    enable(states.loginFields,
           {c.txtServer, c.TxtUser, c.txtPassword, c.cmdConnect, c.chkPassive, c.chkTelnetOnly});
    enable(states.sessionButtons, {c.cmdDisconnect, c.CommandStationReset, c.cmdFlashLEDs});
    enable(states.commandSubmit, {c.CommandSubmit});

    enable(states.ftpButtons, {c.TreeView1, c.OptFileList[0], c.OptFileList[1], c.CommandShowFiles,
                               c.CommandRefresh, c.CommandGet, c.CommandDelete, c.CommandUploadFiles,
                               c.CommandSmartUpgrade, c.CommandVerifyPackage, c.CommandUpdateRFDeck});
    // Show Files is only ever shown here: when the flag is off, its visibility is left as it is.
    if (states.revealShowFiles)
        c.CommandShowFiles->show();

    enable(states.securityLogin,
           {c.txtHVPLogin, c.cmdHVPLogin, c.Text_Password1, c.CommandPassword, c.cmdResetPassword});
    // The login button's caption is set on every call, read as Latin-1 text from the states.
    c.cmdHVPLogin->setText(QString::fromLatin1(states.securityLoginCaption));
    enable(states.securityParameters,
           {c.txtHVPPassword, c.cmbHVPKeyStrength, c.txtHVPDataKey, c.cmdSetHVPParms});
    enable(states.securityHelp, {c.cmdHVPRules});
    enable(states.restoreHvpDefaults, {c.cmdRestoreHVPDefaults});
    enable(states.restoreFactoryDefaults, {c.cmdRestoreDefaults});
    // The checkpoint download and upload buttons, with the prefix box, follow their own flag,
    // apart from Create Checkpoint.
    enable(states.checkpointFtpButtons, {c.cmdCreateDownloadCheckpoint, c.cmdUploadConfig, c.chkModFilename});
    enable(states.createCheckpoint, {c.cmdCreateCheckpoint});
    enable(states.prefix, {c.txtPrefix});

    enable(states.executeAll, {c.cmdExecuteAll});
    enable(states.uploadToAll, {c.cmdUploadFilesToAll, c.cmdUploadFirmwareToAll});
    enable(states.abortAndSkip, {c.cmdAbort, c.cmdSkipToNextRadio});
    enable(states.fleetAbortAndSkip, {c.cmdAbort2, c.cmdSkipToNextRadio2});
    enable(states.fleetControls,
           {c.txtHeadOrbexIP, c.textFVAccount, c.optNetMode[0], c.optNetMode[1], c.optRFIPAddr,
            c.optEthIPAddr, c.cmdGetFVIPList, c.cmdGetFVImportData, c.cmdSaveFVImportList, c.cmdClearFVList});
    enable(states.fleetLists, {c.textFVIPList, c.textFVImportList});

    // The proxy box cannot be unticked while the proxy is connected: its controls would hide while the
    // connection it holds goes on being used.
    enable(states.proxyConnect, {c.cmdProxyConnect, c.txtProxyServer, c.txtPort, c.chkTelnetProxy});
    // Disconnect From Proxy has a flag of its own, so it can be enabled while the connect side is
    // not.
    enable(states.proxyDisconnect, {c.cmdProxyDisconnect});
}

void fmORBXLoader::AddCommandToHistory(const QString& text)
{
    QComboBox* command = m_controls.TextCommand;
    // An exact, case-sensitive match: "show" and "SHOW" are two entries, and a repeated command
    // adds none.
    if (!text.isEmpty() && command->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        // Adding to an empty list makes the entry current, which puts its text in the field: the same text.
        command->addItem(text);
    }
    // Selecting the text lets the next command be typed over the last one.
    command->lineEdit()->selectAll();
}

// --- Enter and the default button --------------------------------------------------------------------------

bool fmORBXLoader::IsMultiLineList(const QWidget* widget) const
{
    const auto& c = m_controls;
    for (const QWidget* list :
         {static_cast<const QWidget*>(c.TextIPAddressList), static_cast<const QWidget*>(c.TextCLICommandList),
          static_cast<const QWidget*>(c.textFVIPList), static_cast<const QWidget*>(c.textFVImportList)}) {
        // A null widget is never a list. isAncestorOf also counts a control inside a list's box.
        if (widget && (widget == list || list->isAncestorOf(widget)))
            return true;
    }
    return false;
}

void fmORBXLoader::UpdateDefaultButton()
{
    // Only the look: a widget that is not a dialog has no default button of its own (eventFilter acts).
    QWidget* focus = QApplication::focusWidget();
    // When the focus is outside this form, Send keeps its default look.
    const bool inForm = focus && isAncestorOf(focus);
    const bool otherButton = qobject_cast<QPushButton*>(focus) && focus != m_controls.CommandSubmit;
    // Send looks like the default button except when the focus, inside this form, is in a list or
    // on another button. These are exactly the cases where eventFilter does not click Send.
    m_controls.CommandSubmit->setDefault(!(inForm && (IsMultiLineList(focus) || otherButton)));
}

bool fmORBXLoader::eventFilter(QObject* watched, QEvent* event)
{
    // As the filter sits on the application, every event of every object passes here; all but key
    // presses go on unchanged.
    if (event->type() != QEvent::KeyPress)
        return ChildForm::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored so the keypad's Enter counts like Return. Shift, Ctrl or Alt with
    // Enter goes on to the control.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier)
        return ChildForm::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys meant for a control of this window (a combo box's drop-down list is a window of its own).
    if (!widget || !isAncestorOf(widget) || widget != QApplication::focusWidget())
        return ChildForm::eventFilter(watched, event);
    // Returning false lets the list insert its own line break.
    if (IsMultiLineList(widget))
        return false; // a new line in the list
    // A button that has the focus is the one Enter presses, as in any dialog.
    auto* target = qobject_cast<QPushButton*>(widget);
    // In a line edit, combo box, check box or tree, Enter sends the command.
    if (!target)
        target = m_controls.CommandSubmit;
    // A disabled or hidden button is not clicked, but Enter is still consumed, so the control
    // never acts on it.
    if (target->isEnabled() && target->isVisible())
        target->click();
    return true;
}

// --- Settings ----------------------------------------------------------------------------------------------

namespace {

// A list box holds lone LF line breaks; the stored text comes back with CR LF.
void SetListText(QPlainTextEdit* list, const QString& text)
{
    QString plain = text;
    // A stored "a\r\nb" shows as the two lines "a" and "b".
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    list->setPlainText(plain);
}

} // namespace

void fmORBXLoader::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    // The base class restores its own values first; then come the loader's keys.
    ChildForm::RestoreFormParameters(fileName, sectionName);
    auto& c = m_controls;
    // The list's current text, in stored form, is the starting value. The box is rewritten only
    // when RestoreIniValue returns true.
    QString addresses = ListTextToSetting(c.TextIPAddressList->toPlainText());
    if (RestoreIniValue(fileName, sectionName, LoaderSettings::IpAddressListKey(), addresses))
        SetListText(c.TextIPAddressList, SettingToListText(addresses));
    QString script = ListTextToSetting(c.TextCLICommandList->toPlainText());
    if (RestoreIniValue(fileName, sectionName, LoaderSettings::CliScriptKey(), script))
        SetListText(c.TextCLICommandList, SettingToListText(script));

    // A password box still holding the built-in default takes the configured one.
    const QString previous = m_defaultPassword;
    RestoreIniValue(fileName, sectionName, LoaderSettings::DefaultPasswordKey(), m_defaultPassword);
    // A box still holding the old default gets the configured one. A password the user has typed
    // is left alone.
    if (c.txtPassword->text() == previous)
        c.txtPassword->setText(m_defaultPassword);
}

void fmORBXLoader::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    // Without the save flag nothing is written, not even the base class's values.
    if (!SaveFlag())
        return;
    ChildForm::SaveFormParameters(fileName, sectionName);
    // The passwords are never written: neither the typed one nor the factory default.
    WriteIniValue(fileName, sectionName, LoaderSettings::IpAddressListKey(),
                  ListTextToSetting(m_controls.TextIPAddressList->toPlainText()));
    // Both lists go through ListTextToSetting, the reverse of SettingToListText in the restore.
    WriteIniValue(fileName, sectionName, LoaderSettings::CliScriptKey(),
                  ListTextToSetting(m_controls.TextCLICommandList->toPlainText()));
}
