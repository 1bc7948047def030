/*
 * Runs the data test window: it builds the mode, connection, polling, echo and statistics controls
 * and drives a DataTestRunner that is created with a QtDataTestSocket. Each control writes its own
 * field of the runner's Config when it changes, through the connections made in
 * ConnectControlsToRunner. ApplyControlsToRunner copies every control again before connect, start
 * and restart, and after a restore. The runner reports back through its RunStopped, PeerChanged,
 * OpenChanged and SendRefused signals, while two timers poll the socket state and the counters.
 * SelectIpMode decides which groups are enabled and bounds the bytes-per-packet field, and the
 * settings are saved to and restored from an INI section by key.
 */
#include "linktest/formThroughputTest.h"

#include "core/IniAccess.h"
#include "platform/Prompter.h"
#include "platform/QtDataTestSocket.h"
#include "widgets/NumericField.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Builds a numeric field that accepts values from 0 to maximum, with digits passed to SetRange as
// the length limit, and then gives it its initial value.
NumericField* NewNumber(QWidget* parent, const char* name, NumericField::Kind kind, double maximum,
                        int digits, double initial)
{
    auto* field = new NumericField(kind, parent);
    field->setObjectName(QString::fromLatin1(name));
    field->SetRange(0, maximum, digits);
    field->SetValue(initial);
    return field;
}

NumericField* NewDisplay(QWidget* parent, const char* name, NumericField::Kind kind)
{
    // 1.8e19 lies just under 2^64, and 20 digits is the length of that bound's decimal text, so
    // the read-only statistic fields can show 64-bit counts once they are converted to double.
    NumericField* field = NewNumber(parent, name, kind, 1.8e19, 20, 0);
    field->SetLocked(true);
    return field;
}

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// BuildControls must run before ConnectControlsToRunner and before any of the connections below,
// because they all dereference the widget pointers it fills in.
formThroughputTest::formThroughputTest(const ModeFlags& flags, Prompter& prompter,
                                       std::function<void(int)> jumpToTest, QWidget* parent)
    : DataTestForm(parent), m_flags(flags), m_prompter(prompter), m_jumpToTest(std::move(jumpToTest)),
      m_runner(new DataTestRunner(std::make_unique<QtDataTestSocket>(), this))
{
    setWindowTitle(QStringLiteral("Data Test"));
    BuildControls();
    ConnectControlsToRunner();
    // The check matters because a default-constructed std::function throws when called, so an
    // empty jump callback makes a jump request do nothing.
    m_runner->SetJumpHandler([this](int index) {
        if (m_jumpToTest)
            m_jumpToTest(index);
    });
    connect(m_runner, &DataTestRunner::RunStopped, this, &formThroughputTest::OnRunStopped);
    // QLineEdit::setText emits textChanged, so the connection to Config().remoteHost made in
    // ConnectControlsToRunner follows the peer as well.
    connect(m_runner, &DataTestRunner::PeerChanged, this, [this](const QString& address, quint16 port) {
        textRemoteHost->setText(address);
        textRemotePort->SetValue(port);
    });
    // While the socket is open the button offers to disconnect. When it closes, the label follows
    // the selected mode: mode 3 (TCP Server) waits for a peer, so it shows Listen, and the other
    // modes show Connect.
    connect(m_runner, &DataTestRunner::OpenChanged, this, [this](bool open) {
        if (open)
            buttonTcpUdp->setText(QStringLiteral("Disconnect"));
        else
            buttonTcpUdp->setText(SelectedIpMode() == 3 ? QStringLiteral("Listen")
                                                        : QStringLiteral("Connect"));
    });
    m_statusTimer.setInterval(SocketStatusIntervalMs);
    // The refusal text stays on the label until the next connect, start or restart clears it.
    connect(m_runner, &DataTestRunner::SendRefused, lblSendRefused, &QLabel::setText);
    connect(&m_statusTimer, &QTimer::timeout, this, &formThroughputTest::UpdateSocketStatus);
    m_refreshTimer.setInterval(StatisticsRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &formThroughputTest::RefreshStatistics);
    // Both timers are started here and again in OnOpen. QTimer::start on a running timer simply
    // restarts it.
    m_statusTimer.start();
    m_refreshTimer.start();
    // Checks the first mode button, sets the runner's mode and bounds the bytes field to that
    // mode's maximum before the full copy below.
    SelectIpMode(0);
    textLocalAddr->setText(m_runner->Socket().LocalIp());
    // The controls received their initial values before the change connections existed, so this
    // copy is what first brings the runner in line with them.
    ApplyControlsToRunner();
}

formThroughputTest::~formThroughputTest() = default;

