// The loader window's buttons wired to its session work, and what that work says shown in the controls.
#include "core/ReceiveBox.h"
#include "loader/LoaderController.h"
#include "loader/fmORBXLoader.h"
#include "widgets/TerminalTextBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// Builds the controller over the window's prompter and connects in both directions: edits to the
// controls feed the controller's inputs, buttons start its operations, and its signals update the
// controls. ReadInputs runs once the input connections exist, so the controller starts from the
// controls' values, and the final RefreshControls sets the control states before any flag change
// arrives.
void fmORBXLoader::WireController()
{
    const auto& c = m_controls;
    // The window is the controller's QObject parent, so the controller is deleted along with the
    // window.
    m_controller = new LoaderController(m_prompter, this);
    LoaderController& loader = *m_controller;

    // The controller works with the controls' current values, also between two radios of a run. Each
    // change hands over only what changed: a keystroke in one list does not read the other.
    using Inputs = LoaderController::Inputs;
    // Each row pairs a line edit with the Inputs member it feeds; the lambda captures the member
    // pointer, so one loop serves all five fields.
    const std::pair<QLineEdit*, QString Inputs::*> fields[] = {
        {c.txtServer, &Inputs::server},     {c.TxtUser, &Inputs::user},
        {c.txtPassword, &Inputs::password}, {c.txtProxyServer, &Inputs::proxyServer},
        {c.txtPort, &Inputs::proxyPort},
    };
    for (const auto& [field, member] : fields)
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& text) {
            // UpdateInputs reads the controller's current inputs, replaces this one member and
            // writes the whole set back.
            UpdateInputs([&](Inputs& inputs) { inputs.*member = text; });
        });
    const std::pair<QPlainTextEdit*, QString Inputs::*> lists[] = {
        {c.TextCLICommandList, &Inputs::cliScript},
        {c.TextIPAddressList, &Inputs::addressList},
    };
    for (const auto& [list, member] : lists)
        connect(list, &QPlainTextEdit::textChanged, this, [this, list, member] {
            UpdateInputs([&](Inputs& inputs) { inputs.*member = list->toPlainText(); });
        });
    const std::pair<QCheckBox*, bool Inputs::*> boxes[] = {
        {c.chkTelnetOnly, &Inputs::telnetOnly},
        {c.chkPassive, &Inputs::passive},
        {c.chkResetAfterCompletion, &Inputs::resetAfterCompletion},
    };
    for (const auto& [box, member] : boxes)
        connect(box, &QCheckBox::toggled, this,
                [this, member](bool on) { UpdateInputs([&](Inputs& inputs) { inputs.*member = on; }); });
    // The file-name box feeds no input and only affects which controls are enabled, through
    // RefreshControls.
    connect(c.chkModFilename, &QCheckBox::toggled, this, &fmORBXLoader::RefreshControls);
    ReadInputs();

    // Connect, ProxyConnect and ExecuteAll go through RunHeld because they may show a box; the
    // other buttons go straight to the controller's slots.
    connect(c.cmdConnect, &QPushButton::clicked, this, [this] { RunHeld(&LoaderController::Connect); });
    connect(c.cmdDisconnect, &QPushButton::clicked, &loader, &LoaderController::Disconnect);
    connect(c.cmdProxyConnect, &QPushButton::clicked, this,
            [this] { RunHeld(&LoaderController::ProxyConnect); });
    connect(c.cmdProxyDisconnect, &QPushButton::clicked, &loader, &LoaderController::ProxyDisconnect);
    connect(c.CommandSubmit, &QPushButton::clicked, this, &fmORBXLoader::SubmitCommand);
    connect(c.CommandStationReset, &QPushButton::clicked, &loader, &LoaderController::StationReset);
    connect(c.cmdFlashLEDs, &QPushButton::clicked, &loader, &LoaderController::FlashLeds);
    connect(c.cmdExecuteAll, &QPushButton::clicked, this, [this] { RunHeld(&LoaderController::ExecuteAll); });
    // Both abort buttons, and below them both skip buttons, call the same controller slot.
    for (QPushButton* abort : {c.cmdAbort, c.cmdAbort2})
        connect(abort, &QPushButton::clicked, &loader, &LoaderController::AbortScript);
    for (QPushButton* skip : {c.cmdSkipToNextRadio, c.cmdSkipToNextRadio2})
        connect(skip, &QPushButton::clicked, &loader, &LoaderController::SkipToNextRadio);

    connect(&loader, &LoaderController::TextAppended, this, &fmORBXLoader::AppendReceived);
    connect(&loader, &LoaderController::CaptionChanged, this, &QWidget::setWindowTitle);
    connect(&loader, &LoaderController::ServerChanged, c.txtServer, &QLineEdit::setText);
    connect(&loader, &LoaderController::CliScriptChanged, c.TextCLICommandList,
            &QPlainTextEdit::setPlainText);
    // An address report fills all four address labels at once, overwriting what they showed
    // before.
    connect(&loader, &LoaderController::AddressesRead, this, [this](const AddressReport& report) {
        m_controls.LabelEthIP->setText(report.ethIp);
        m_controls.LabelEthMAC->setText(report.ethMac);
        m_controls.LabelRFIP->setText(report.rfIp);
        m_controls.LabelRFMAC->setText(report.rfMac);
    });
    connect(&loader, &LoaderController::TimeoutShown, this, &fmORBXLoader::ShowTimeout);
    // Any change of the controller's flags recomputes the state of every control.
    connect(&loader, &LoaderController::FlagsChanged, this, &fmORBXLoader::RefreshControls);
    RefreshControls();
}

