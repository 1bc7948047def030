/*
 * Drives the loader window through Qt Test with a RecordingPrompter. It checks captions and
 * defaults, which flags enable which controls, layout stability, Enter and Alt-key handling, the
 * command history, and settings written to and read back from an INI file. Each test builds its
 * own window, so no state carries from one test to the next. The two data functions feed
 * captionsAndDefaults and the Enter test one row at a time. GovernedControls and AllStates build
 * the flag-to-control table that the state tests walk, and every state reaches the window through
 * ApplyControlStates.
 */
#include "core/IniAccess.h"
#include "loader/fmORBXLoader.h"
#include "support/RecordingPrompter.h"
#include "widgets/TerminalTextBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// What a control shows: a button's, label's or field's text, a frame's title.
QString ShownText(const QWidget* widget)
{
    // The button case comes first and covers push buttons, check boxes and radio buttons alike,
    // since all of them derive from QAbstractButton.
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(widget))
        return frame->title();
    // A marker rather than an empty string, so a widget of an unhandled kind fails the caption
    // comparison with a readable value.
    return QStringLiteral("<no text>");
}

void ShowActive(QWidget& window)
{
    // Key and focus tests need a window that really holds focus; activation happens
    // asynchronously, so the wait makes sure key events reach the form.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so every contains() check on it then fails
    // instead of reading invalid data.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The controls each field of the states governs, for the mapping test.
using Governed = std::pair<bool LoaderControlStates::*, QList<QWidget*>>;
// Each entry pairs a pointer-to-member into LoaderControlStates with the widgets that member
// should enable. No widget is listed under two members, and the one-field-at-a-time test depends
// on that, because a shared widget would have to be enabled for both.
QList<Governed> GovernedControls(const LoaderControls& c)
{
    return {
        {&LoaderControlStates::loginFields,
         {c.txtServer, c.TxtUser, c.txtPassword, c.cmdConnect, c.chkPassive, c.chkTelnetOnly}},
        {&LoaderControlStates::sessionButtons, {c.cmdDisconnect, c.CommandStationReset, c.cmdFlashLEDs}},
        {&LoaderControlStates::commandSubmit, {c.CommandSubmit}},
        {&LoaderControlStates::ftpButtons,
         {c.TreeView1, c.OptFileList[0], c.OptFileList[1], c.CommandShowFiles, c.CommandRefresh, c.CommandGet,
          c.CommandDelete, c.CommandUploadFiles, c.CommandSmartUpgrade, c.CommandVerifyPackage,
          c.CommandUpdateRFDeck}},
        {&LoaderControlStates::securityLogin,
         {c.txtHVPLogin, c.cmdHVPLogin, c.Text_Password1, c.CommandPassword, c.cmdResetPassword}},
        {&LoaderControlStates::securityParameters,
         {c.txtHVPPassword, c.cmbHVPKeyStrength, c.txtHVPDataKey, c.cmdSetHVPParms}},
        {&LoaderControlStates::securityHelp, {c.cmdHVPRules}},
        {&LoaderControlStates::restoreHvpDefaults, {c.cmdRestoreHVPDefaults}},
        {&LoaderControlStates::restoreFactoryDefaults, {c.cmdRestoreDefaults}},
        {&LoaderControlStates::checkpointFtpButtons,
         {c.cmdCreateDownloadCheckpoint, c.cmdUploadConfig, c.chkModFilename}},
        {&LoaderControlStates::createCheckpoint, {c.cmdCreateCheckpoint}},
        {&LoaderControlStates::prefix, {c.txtPrefix}},
        {&LoaderControlStates::executeAll, {c.cmdExecuteAll}},
        {&LoaderControlStates::uploadToAll, {c.cmdUploadFilesToAll, c.cmdUploadFirmwareToAll}},
        {&LoaderControlStates::abortAndSkip, {c.cmdAbort, c.cmdSkipToNextRadio}},
        {&LoaderControlStates::fleetAbortAndSkip, {c.cmdAbort2, c.cmdSkipToNextRadio2}},
        {&LoaderControlStates::fleetControls,
         {c.txtHeadOrbexIP, c.textFVAccount, c.optNetMode[0], c.optNetMode[1], c.optRFIPAddr, c.optEthIPAddr,
          c.cmdGetFVIPList, c.cmdGetFVImportData, c.cmdSaveFVImportList, c.cmdClearFVList}},
        {&LoaderControlStates::fleetLists, {c.textFVIPList, c.textFVImportList}},
        {&LoaderControlStates::proxyConnect,
         {c.cmdProxyConnect, c.txtProxyServer, c.txtPort, c.chkTelnetProxy}},
        {&LoaderControlStates::proxyDisconnect, {c.cmdProxyDisconnect}},
    };
}

// Sets every governed member to the same value. revealShowFiles is not in the table, so it is
// forced to false to hold one known value whatever on is.
LoaderControlStates AllStates(const QList<Governed>& governed, bool on)
{
    LoaderControlStates states;
    for (const auto& [member, controls] : governed)
        states.*member = on;
    states.revealShowFiles = false;
    return states;
}

} // namespace