void formThroughputTest::BuildControls()
{
    // The grid holds Mode at (0,0), IP Connection at (0,1), Polling Setup at (1,0), and a column
    // with Echo Data Setup above the statistics at (1,1).
    auto* layout = new QGridLayout(this);

    // Mode and connection.
    auto* frameMode = Named(new QGroupBox(QStringLiteral("Mode"), this), "frameMode");
    auto* modeLayout = new QVBoxLayout(frameMode);
    // Button ids 0 to 3 equal the array indices, and SelectIpMode casts them straight to
    // DataTestRunner::Mode, so the order of modeNames must match that enum.
    auto* modeGroup = new QButtonGroup(this);
    const char* modeNames[4] = {"UDP Client", "UDP Server", "TCP Client", "TCP Server"};
    for (int i = 0; i < 4; ++i) {
        optIPMode[i] = new QRadioButton(QString::fromLatin1(modeNames[i]), frameMode);
        optIPMode[i]->setObjectName(QStringLiteral("optIPMode_%1").arg(i));
        modeGroup->addButton(optIPMode[i], i);
        modeLayout->addWidget(optIPMode[i]);
    }
    // QButtonGroup::idClicked fires only on user clicks, not on setChecked, so SelectIpMode can
    // check a button itself without calling itself again.
    connect(modeGroup, &QButtonGroup::idClicked, this, &formThroughputTest::SelectIpMode);
    layout->addWidget(frameMode, 0, 0);

    auto* frameIp = Named(new QGroupBox(QStringLiteral("IP Connection"), this), "frameIpConnection");
    auto* ipLayout = new QGridLayout(frameIp);
    textLocalAddr = Named(new QLineEdit(frameIp), "textLocalAddr");
    // The local address is display only; the constructor fills it from the socket's LocalIp.
    textLocalAddr->setEnabled(false);
    textLocalPort = NewNumber(frameIp, "textLocalPort", NumericField::Kind::Integer, 65535, 5, 0);
    textRemoteHost = Named(new QLineEdit(QStringLiteral("192.168.205.1"), frameIp), "textRemoteHost");
    textRemotePort = NewNumber(frameIp, "textRemotePort", NumericField::Kind::Integer, 65535, 5, 0);
    // One button connects, listens or disconnects; OpenChanged and SelectIpMode rewrite its label.
    buttonTcpUdp = Named(new QPushButton(QStringLiteral("C&onnect"), frameIp), "buttonTcpUdp");
    lblSocketState = Named(new QLabel(QStringLiteral("Not Connected"), frameIp), "lblSocketState");
    ipLayout->addWidget(new QLabel(QStringLiteral("Local Address:"), frameIp), 0, 0);
    ipLayout->addWidget(textLocalAddr, 0, 1);
    auto* localPortLabel = new QLabel(QStringLiteral("&Local Port:"), frameIp);
    // The buddy lets the label's & mnemonic move focus into the field next to it.
    localPortLabel->setBuddy(textLocalPort);
    ipLayout->addWidget(localPortLabel, 1, 0);
    ipLayout->addWidget(textLocalPort, 1, 1);
    auto* remoteHostLabel = new QLabel(QStringLiteral("Remote &Address:"), frameIp);
    remoteHostLabel->setBuddy(textRemoteHost);
    ipLayout->addWidget(remoteHostLabel, 2, 0);
    ipLayout->addWidget(textRemoteHost, 2, 1);
    auto* remotePortLabel = new QLabel(QStringLiteral("Remote &Port:"), frameIp);
    remotePortLabel->setBuddy(textRemotePort);
    ipLayout->addWidget(remotePortLabel, 3, 0);
    ipLayout->addWidget(textRemotePort, 3, 1);
    ipLayout->addWidget(buttonTcpUdp, 4, 0, 1, 2);
    ipLayout->addWidget(new QLabel(QStringLiteral("Connection Status:"), frameIp), 5, 0);
    ipLayout->addWidget(lblSocketState, 5, 1);
    connect(buttonTcpUdp, &QPushButton::clicked, this, &formThroughputTest::buttonTcpUdp_Click);
    layout->addWidget(frameIp, 0, 1);

    // Packet content and pacing.
    auto* framePolling = Named(new QGroupBox(QStringLiteral("Polling Setup"), this), "framePolling");
    auto* pollLayout = new QGridLayout(framePolling);
    cmbDataType = Named(new QComboBox(framePolling), "cmbDataType");
    // The item data, not the row index, is cast to DataTestPayload::DataType for the runner, while
    // the INI file stores the row index.
    cmbDataType->addItem(QStringLiteral("Random Data"), 0);
    cmbDataType->addItem(QStringLiteral("Binary Pattern"), 1);
    // The wide 32-bit bound here is temporary: LimitBytesPerPacket narrows it to the selected
    // mode's maximum as soon as the constructor selects a mode.
    textNumOfBytes =
        NewNumber(framePolling, "textNumOfBytes", NumericField::Kind::Integer, 4294967295.0, 10, 10);
    chkSendVariableSizeData =
        Named(new QCheckBox(QStringLiteral("Variable Size Data"), framePolling), "chkSendVariableSizeData");
    lblVariableData =
        Named(new QLabel(QStringLiteral("Variable Packet Size (Bytes):"), framePolling), "lblVariableData");
    textVariableData = Named(new QPlainTextEdit(framePolling), "textVariableData");
    buttonSaveVariablePacketSize =
        Named(new QPushButton(QStringLiteral("Save"), framePolling), "buttonSaveVariablePacketSize");
    textResendDelay = NewNumber(framePolling, "textResendDelay", NumericField::Kind::Integer, 65535, 5, 50);
    textPacketsToSend =
        NewNumber(framePolling, "textPacketsToSend", NumericField::Kind::Integer, 4294967295.0, 10, 10);
    chkAutoRepollOnReply =
        Named(new QCheckBox(QStringLiteral("Auto Repoll on Reply"), framePolling), "chkAutoRepollOnReply");
    chkAutoResend = Named(new QCheckBox(QStringLiteral("Auto Resend"), framePolling), "chkAutoResend");
    chkJumpToNextForm =
        Named(new QCheckBox(QStringLiteral("Jump to test #"), framePolling), "chkJumpToNextForm");
    textJumpToIndex = NewNumber(framePolling, "textJumpToIndex", NumericField::Kind::Integer, 65535, 5, 0);
    lblJumpToIndex =
        Named(new QLabel(QStringLiteral("when test is complete."), framePolling), "lblJumpToIndex");
    buttonStart = Named(new QPushButton(QStringLiteral("Start"), framePolling), "buttonStart");
    buttonResume = Named(new QPushButton(QStringLiteral("Restart"), framePolling), "buttonResume");
    buttonStop = Named(new QPushButton(QStringLiteral("Stop"), framePolling), "buttonStop");
    // Stop becomes enabled only when a start or restart begins a run.
    buttonStop->setEnabled(false);
    // Why a packet was not sent (its length is more than the transport carries).
    lblSendRefused = Named(new QLabel(framePolling), "lblSendRefused");
    lblSendRefused->setWordWrap(true);
    // Each line of the layout ends its last addWidget with row++, which moves the next control to
    // a new row.
    int row = 0;
    pollLayout->addWidget(new QLabel(QStringLiteral("Data Type:"), framePolling), row, 0);
    pollLayout->addWidget(cmbDataType, row++, 1, 1, 2);
    pollLayout->addWidget(new QLabel(QStringLiteral("Bytes per Packet:"), framePolling), row, 0);
    pollLayout->addWidget(textNumOfBytes, row++, 1);
    pollLayout->addWidget(chkSendVariableSizeData, row++, 0, 1, 3);
    pollLayout->addWidget(lblVariableData, row++, 0, 1, 3);
    pollLayout->addWidget(textVariableData, row, 0, 1, 2);
    pollLayout->addWidget(buttonSaveVariablePacketSize, row++, 2);
    pollLayout->addWidget(new QLabel(QStringLiteral("Packet Delay:"), framePolling), row, 0);
    pollLayout->addWidget(textResendDelay, row, 1);
    pollLayout->addWidget(new QLabel(QStringLiteral("ms"), framePolling), row++, 2);
    pollLayout->addWidget(new QLabel(QStringLiteral("Packets to Send:"), framePolling), row, 0);
    pollLayout->addWidget(textPacketsToSend, row, 1);
    pollLayout->addWidget(new QLabel(QStringLiteral("(0 to send indefinitely)"), framePolling), row++, 2);
    pollLayout->addWidget(chkAutoRepollOnReply, row++, 0, 1, 3);
    pollLayout->addWidget(chkAutoResend, row++, 0, 1, 3);
    pollLayout->addWidget(chkJumpToNextForm, row, 0);
    pollLayout->addWidget(textJumpToIndex, row, 1);
    pollLayout->addWidget(lblJumpToIndex, row++, 2);
    pollLayout->addWidget(buttonStart, row, 0);
    pollLayout->addWidget(buttonResume, row, 1);
    pollLayout->addWidget(buttonStop, row++, 2);
    pollLayout->addWidget(lblSendRefused, row++, 0, 1, 3);
    connect(buttonStart, &QPushButton::clicked, this, &formThroughputTest::buttonStart_Click);
    connect(buttonResume, &QPushButton::clicked, this, &formThroughputTest::buttonResume_Click);
    connect(buttonStop, &QPushButton::clicked, this, &formThroughputTest::buttonStop_Click);
    connect(buttonSaveVariablePacketSize, &QPushButton::clicked, this,
            &formThroughputTest::buttonSaveVariablePacketSize_Click);
    // Ticking or clearing the box switches which size input is live: the list of sizes or the
    // single bytes-per-packet value.
    connect(chkSendVariableSizeData, &QCheckBox::clicked, this, [this] { EnableDataSizeControls(true); });
    // The packet delay goes through SetResendDelay rather than a Config field, both here and in
    // ApplyControlsToRunner.
    connect(textResendDelay, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->SetResendDelay(static_cast<int>(value)); });
    layout->addWidget(framePolling, 1, 0);

    frameEchoData = Named(new QGroupBox(QStringLiteral("Echo Data Setup"), this), "frameEchoData");
    auto* echoLayout = new QVBoxLayout(frameEchoData);
    auto* echoGroup = new QButtonGroup(this);
    optEchoData[0] =
        Named(new QRadioButton(QStringLiteral("Echo Rx'd Data"), frameEchoData), "optEchoData_0");
    optEchoData[1] = Named(new QRadioButton(QStringLiteral("Echo New Data"), frameEchoData), "optEchoData_1");
    // Echoing received data is the starting choice, so the size controls stay disabled while a
    // server mode is selected.
    optEchoData[0]->setChecked(true);
    for (int i = 0; i < 2; ++i) {
        echoGroup->addButton(optEchoData[i], i);
        echoLayout->addWidget(optEchoData[i]);
    }
    connect(echoGroup, &QButtonGroup::idClicked, this, &formThroughputTest::SelectEchoData);

    // Statistics.
    auto* frameStats =
        Named(new QGroupBox(QStringLiteral("Stats (Data Portion of Packet Only)"), this), "frameStats");
    auto* statsLayout = new QGridLayout(frameStats);
    textTxdPackets = NewDisplay(frameStats, "textTxdPackets", NumericField::Kind::Integer);
    textTxdBytes = NewDisplay(frameStats, "textTxdBytes", NumericField::Kind::Integer);
    textRxdPackets = NewDisplay(frameStats, "textRxdPackets", NumericField::Kind::Integer);
    textRxdBytes = NewDisplay(frameStats, "textRxdBytes", NumericField::Kind::Integer);
    textTestTime = NewDisplay(frameStats, "textTestTime", NumericField::Kind::TwoDecimals);
    textThroughput = NewDisplay(frameStats, "textThroughput", NumericField::Kind::TwoDecimals);
    textMin = NewDisplay(frameStats, "textMin", NumericField::Kind::TwoDecimals);
    textMax = NewDisplay(frameStats, "textMax", NumericField::Kind::TwoDecimals);
    TextAvg = NewDisplay(frameStats, "TextAvg", NumericField::Kind::TwoDecimals);
    buttonResetCounter =
        Named(new QPushButton(QStringLiteral("Clear All"), frameStats), "buttonResetCounter");
    // Each entry fills one row: a caption, the field, and a unit label, which is empty for plain
    // counts.
    const struct
    {
        const char* caption;
        NumericField* field;
        const char* unit;
    } stats[] = {{"Tx'd Packets:", textTxdPackets, ""}, {"Tx'd Bytes:", textTxdBytes, ""},
                 {"Rx'd Packets:", textRxdPackets, ""}, {"Rx'd Bytes:", textRxdBytes, ""},
                 {"Test Time:", textTestTime, "sec"},   {"Throughput:", textThroughput, "kbps"}};
    row = 0;
    for (const auto& stat : stats) {
        statsLayout->addWidget(new QLabel(QString::fromLatin1(stat.caption), frameStats), row, 0);
        statsLayout->addWidget(stat.field, row, 1);
        statsLayout->addWidget(new QLabel(QString::fromLatin1(stat.unit), frameStats), row++, 2);
    }
    statsLayout->addWidget(new QLabel(QStringLiteral("Response Time (ms)"), frameStats), row++, 0, 1, 3);
    const struct
    {
        const char* caption;
        NumericField* field;
    } times[] = {{"Minimum:", textMin}, {"Maximum:", textMax}, {"Average:", TextAvg}};
    for (const auto& time : times) {
        statsLayout->addWidget(new QLabel(QString::fromLatin1(time.caption), frameStats), row, 0);
        statsLayout->addWidget(time.field, row++, 1);
    }
    statsLayout->addWidget(buttonResetCounter, row, 0, 1, 3);
    connect(buttonResetCounter, &QPushButton::clicked, this, &formThroughputTest::buttonResetCounter_Click);

    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(frameEchoData);
    rightColumn->addWidget(frameStats);
    layout->addLayout(rightColumn, 1, 1);
}