// An operation that may show a box holds the window while the box is up.
void fmORBXLoader::RunHeld(void (LoaderController::*operation)())
{
    // The scope object lives until the operation returns, which includes any modal box the
    // operation shows.
    HandlerScope scope(*this);
    (m_controller->*operation)();
}

void fmORBXLoader::UpdateInputs(const std::function<void(LoaderController::Inputs&)>& change)
{
    // The change is applied to a copy of CurrentInputs, so members it does not touch keep the
    // controller's values.
    LoaderController::Inputs inputs = m_controller->CurrentInputs();
    change(inputs);
    m_controller->SetInputs(inputs);
}

// All of them at once, when the window is made.
void fmORBXLoader::ReadInputs()
{
    const auto& c = m_controls;
    // The values start from CurrentInputs, so any Inputs member not set below keeps the
    // controller's value.
    LoaderController::Inputs inputs = m_controller->CurrentInputs();
    inputs.server = c.txtServer->text();
    inputs.user = c.TxtUser->text();
    inputs.password = c.txtPassword->text();
    inputs.telnetOnly = c.chkTelnetOnly->isChecked();
    inputs.passive = c.chkPassive->isChecked();
    inputs.proxyServer = c.txtProxyServer->text();
    inputs.proxyPort = c.txtPort->text();
    inputs.cliScript = c.TextCLICommandList->toPlainText();
    inputs.addressList = c.TextIPAddressList->toPlainText();
    inputs.resetAfterCompletion = c.chkResetAfterCompletion->isChecked();
    m_controller->SetInputs(inputs);
}

void fmORBXLoader::RefreshControls()
{
    // The controller's flags are joined with the tick of the file-name box, which the controller
    // does not track, before being turned into control states.
    LoaderFlags flags = m_controller->Flags();
    flags.modFilenameTicked = m_controls.chkModFilename->isChecked();
    ApplyControlStates(ControlStatesFor(flags));
}

void fmORBXLoader::AppendReceived(const QString& text)
{
    // The receive boxes' own rule: the newest text at the end, the oldest trimmed in blocks once full.
    AppendAsciiText(*m_controls.TextReceived, text.toLatin1(), false, true, false);
}

void fmORBXLoader::SubmitCommand()
{
    // The same current text is both sent and recorded, so the history holds exactly what was
    // submitted.
    const QString command = m_controls.TextCommand->currentText();
    m_controller->SubmitCommand(command);
    AddCommandToHistory(command);
}

void fmORBXLoader::ShowTimeout(int secondsLeft, bool visible)
{
    // Both timeout labels get the same text, e.g. 12 gives "Timeout: 12", and are shown or hidden
    // together; the text is set even while they are hidden.
    for (QLabel* label : {m_controls.lblExecuteAllTimeOut1, m_controls.lblExecuteAllTimeOut2}) {
        label->setText(QStringLiteral("Timeout: ") + QString::number(secondsLeft));
        label->setVisible(visible);
    }
}

void fmORBXLoader::OnClose()
{
    // Closing the window hands over to the controller's Shutdown.
    m_controller->Shutdown();
}