class TestLoaderWindow : public QObject
{
    Q_OBJECT
private slots:
    void captionsAndDefaults_data();
    void captionsAndDefaults();
    void kindsOfControls();
    void controlStates_eachFieldGovernsItsControls();
    void controlStates_fromFlags();
    void proxyControls_followTheBox();
    void telnetOnly_compactSizeAndBack();
    void timeoutLabels_keepTheRunButtonsInPlace();
    void enter_pressesSubmitExceptInLists_data();
    void enter_pressesSubmitExceptInLists();
    void commandHistory();
    void keyboard_tabOrderAndAltLetters();
    void settings_listsAndPositionRoundTrip();
    void settings_defaultPassword();
};

// One row per named child: name is the objectName that is looked up, and text is what ShownText
// must return. A "&&" in a caption is a literal ampersand on screen.
void TestLoaderWindow::captionsAndDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const std::pair<const char*, const char*> rows[] = {
        {"frameLogin", "Orbex Login"},
        {"txtServer", "192.168.205.1"},
        {"TxtUser", "Admin"},
        {"txtPassword", "TZSBDFTBHIPQK"},
        {"chkTelnetOnly", "Telnet Only"},
        {"chkPassive", "Passive FTP syntax"},
        {"cmdConnect", "Connect"},
        {"cmdDisconnect", "Disconnect"},
        {"chkTelnetProxy", "Telnet Proxy"},
        {"lblProxyIPAddr", "IP Address:"},
        {"txtProxyServer", "192.168.205.254"},
        {"lblProxyPort", "Port:"},
        {"txtPort", "23"},
        {"cmdProxyConnect", "Connect To Proxy"},
        {"cmdProxyDisconnect", "Disconnect From Proxy"},
        {"frameCLI", "Command Line Interface"},
        {"CommandSubmit", "Send CLI Command"},
        {"cmdClearCLI", "Clear Rx'd Buffer"},
        {"CommandStationReset", "Station Reset"},
        {"cmdFlashLEDs", "Flash LEDs"},
        {"LabelEthIP", "eth_IP"},
        {"LabelEthMAC", "eth_mac"},
        {"LabelRFIP", "rf_IP"},
        {"LabelRFMAC", "rf_mac"},
        {"cmdExecuteAll", "Execute CLI Commands on All Units"},
        {"cmdUploadFilesToAll", "Upload File to All Units"},
        {"cmdUploadFirmwareToAll", "Upload Firmware to All Units"},
        {"chkResetAfterCompletion", "Reset Radios After Completion"},
        {"cmdAbort", "Abort Script"},
        {"cmdSkipToNextRadio", "Skip to Next Radio"},
        {"lblExecuteAllTimeOut1", "Timeout: 0"},
        {"frameCurrentDirectory", "Current Directory"},
        {"frameFileCommands", "File Commands"},
        {"frameFirmware", "Orbex Firmware Upgrade"},
        {"CommandShowFiles", "Show Files"},
        {"CommandGet", "Download File to PC"},
        {"CommandSmartUpgrade", "Smart Firmware Upload"},
        {"CommandUpdateRFDeck", "Update RF Deck Firmware"},
        {"Label_FTPStatus", "Status:"},
        {"frameHalvard", "Halvard Setup"},
        {"framePassword", "Password"},
        {"frameRestoreDefaults", "Restore Defaults"},
        {"frameCheckpoint", "Upload/Download Checkpoint"},
        {"cmdHVPLogin", "Login"},
        {"cmdRestoreHVPDefaults", "Restore HVP Defaults && Login"},
        {"lblHVPKeyLength", "(Required Length: 16  Actual: 0)"},
        {"cmdSetHVPParms", "Set HVP Security Parms"},
        {"cmdResetPassword", "Reset Password to Default"},
        {"cmdCreateDownloadCheckpoint", "Create and Download to PC"},
        {"chkModFilename", "Add prefix to filename after upload:"},
        {"txtPrefix", "Loaded_"},
        {"frameFleetSetup", "Setup"},
        {"frameFleetAddresses", "IP Addresses"},
        {"frameFleetMode", "Mode"},
        {"frameFleetIPList", "IP Address List:"},
        {"frameFleetImportList", "Fleetview Import List"},
        {"txtHeadOrbexIP", "192.168.205.1"},
        {"textFVAccount", "DozuRUZ_ID_Ivezu"},
        {"optRFIPAddr", "RF IP Addresses"},
        {"optEthIPAddr", "Eth IP Addresses"},
        {"cmdGetFVIPList", "Get IP Addr List from Head Orbex"},
        {"cmdGetFVImportData", "Get FV Import Data"},
        {"cmdSaveFVImportList", "Save Import List"},
        {"cmdClearFVList", "Clear Lists"},
        {"cmdAbort2", "Abort"},
        {"cmdSkipToNextRadio2", "Skip to Next Radio"},
        {"lblExecuteAllTimeOut2", "Timeout: 0"},
    };
    // The row tag is the object name, so a failing row names its widget.
    for (const auto& [name, text] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text);
}