void formThroughputTest::UpdateCaption(int indexNumber)
{
    // For example, index 4 gives the title "Data Test:  Index = 4".
    setWindowTitle(QStringLiteral("Data Test:  Index = ") + QString::number(indexNumber));
}

int formThroughputTest::SelectedIpMode() const
{
    // Returns the first checked mode, or 0 when none is checked; the constructor checks mode 0 so
    // that the fallback matches the screen.
    for (int i = 0; i < 4; ++i) {
        if (optIPMode[i]->isChecked())
            return i;
    }
    return 0;
}

int formThroughputTest::SelectedEchoData() const
{
    // Any state other than the second button being checked counts as echoing received data (0).
    return optEchoData[1]->isChecked() ? 1 : 0;
}

void formThroughputTest::SelectIpMode(int index)
{
    // Indices outside 0 to 3 are ignored, so a bad restored value cannot reach the array or the
    // Mode cast.
    if (index < 0 || index > 3)
        return;
    optIPMode[index]->setChecked(true);
    m_runner->Config().mode = static_cast<DataTestRunner::Mode>(index);
    // The bytes bound is set before the polling controls are enabled, so the field never offers a
    // value the new mode cannot carry.
    LimitBytesPerPacket(index);
    // Only TCP Server disables the remote host and port; UDP Server keeps them editable.
    const bool tcpServer = index == 3;
    textLocalAddr->setEnabled(false);
    textLocalPort->setEnabled(true);
    textRemoteHost->setEnabled(!tcpServer);
    textRemotePort->setEnabled(!tcpServer);
    // The client modes (0 and 2) send polls, so they get the polling and size controls. The server
    // modes disable polling, and EnablePollingSetup(false) hands the size controls to the echo
    // choice instead.
    if (index == 0 || index == 2) {
        EnablePollingSetup(true);
        EnableDataSizeControls(true);
    } else {
        EnablePollingSetup(false);
    }
    // While open the button reads Disconnect, so its label is left alone until OpenChanged reports
    // the close.
    if (!m_runner->IsOpen())
        buttonTcpUdp->setText(tcpServer ? QStringLiteral("Listen") : QStringLiteral("Connect"));
}