void TestLoaderWindow::captionsAndDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    // findChildren searches recursively, and exactly one match is required, so a duplicate object
    // name is caught as well.
    const QList<QWidget*> found = form.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(ShownText(found.first()), text);
}

void TestLoaderWindow::kindsOfControls()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const LoaderControls& c = form.Controls();
    QCOMPARE(form.windowTitle(), QStringLiteral("Orbex Loader"));

    // The login password is masked with "*".
    QCOMPARE(c.txtPassword->echoMode(), QLineEdit::Password);
    // The mask is read through the field's style, because QLineEdit draws its password character
    // from that style hint.
    QCOMPARE(c.txtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, c.txtPassword),
             int('*'));
    // Labels with an Alt letter lead to their field.
    const auto labelOf = [&form](QWidget* buddy) {
        // Finds the label whose buddy is the given field; an empty result means no label leads to
        // it.
        for (QLabel* label : form.findChildren<QLabel*>()) {
            if (label->buddy() == buddy)
                return label->text();
        }
        return QString();
    };
    QCOMPARE(labelOf(c.TxtUser), QStringLiteral("&Username:"));
    QCOMPARE(labelOf(c.txtPassword), QStringLiteral("P&assword:"));
    QCOMPARE(labelOf(c.txtServer), QStringLiteral("Orbex IP Address:"));
    QCOMPARE(labelOf(c.TextCommand), QStringLiteral("Command:"));
    QCOMPARE(labelOf(c.TextIPAddressList), QStringLiteral("Orbex IP Addresses:"));
    QCOMPARE(labelOf(c.TextCLICommandList), QStringLiteral("CLI Commands to Execute:"));
    QCOMPARE(labelOf(c.cmbHVPKeyStrength), QStringLiteral("Data Key Strength"));
    QCOMPARE(labelOf(c.txtHeadOrbexIP), QStringLiteral("Head Orbex IP Address:"));

    // The command field keeps a history; the received text and the import list are in a fixed-pitch font.
    QVERIFY(c.TextCommand->isEditable());
    QVERIFY(QFontInfo(c.TextReceived->font()).fixedPitch());
    QVERIFY(QFontInfo(c.textFVImportList->font()).fixedPitch());

    QCOMPARE(c.cmbHVPKeyStrength->count(), 3);
    QCOMPARE(c.cmbHVPKeyStrength->currentIndex(), 0);
    for (int i = 0; i < 3; ++i) {
        // Key strengths step by 64 from 128: index 0 is 128, 1 is 192 and 2 is 256. Each item's
        // data holds the same number as its text, and the first is chosen.
        QCOMPARE(c.cmbHVPKeyStrength->itemText(i), QString::number(128 + 64 * i));
        QCOMPARE(c.cmbHVPKeyStrength->itemData(i).toInt(), 128 + 64 * i);
    }

    // Option pairs: one of each pair chosen, and choosing the other clears it.
    QCOMPARE(c.optNetMode[0]->text(), QStringLiteral("Bridge Mode"));
    QCOMPARE(c.optNetMode[1]->text(), QStringLiteral("Router Mode"));
    QCOMPARE(c.OptFileList[0]->text(), QStringLiteral("Config Files Only"));
    QCOMPARE(c.OptFileList[1]->text(), QStringLiteral("Show All Files"));
    QVERIFY(c.optNetMode[0]->isChecked() && c.OptFileList[0]->isChecked() && c.optRFIPAddr->isChecked());
    // click() does nothing on a disabled button, so the option is enabled first.
    c.optNetMode[1]->setEnabled(true);
    c.optNetMode[1]->click();
    QVERIFY(!c.optNetMode[0]->isChecked());
    QVERIFY(c.OptFileList[0]->isChecked() && c.optRFIPAddr->isChecked()); // other pairs untouched

    // The pages, in order; the timeout labels wait hidden.
    QCOMPARE(c.tabPages->count(), 4);
    QCOMPARE(c.tabPages->widget(0), c.pageExecuteAll);
    QCOMPARE(c.tabPages->widget(3), c.pageFleet);
    QVERIFY(c.lblExecuteAllTimeOut1->isHidden());
    QVERIFY(c.lblExecuteAllTimeOut2->isHidden());
    QVERIFY(c.TreeView1->topLevelItemCount() == 0);
}