void formThroughputTest::SelectEchoData(int index)
{
    // Only 0 (echo received data) and 1 (echo new data) exist; other values are ignored.
    if (index < 0 || index > 1)
        return;
    optEchoData[index]->setChecked(true);
    // Only new echo data needs a size, so the size controls are enabled just for index 1.
    EnableDataSizeControls(index == 1);
}

void formThroughputTest::EnablePollingSetup(bool enabled)
{
    // The polling controls and the echo group are always enabled opposite each other: polling for
    // client modes, echo for server modes.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             textNumOfBytes, textResendDelay, textPacketsToSend, chkAutoRepollOnReply, chkAutoResend,
             buttonStart, buttonResume, buttonStop, chkJumpToNextForm, lblJumpToIndex, textJumpToIndex})
        widget->setEnabled(enabled);
    frameEchoData->setEnabled(!enabled);
    optEchoData[0]->setEnabled(!enabled);
    optEchoData[1]->setEnabled(!enabled);
    if (enabled) {
        // Only the run state decides between Start/Restart and Stop.
        buttonStart->setEnabled(!m_runner->IsRunning());
        buttonResume->setEnabled(!m_runner->IsRunning());
        buttonStop->setEnabled(m_runner->IsRunning());
    } else {
        // The loop above disabled textNumOfBytes along with the rest. Reapplying the current echo
        // choice turns the size controls back on when Echo New Data is selected.
        SelectEchoData(SelectedEchoData());
    }
}

// When enabled, the checkbox picks exactly one size source. Checked enables the list, its label
// and its Save button and disables the bytes field; unchecked does the reverse.
void formThroughputTest::EnableDataSizeControls(bool enabled)
{
    if (!enabled) {
        for (QWidget* widget :
             std::initializer_list<QWidget*>{chkSendVariableSizeData, textVariableData, lblVariableData,
                                             buttonSaveVariablePacketSize, textNumOfBytes})
            widget->setEnabled(false);
        return;
    }
    chkSendVariableSizeData->setEnabled(true);
    const bool list = chkSendVariableSizeData->isChecked();
    textVariableData->setEnabled(list);
    lblVariableData->setEnabled(list);
    buttonSaveVariablePacketSize->setEnabled(list);
    textNumOfBytes->setEnabled(!list);
}

void formThroughputTest::ConnectControlsToRunner()
{
    // Each connection updates one Config field as its control changes, so ApplyControlsToRunner's
    // full copy is needed only at the points where it is called.
    connect(textRemoteHost, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_runner->Config().remoteHost = text.trimmed(); });
    connect(textLocalPort, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->Config().localPort = static_cast<quint16>(value); });
    connect(textRemotePort, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->Config().remotePort = static_cast<quint16>(value); });
    connect(cmbDataType, &QComboBox::currentIndexChanged, this, [this] {
        m_runner->Config().dataType =
            static_cast<DataTestPayload::DataType>(cmbDataType->currentData().toInt());
    });
    connect(textNumOfBytes, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->Config().bytesPerPacket = static_cast<qint64>(value); });
    connect(textPacketsToSend, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->Config().packetsToSend = static_cast<quint64>(value); });
    connect(chkAutoRepollOnReply, &QCheckBox::toggled, this,
            [this](bool on) { m_runner->Config().autoRepoll = on; });
    connect(chkAutoResend, &QCheckBox::toggled, this,
            [this](bool on) { m_runner->Config().autoResend = on; });
    connect(chkSendVariableSizeData, &QCheckBox::toggled, this,
            [this](bool on) { m_runner->Config().variableSizes = on; });
    // Both buttons call SelectedEchoData instead of using the toggled flag, so each emission
    // writes whichever option is checked at that moment.
    for (QRadioButton* option : optEchoData) {
        connect(option, &QRadioButton::toggled, this, [this] {
            m_runner->Config().echoMode = static_cast<DataTestRunner::EchoMode>(SelectedEchoData());
        });
    }
    connect(chkJumpToNextForm, &QCheckBox::toggled, this,
            [this](bool on) { m_runner->Config().jumpToNext = on; });
    connect(textJumpToIndex, &NumericField::ValueChanged, this,
            [this](double value) { m_runner->Config().jumpIndex = static_cast<int>(value); });
    // The mode follows SelectIpMode; the packet delay is wired where the field is made.
}