void TestLoaderWindow::controlStates_eachFieldGovernsItsControls()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const QList<Governed> governed = GovernedControls(form.Controls());
    // Turns on one member at a time and checks every listed widget, which must be enabled exactly
    // when it belongs to that member. Example: with only commandSubmit on, CommandSubmit is
    // enabled while cmdConnect, cmdAbort and all the rest are disabled.
    for (const auto& [member, controls] : governed) {
        LoaderControlStates states = AllStates(governed, false);
        states.*member = true;
        form.ApplyControlStates(states);
        for (const auto& [otherMember, otherControls] : governed) {
            for (QWidget* control : otherControls)
                QVERIFY2(control->isEnabled() == (otherMember == member), qPrintable(control->objectName()));
        }
    }
    // Ungoverned controls stay usable whatever the flags say.
    form.ApplyControlStates(AllStates(governed, false));
    const LoaderControls& c = form.Controls();
    // The static_casts give the brace list a single element type, QWidget*, so it deduces as an
    // initializer_list.
    for (QWidget* control :
         {static_cast<QWidget*>(c.TextCommand), static_cast<QWidget*>(c.TextReceived),
          static_cast<QWidget*>(c.cmdClearCLI), static_cast<QWidget*>(c.TextIPAddressList),
          static_cast<QWidget*>(c.TextCLICommandList), static_cast<QWidget*>(c.chkResetAfterCompletion)})
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
}

void TestLoaderWindow::controlStates_fromFlags()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    const LoaderControls& c = form.Controls();
    // As the window opens: nothing connected, later stages not built.
    QVERIFY(c.txtServer->isEnabled() && c.cmdConnect->isEnabled() && c.cmdExecuteAll->isEnabled());
    QVERIFY(!c.cmdDisconnect->isEnabled() && !c.CommandSubmit->isEnabled());
    QVERIFY(!c.cmdUploadFilesToAll->isEnabled() && !c.CommandGet->isEnabled());
    QVERIFY(!c.cmdHVPRules->isEnabled() && !c.cmdGetFVIPList->isEnabled() && !c.textFVIPList->isEnabled());

    // Models an open telnet session with security login and security work available. The security
    // button then reads Logout, the data key field opens, restoring security defaults is closed,
    // and the login fields and the all-units run are locked.
    LoaderFlags flags;
    flags.telnetOpen = true;
    flags.securityLogin = true;
    flags.securityWorkAvailable = true;
    form.ApplyControlStates(ControlStatesFor(flags));
    QCOMPARE(c.cmdHVPLogin->text(), QStringLiteral("Logout"));
    QVERIFY(c.cmdHVPLogin->isEnabled() && c.txtHVPDataKey->isEnabled() &&
            !c.cmdRestoreHVPDefaults->isEnabled());
    QVERIFY(!c.txtServer->isEnabled() && c.CommandSubmit->isEnabled() && !c.cmdExecuteAll->isEnabled());

    // Refresh hid the Show Files button once the file list was there; a refresh without FTP shows it again.
    c.CommandShowFiles->hide();
    flags.ftpOpen = true;
    form.ApplyControlStates(ControlStatesFor(flags));
    QVERIFY(c.CommandShowFiles->isHidden());
    // Clearing every flag returns to the opening state. That reveals Show Files again and puts
    // Login back on the button.
    flags = LoaderFlags{};
    form.ApplyControlStates(ControlStatesFor(flags));
    QVERIFY(!c.CommandShowFiles->isHidden());
    QCOMPARE(c.cmdHVPLogin->text(), QStringLiteral("Login"));
    QVERIFY(c.txtServer->isEnabled() && !c.CommandSubmit->isEnabled());
}

void TestLoaderWindow::proxyControls_followTheBox()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    // isVisible is false for any child of a hidden window, so the form must be shown for these
    // checks to mean anything.
    form.show();
    const LoaderControls& c = form.Controls();
    const QList<QWidget*> proxy = {c.lblProxyIPAddr, c.txtProxyServer,  c.lblProxyPort,
                                   c.txtPort,        c.cmdProxyConnect, c.cmdProxyDisconnect};
    for (QWidget* control : proxy)
        QVERIFY2(!control->isVisible(), qPrintable(control->objectName()));
    // click() toggles the box and emits its signals as a mouse click would; a second click returns
    // to the start.
    c.chkTelnetProxy->click();
    for (QWidget* control : proxy)
        QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
    c.chkTelnetProxy->click();
    for (QWidget* control : proxy)
        QVERIFY2(!control->isVisible(), qPrintable(control->objectName()));
}

void TestLoaderWindow::timeoutLabels_keepTheRunButtonsInPlace()
{
    // The countdown shows and hides between radios; the buttons a user aims at meanwhile stay put.
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    form.show();
    // Geometry is only settled once the window is exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const LoaderControls& c = form.Controls();
    const auto places = [&] {
        // Pending layout requests from show and hide are delivered first; otherwise the rects
        // would be read before the layout moved anything.
        QCoreApplication::processEvents();
        QList<QRect> rects;
        for (QWidget* control :
             std::initializer_list<QWidget*>{c.cmdAbort, c.cmdSkipToNextRadio, c.chkResetAfterCompletion,
                                             c.cmdAbort2, c.cmdSkipToNextRadio2, c.TextIPAddressList})
            rects << QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
        return rects;
    };
    // Each page is made current in turn, so the check runs with each page's layout in effect.
    for (int page = 0; page < c.tabPages->count(); ++page) {
        c.tabPages->setCurrentIndex(page);
        const QList<QRect> hidden = places();
        c.lblExecuteAllTimeOut1->show();
        c.lblExecuteAllTimeOut2->show();
        QCOMPARE(places(), hidden);
        c.lblExecuteAllTimeOut1->hide();
        c.lblExecuteAllTimeOut2->hide();
        QCOMPARE(places(), hidden);
    }
}