void formThroughputTest::LimitBytesPerPacket(int ipMode)
{
    // The digit limit is the length of the bound's decimal text; a bound of 1000, for example,
    // gives 4 digits.
    const qint64 most = DataTestRunner::MaxPacketBytes(static_cast<DataTestRunner::Mode>(ipMode));
    // Lowered first: a shorter length limit would cut the digits of a larger value, not lower it.
    if (textNumOfBytes->Value() > static_cast<double>(most))
        textNumOfBytes->SetValue(static_cast<double>(most));
    textNumOfBytes->SetRange(0, static_cast<double>(most), static_cast<int>(QString::number(most).size()));
}

void formThroughputTest::ApplyControlsToRunner()
{
    // Copies every control into Config in one pass. This covers any value that reached a control
    // without a change connection running, such as the initial values set in BuildControls.
    DataTestRunner::Settings& settings = m_runner->Config();
    settings.mode = static_cast<DataTestRunner::Mode>(SelectedIpMode());
    settings.remoteHost = textRemoteHost->text().trimmed();
    settings.localPort = static_cast<quint16>(textLocalPort->Value());
    settings.remotePort = static_cast<quint16>(textRemotePort->Value());
    settings.dataType = static_cast<DataTestPayload::DataType>(cmbDataType->currentData().toInt());
    settings.bytesPerPacket = static_cast<qint64>(textNumOfBytes->Value());
    settings.packetsToSend = static_cast<quint64>(textPacketsToSend->Value());
    settings.autoRepoll = chkAutoRepollOnReply->isChecked();
    settings.autoResend = chkAutoResend->isChecked();
    settings.variableSizes = chkSendVariableSizeData->isChecked();
    settings.echoMode = static_cast<DataTestRunner::EchoMode>(SelectedEchoData());
    settings.jumpToNext = chkJumpToNextForm->isChecked();
    settings.jumpIndex = static_cast<int>(textJumpToIndex->Value());
    m_runner->SetResendDelay(static_cast<int>(textResendDelay->Value()));
}

void formThroughputTest::buttonTcpUdp_Click()
{
    // The settings are copied before opening, so the socket uses the host and ports now on screen.
    ApplyControlsToRunner();
    lblSendRefused->clear();
    m_runner->ToggleOpen();
    // The status is read at once instead of waiting for the next status timer tick.
    UpdateSocketStatus();
}