void TestLoaderWindow::telnetOnly_compactSizeAndBack()
{
    // On its own, and in a frame of the main window's area (where the frame is what gets resized).
    RecordingPrompter prompter;
    QMdiArea area;
    area.resize(1200, 800);
    auto* framed = new fmORBXLoader(prompter);
    // addSubWindow wraps the form in a QMdiSubWindow frame and takes ownership of it, so framed is
    // deleted along with the area.
    QMdiSubWindow* frame = area.addSubWindow(framed);
    area.show();
    fmORBXLoader alone(prompter);
    alone.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QVERIFY(QTest::qWaitForWindowExposed(&alone));

    // The same steps run for the standalone window and the framed one; frameBefore is only
    // compared for the framed form.
    for (fmORBXLoader* form : {&alone, framed}) {
        const LoaderControls& c = form->Controls();
        QCOMPARE(form->size(), fmORBXLoader::FullSize);
        const QRect frameBefore = frame->geometry();
        c.chkTelnetOnly->click();
        QVERIFY(form->IsCompact());
        // One click of Telnet Only switches to CompactSize with the tab pages hidden, and a second
        // click returns to FullSize.
        QCOMPARE(form->size(), fmORBXLoader::CompactSize);
        QVERIFY(!c.tabPages->isVisible());
        QVERIFY(c.frameLogin->isVisible() && c.frameCLI->isVisible());
        // The compact window still holds its frames without squeezing them.
        QVERIFY(c.frameLogin->geometry().right() < form->width());
        QVERIFY(c.frameCLI->geometry().bottom() < form->height());
        c.chkTelnetOnly->click();
        QVERIFY(!form->IsCompact());
        QCOMPARE(form->size(), fmORBXLoader::FullSize);
        QVERIFY(c.tabPages->isVisible());
        // Returning to full size must restore the frame's geometry exactly, not leave it at the
        // compact size.
        if (form == framed)
            QCOMPARE(frame->geometry(), frameBefore);
    }
}

void TestLoaderWindow::enter_pressesSubmitExceptInLists_data()
{
    QTest::addColumn<QString>("focus");
    // submitted says whether Enter in that widget fires the default Send button. The multi-line
    // lists take Enter as a newline instead.
    QTest::addColumn<bool>("submitted");
    QTest::newRow("server field") << "txtServer" << true;
    QTest::newRow("command field") << "TextCommand" << true;
    QTest::newRow("check box") << "chkTelnetOnly" << true;
    QTest::newRow("received text") << "TextReceived" << true;
    QTest::newRow("address list") << "TextIPAddressList" << false;
    QTest::newRow("command list") << "TextCLICommandList" << false;
    QTest::newRow("fleet address list") << "textFVIPList" << false;
    QTest::newRow("fleet import list") << "textFVImportList" << false;
    // A button that has the focus is the one Enter presses.
    QTest::newRow("focused button") << "cmdClearCLI" << false;
}

void TestLoaderWindow::enter_pressesSubmitExceptInLists()
{
    QFETCH(QString, focus);
    QFETCH(bool, submitted);
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    LoaderFlags flags;
    flags.telnetOpen = true;
    flags.fleetWorkAvailable = true; // the fleet lists take the focus only when enabled
    LoaderControlStates states = ControlStatesFor(flags);
    // loginFields is forced on even with a session open, so the server field and the Telnet Only
    // box can take focus for their rows.
    states.loginFields = true;
    form.ApplyControlStates(states);
    ShowActive(form);
    const LoaderControls& c = form.Controls();
    // The page holding the target widget is made current, because a widget on a hidden page cannot
    // take focus.
    for (int i = 0; i < c.tabPages->count(); ++i) {
        if (c.tabPages->widget(i)->isAncestorOf(form.findChild<QWidget*>(focus)))
            c.tabPages->setCurrentIndex(i);
    }
    form.findChild<QWidget*>(focus)->setFocus();
    // Keys go to the widget that actually holds focus, and that widget must exist.
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    // The received text is filled so the Clear button row has something to clear.
    c.TextReceived->SetText(QStringLiteral("200 Login successful\r\n"));
    QSignalSpy clicks(c.CommandSubmit, &QPushButton::clicked);
    QCOMPARE(c.CommandSubmit->isDefault(), submitted);
    QTest::keyClick(focused, Qt::Key_Return);
    // Return and keypad Enter are both sent, so a submitting row counts two clicks and a list
    // gains two line breaks.
    QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks.count(), submitted ? 2 : 0);
    // Enter on the focused Clear button presses it and empties the received text, while
    // CommandSubmit loses its default role and is never clicked.
    if (focus == QLatin1String("cmdClearCLI")) {
        QCOMPARE(c.TextReceived->TextLength(), 0);
    } else if (!submitted) {
        // The import list is read through its own Text() accessor; the other lists are found as
        // QPlainTextEdit.
        const QString text = focus == QLatin1String("textFVImportList")
                                 ? c.textFVImportList->Text()
                                 : form.findChild<QPlainTextEdit*>(focus)->toPlainText();
        QCOMPARE(text.count(QLatin1Char('\n')), 2); // two new lines
    }
    // Enter in the command field leaves the history to the send.
    QCOMPARE(c.TextCommand->count(), 0);
}

void TestLoaderWindow::commandHistory()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    QComboBox* command = form.Controls().TextCommand;
    command->setEditText(QStringLiteral("ipconfig"));
    form.AddCommandToHistory(QStringLiteral("ipconfig"));
    // Adding to the history selects the whole edit text, so the next typing replaces it.
    QCOMPARE(command->lineEdit()->selectedText(), QStringLiteral("ipconfig"));

    // Exactly equal texts only: letter case and blanks make a new entry.
    for (const char* sent : {"ipconfig", "IPCONFIG", "ipconfig ", "save", "IPCONFIG"}) {
        command->setEditText(QString::fromLatin1(sent));
        form.AddCommandToHistory(QString::fromLatin1(sent));
        // The current text stays on what was sent whether or not an item was added.
        QCOMPARE(command->currentText(), QString::fromLatin1(sent));
        QCOMPARE(command->lineEdit()->selectedText(), QString::fromLatin1(sent));
    }
    QStringList items;
    for (int i = 0; i < command->count(); ++i)
        items << command->itemText(i);
    QCOMPARE(items, QStringList({"ipconfig", "IPCONFIG", "ipconfig ", "save"}));
}

void TestLoaderWindow::keyboard_tabOrderAndAltLetters()
{
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    ShowActive(form);
    const LoaderControls& c = form.Controls();
    c.txtServer->setFocus();
    QStringList order;
    // Six Tab presses from the server field, recording each focus stop; Qt's focus chain skips
    // disabled widgets.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    // Disconnect and Send wait disabled until a session is open.
    QCOMPARE(order, QStringList({"TxtUser", "txtPassword", "chkTelnetOnly", "chkPassive", "cmdConnect",
                                 "chkTelnetProxy"}));
    // After the proxy box, focus goes to the command field, since the proxy fields start hidden
    // and Send is disabled.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.TextCommand);

    // Alt+U and Alt+A go through the label mnemonics to their buddy fields. Alt+C and Alt+V switch
    // the tab page instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), c.TxtUser);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), c.txtPassword);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(c.tabPages->currentWidget(), c.pageSecurity);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    QCOMPARE(c.tabPages->currentWidget(), c.pageFleet);
}