void formThroughputTest::buttonStart_Click()
{
    ApplyControlsToRunner();
    lblSendRefused->clear();
    // The buttons are switched before Start because a run that stops at once emits RunStopped
    // inside Start and re-enables them. Switching them afterwards would leave Stop enabled with no
    // run going.
    buttonStart->setEnabled(false);
    buttonResume->setEnabled(false);
    buttonStop->setEnabled(true);
    m_runner->Start();
    // A run that ended at once (no packets to send) has already enabled the buttons again.
    RefreshStatistics();
}

void formThroughputTest::buttonResume_Click()
{
    ApplyControlsToRunner();
    lblSendRefused->clear();
    buttonStart->setEnabled(false);
    buttonResume->setEnabled(false);
    buttonStop->setEnabled(true);
    m_runner->Restart();
    RefreshStatistics();
}

void formThroughputTest::buttonStop_Click()
{
    // The buttons are not touched here; OnRunStopped restores them when the runner signals the
    // stop.
    m_runner->Stop();
}

void formThroughputTest::OnRunStopped()
{
    buttonStart->setEnabled(true);
    buttonResume->setEnabled(true);
    buttonStop->setEnabled(false);
    // The final counters are shown at once, without waiting for the refresh timer.
    RefreshStatistics();
}

void formThroughputTest::buttonResetCounter_Click()
{
    m_runner->ClearAll();
    // The refresh below redraws the fields only if the counters' generation has moved.
    RefreshStatistics();
}

void formThroughputTest::buttonSaveVariablePacketSize_Click()
{
    // Edits to the size list reach the runner only through this button or a restore, not as the
    // user types.
    m_runner->SetSizes(DataTestPayload::ParseSizes(textVariableData->toPlainText()));
}

void formThroughputTest::RefreshStatistics()
{
    const DataTestCounters& counters = m_runner->Counters();
    // Unchanged counters are skipped, so the refresh timer redraws the fields only when the
    // generation differs from the one last shown.
    if (counters.Generation() == m_shownGeneration)
        return;
    m_shownGeneration = counters.Generation();
    textTxdPackets->SetValue(static_cast<double>(counters.TxPackets()));
    textTxdBytes->SetValue(static_cast<double>(counters.TxBytes()));
    textRxdPackets->SetValue(static_cast<double>(counters.RxPackets()));
    textRxdBytes->SetValue(static_cast<double>(counters.RxBytes()));
    textTestTime->SetValue(counters.TestTime());
    textThroughput->SetValue(counters.Throughput());
    textMin->SetValue(counters.MinMs());
    textMax->SetValue(counters.MaxMs());
    TextAvg->SetValue(counters.AvgMs());
    // In variable-size mode the bytes field shows the size the runner is sending now.
    if (chkSendVariableSizeData->isChecked())
        textNumOfBytes->SetValue(static_cast<double>(m_runner->CurrentBytesPerPacket()));
}

void formThroughputTest::UpdateSocketStatus()
{
    lblSocketState->setText(DataTestSocketStateText(m_runner->Socket().State()));
}

void formThroughputTest::OnOpen()
{
    // Restarts the polling that OnClose stopped.
    m_statusTimer.start();
    m_refreshTimer.start();
}

void formThroughputTest::OnClose()
{
    // The run is stopped before the socket is closed, and the timers stop too, so a closed window
    // polls nothing.
    m_runner->Stop();
    m_runner->Close();
    m_statusTimer.stop();
    m_refreshTimer.stop();
}