void TestLoaderWindow::settings_listsAndPositionRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("OrbexToolsField.ini"));
    const QString section = QStringLiteral("Orbex Loader Window");
    {
        RecordingPrompter prompter;
        fmORBXLoader form(prompter);
        form.Restore(ini, section); // nothing stored yet: defaults, and the window is saved at the end
        form.move(150, 90);
        // These entries contain ";" on purpose. Newlines are saved as ";", so an embedded ";"
        // becomes a line break on restore.
        form.Controls().TextIPAddressList->setPlainText(QStringLiteral("10.0.0.1\n10.0.0.2:2323\nhost;x"));
        form.Controls().TextCLICommandList->setPlainText(QStringLiteral("get ip.eth.1.mac\nset a;b\nsave\n"));
        form.Controls().txtPassword->setText(QStringLiteral("Typed-Secret-1"));
        form.Save(ini, section);
    }
    const QByteArray written = ReadAll(ini);
    // Saved lines end in CR LF, and the three address lines join with ";" into one value.
    QVERIFY(written.contains("IP Address List=10.0.0.1;10.0.0.2:2323;host;x\r\n"));
    QVERIFY(written.contains("CLI Script=get ip.eth.1.mac;set a;b;save;\r\n"));
    // The position is stored at fifteen times its pixel value: 150 becomes 2250 and 90 becomes
    // 1350.
    QVERIFY(written.contains("Left=2250\r\n") && written.contains("Top=1350\r\n"));
    // The size follows "Telnet Only"; no password of any kind is stored.
    QVERIFY(!written.contains("Width=") && !written.contains("Height="));
    QVERIFY(!written.contains("Typed-Secret-1") && !written.contains("TZSBDFTBHIPQK"));
    QVERIFY(!written.contains("Password"));

    RecordingPrompter prompter;
    fmORBXLoader restored(prompter);
    restored.Restore(ini, section);
    QCOMPARE(restored.pos(), QPoint(150, 90));
    // Restoring splits on ";", so "host;x" comes back as two lines and "set a;b" as "set a" and
    // "b".
    QCOMPARE(restored.Controls().TextIPAddressList->toPlainText().split(QLatin1Char('\n')),
             QStringList({"10.0.0.1", "10.0.0.2:2323", "host", "x"}));
    QCOMPARE(restored.Controls().TextCLICommandList->toPlainText().split(QLatin1Char('\n')),
             QStringList({"get ip.eth.1.mac", "set a", "b", "save", ""}));
    // With no password stored, the field falls back to the built-in default.
    QCOMPARE(restored.Controls().txtPassword->text(), QStringLiteral("TZSBDFTBHIPQK"));
}

void TestLoaderWindow::settings_defaultPassword()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("OrbexToolsField.ini"));
    const QString section = QStringLiteral("Orbex Loader Window");
    RecordingPrompter prompter;
    fmORBXLoader form(prompter);
    QCOMPARE(form.DefaultPassword(), QStringLiteral("TZSBDFTBHIPQK"));
    form.Restore(ini, section);
    // A Restore from a file that does not exist yet leaves the built-in default in place.
    QCOMPARE(form.DefaultPassword(), QStringLiteral("TZSBDFTBHIPQK"));

    // The key is written directly, the way a site-edited file would hold it, before a second
    // window reads the file.
    QVERIFY(WriteIniValue(ini, section, QStringLiteral("Default Password"), QStringLiteral("Site-Pass-77")));
    fmORBXLoader configured(prompter);
    configured.Restore(ini, section);
    QCOMPARE(configured.DefaultPassword(), QStringLiteral("Site-Pass-77"));
    // The configured default also fills the login password field on restore.
    QCOMPARE(configured.Controls().txtPassword->text(), QStringLiteral("Site-Pass-77"));
    // Saving afterwards must leave this key exactly as written.
    configured.Save(ini, section);
    // Kept as the site wrote it: the program reads this key and never rewrites it.
    QVERIFY(ReadAll(ini).contains("Default Password=Site-Pass-77\r\n"));
}

QTEST_MAIN(TestLoaderWindow)
#include "tst_loaderwindow.moc"