void formThroughputTest::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    // Each value below is read with the control's current content as its default, so a missing key
    // leaves that control as it was.
    DataTestForm::RestoreFormParameters(fileName, sectionName);
    QString remoteHost = textRemoteHost->text();
    RestoreIniValue(fileName, sectionName, QStringLiteral("Remote Address"), remoteHost);
    textRemoteHost->setText(remoteHost);
    const auto restoreNumber = [&](const char* key, NumericField* field, double maximum) {
        double value = field->Value();
        // A stored number outside 0 to maximum is ignored; for example, a Local Port of 70000
        // leaves the field unchanged.
        if (RestoreIniValue(fileName, sectionName, QString::fromLatin1(key), value) && value >= 0 &&
            value <= maximum)
            field->SetValue(value);
    };
    const auto restoreCheck = [&](const char* key, QCheckBox* box) {
        bool value = box->isChecked();
        RestoreIniValue(fileName, sectionName, QString::fromLatin1(key), value);
        box->setChecked(value);
    };
    restoreNumber("Local Port", textLocalPort, 65535);
    restoreNumber("Remote Port", textRemotePort, 65535);
    // The IP Mode is restored before Bytes Per Packet because the byte bound depends on the
    // selected mode.
    int ipMode = SelectedIpMode();
    if (RestoreIniValue(fileName, sectionName, QStringLiteral("IP Mode"), ipMode) && ipMode >= 0 &&
        ipMode <= 3)
        SelectIpMode(ipMode);
    // An older file may hold a length no transport carries: it is held to the mode's bound.
    double bytesPerPacket = textNumOfBytes->Value();
    if (RestoreIniValue(fileName, sectionName, QStringLiteral("Bytes Per Packet"), bytesPerPacket) &&
        bytesPerPacket >= 0)
        textNumOfBytes->SetValue(
            std::min(bytesPerPacket, static_cast<double>(DataTestRunner::MaxPacketBytes(
                                         static_cast<DataTestRunner::Mode>(SelectedIpMode())))));
    restoreNumber("Packet Delay", textResendDelay, 65535);
    restoreNumber("Packets to Send", textPacketsToSend, 4294967295.0);
    restoreCheck("Auto Repoll", chkAutoRepollOnReply);
    restoreCheck("Auto Resend", chkAutoResend);
    int echo = SelectedEchoData();
    if (RestoreIniValue(fileName, sectionName, QStringLiteral("Echo Data"), echo) && echo >= 0 && echo <= 1)
        optEchoData[echo]->setChecked(true);
    restoreCheck("Jump To Next Form", chkJumpToNextForm);
    restoreNumber("Jump Index", textJumpToIndex, 65535);
    restoreCheck("Send Variable Size Data", chkSendVariableSizeData);
    int dataType = cmbDataType->currentIndex();
    // The stored value is a row index, checked against the combo's current row count.
    if (RestoreIniValue(fileName, sectionName, QStringLiteral("Data Type"), dataType) && dataType >= 0 &&
        dataType < cmbDataType->count())
        cmbDataType->setCurrentIndex(dataType);
    // The current list, converted to INI form, is the default, so a missing key keeps what the box
    // already holds.
    QString sizes = DataTestPayload::LinesToIni(textVariableData->toPlainText());
    RestoreIniValue(fileName, sectionName, QStringLiteral("Variable Data Sizes"), sizes);
    textVariableData->setPlainText(DataTestPayload::IniToLines(sizes));
    // Passes the restored list to the runner as if Save had been pressed.
    buttonSaveVariablePacketSize_Click();
    // Re-runs the mode's enabling rules, because the checkbox and echo choice restored above
    // changed without a click.
    SelectIpMode(SelectedIpMode());
    // The full copy comes last, so the runner gets the final restored state of every control.
    ApplyControlsToRunner();
}

void formThroughputTest::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    // The keys match the ones RestoreFormParameters reads. Numeric fields are written as whole
    // numbers, the data type as its combo row index, and the size list as the text in the box,
    // which can differ from what Save last gave the runner.
    DataTestForm::SaveFormParameters(fileName, sectionName);
    WriteIniValue(fileName, sectionName, QStringLiteral("Remote Address"), textRemoteHost->text());
    WriteIniValue(fileName, sectionName, QStringLiteral("Local Port"),
                  static_cast<qint64>(textLocalPort->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Remote Port"),
                  static_cast<qint64>(textRemotePort->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("IP Mode"), SelectedIpMode());
    WriteIniValue(fileName, sectionName, QStringLiteral("Bytes Per Packet"),
                  static_cast<qint64>(textNumOfBytes->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Packet Delay"),
                  static_cast<qint64>(textResendDelay->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Packets to Send"),
                  static_cast<qint64>(textPacketsToSend->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Auto Repoll"), chkAutoRepollOnReply->isChecked());
    WriteIniValue(fileName, sectionName, QStringLiteral("Auto Resend"), chkAutoResend->isChecked());
    WriteIniValue(fileName, sectionName, QStringLiteral("Echo Data"), SelectedEchoData());
    WriteIniValue(fileName, sectionName, QStringLiteral("Jump To Next Form"), chkJumpToNextForm->isChecked());
    WriteIniValue(fileName, sectionName, QStringLiteral("Jump Index"),
                  static_cast<qint64>(textJumpToIndex->Value()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Send Variable Size Data"),
                  chkSendVariableSizeData->isChecked());
    WriteIniValue(fileName, sectionName, QStringLiteral("Variable Data Sizes"),
                  DataTestPayload::LinesToIni(textVariableData->toPlainText()));
    WriteIniValue(fileName, sectionName, QStringLiteral("Data Type"), cmbDataType->currentIndex());
}
