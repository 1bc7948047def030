/*
 * A terminal window whose window number picks, through TerminalKindOf, its port object, its
 * transport and whether it shows text or hex pairs. The constructor builds, lays out and wires the
 * controls. OnOpen resets the shared packet numbers, takes the port into m_port and registers the
 * window for the data it shows; OnClose discards pending received data and lets go of that same
 * port. Received entries reach ApplyReceived through the ReceiveBatcher. Registering and
 * connecting can wait with events running, so each such step checks a HandlerScope through
 * Stopped, which gives the port back if the window closed meanwhile.
 */
#include "terminal/formHexText.h"

#include "comm/classComm.h"
#include "core/IniAccess.h"
#include "platform/LocalLinkClient.h"
#include "terminal/TerminalPacketNumbers.h"
#include "widgets/ControlDragDrop.h"
#include "widgets/NumericField.h"
#include "widgets/TerminalTextBox.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <utility>

namespace {

// Window sizes are in twips and are turned into pixels for this widget when it is resized; network
// kinds start slightly narrower.
constexpr int DefaultWidthTwips = 10020;
constexpr int DefaultHeightTwips = 6315;
constexpr int NetworkDefaultWidthTwips = 10000;
// The local and remote ports start equal; RestoreFormParameters may replace both.
constexpr qint32 UdpDefaultPort = 56026;
constexpr qint32 TcpDefaultPort = 23;

// Names the widget and hands the same pointer back, so each control is made and named in one
// expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QLabel(caption, parent), name);
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& caption)
{
    return Named(new QCheckBox(caption, parent), name);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption, const QString& tip = {})
{
    auto* button = Named(new QPushButton(caption, parent), name);
    // The button is not auto-default, so Enter in a field is left to the window's own key
    // handling.
    button->setAutoDefault(false);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

// The value is set after construction, once the field knows its kind.
NumericField* NewNumber(QWidget* parent, const char* name, NumericField::Kind kind, double value)
{
    auto* field = Named(new NumericField(kind, parent), name);
    field->SetValue(value);
    return field;
}

} // namespace

formHexText::formHexText(int windowNumber, classComm& primary, classComm& secondary, const ModeFlags& flags,
                         LocalLinkHub* linkHub, QWidget* parent)
    : ChildForm(parent), m_kind(TerminalKindOf(windowNumber)), m_primary(&primary), m_secondary(&secondary),
      m_flags(flags), m_linkHub(linkHub),
      m_batcher([this](std::vector<ReceiveBatcher::Entry>& entries) { ApplyReceived(entries); })
{
    // The window number is part of the object name, so window 3 is named "formHexText3".
    setObjectName(QStringLiteral("formHexText%1").arg(m_kind.windowNumber));
    // The clock runs from construction for the window's whole life.
    m_clock.start();
    // These are set before BuildControls, which creates the port fields with these values.
    if (IsUdp()) {
        m_localPort = UdpDefaultPort;
        m_remotePort = UdpDefaultPort;
    } else {
        m_localPort = TcpDefaultPort;
        m_remotePort = TcpDefaultPort;
    }
    BuildControls();
    setWindowTitle(Title());
    // Only serial windows follow the port object's transport and settings. The queued connection
    // makes RetryOpeningPort run from the event loop after the emitting code has returned.
    if (IsSerial()) {
        connect(&Port(), &classComm::TransportChanged, this, &formHexText::UpdateSerialCaption);
        // After the settings dialog has applied and reopened what was in use.
        connect(&Port(), &classComm::SettingsApplied, this, &formHexText::RetryOpeningPort,
                Qt::QueuedConnection);
    }
    const int widthTwips = IsSerial() ? DefaultWidthTwips : NetworkDefaultWidthTwips;
    resize(TwipsToPixels(widthTwips, this), TwipsToPixels(DefaultHeightTwips, this));
}

formHexText::~formHexText()
{
    if (m_linkHub)
        m_linkHub->UnregisterTopic(LinkTopic());
    // Discarding also stops the batcher's timer, so no pending entry is applied to a window being
    // destroyed.
    m_batcher.Discard();
    // m_port is null after OnClose, so these deregistrations run only for a window whose port is
    // still held.
    if (m_port) {
        m_port->DeRegisterForAll(this);
        m_port->DeRegisterForAllTcp(this);
        m_port->DeRegisterForAllUdp(this);
    }
}

QString formHexText::LinkTopic() const
{
    // Windows of the same transport share a topic: 0 and 4 both give "EngTerminalPrimary", and 2
    // and 6 both give "EngTerminalTcp".
    return QStringLiteral("EngTerminal") + QString::fromLatin1(m_kind.linkTopicSuffix);
}

classComm& formHexText::Port() const
{
    // The port is chosen from the kind on each call; m_port keeps the one taken when the window
    // opened.
    return m_kind.secondaryPort ? *m_secondary : *m_primary;
}

int formHexText::RxPacketNumber()
{
    // Both read the namespace counters that every terminal window shares, so any window sees the
    // numbers the others have used.
    return TerminalPacketNumbers::rx;
}

int formHexText::TxPacketNumber()
{
    return TerminalPacketNumbers::tx;
}

// --- Controls and layout ---------------------------------------------------------------------------------

void formHexText::BuildControls()
{
    // A fixed-width font, so hex pairs and typed columns line up.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    textTxData = Named(new QLineEdit(this), "textTxData");
    textTxData->setFont(fixed);
    // Set again in OnOpen, with the same choice.
    textTxData->setMaxLength(AsciiMode() ? AsciiTxMaxLength : HexTxMaxLength);
    buttonSend = NewButton(this, "buttonSend", QStringLiteral("&Send"),
                           QStringLiteral("Send the Data from the Above Line"));
    textTxedData = Named(new TerminalTextBox(this), "textTxedData");
    textTxedData->setToolTip(QStringLiteral("Data that has been transmitted"));
    textRxedData = Named(new TerminalTextBox(this), "textRxedData");
    textRxedData->setToolTip(QStringLiteral("Data that has been received"));
    // A scroll bar that comes and goes as the text grows and is trimmed would lay the window out again each
    // time, and with it every row of the box.
    for (TerminalTextBox* box : {textTxedData, textRxedData})
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // What arrived is not typed over; it can still be selected and copied.
    textRxedData->SetKeyboardReadOnly(true);
    labelTxData = NewLabel(this, "labelTxData", QStringLiteral("Tx Data:"));
    labelRxData = NewLabel(this, "labelRxData", QStringLiteral("Rx Data:"));
    labelTxRefused = NewLabel(this, "labelTxRefused", QStringLiteral("Not sent: the peer is not reading"));
    labelTxRefused->hide();

    // pictureButtons is the side panel; the controls below are its children, and LayOut places
    // them in its grid.
    pictureButtons = Named(new QWidget(this), "pictureButtons");
    buttonClearTx = NewButton(pictureButtons, "buttonClearTx", QStringLiteral("Clear &Tx"),
                              QStringLiteral("Clear the Tx Data"));
    buttonClearRx = NewButton(pictureButtons, "buttonClearRx", QStringLiteral("Clear &Rx"),
                              QStringLiteral("Clear the Rx Data"));
    buttonClose = NewButton(pictureButtons, "buttonClose", QStringLiteral("&Close"),
                            QStringLiteral("Close the Window"));
    checkPause = NewCheck(pictureButtons, "checkPause", QStringLiteral("P&ause"));
    checkPause->setToolTip(QStringLiteral("Pause the Incoming Rx Data"));
    chkRxAddTimeStamp =
        NewCheck(pictureButtons, "chkRxAddTimeStamp", QStringLiteral("Add Timestamp to Rx Data"));
    chkAddHeader = NewCheck(pictureButtons, "chkAddHeader", QStringLiteral("Add Header to TX Data"));
    checkPacketNumbers = NewCheck(pictureButtons, "checkPacketNumbers", QStringLiteral("Packet #'s"));
    checkDmpTest = NewCheck(pictureButtons, "checkDmpTest", QStringLiteral("DMP Test"));
    checkSRecordTest = NewCheck(pictureButtons, "checkSRecordTest", QStringLiteral("S-Record Test"));
    checkDdeEnable = NewCheck(pictureButtons, "checkDdeEnable", QStringLiteral("&DDE"));
    labelDdeSrc = NewLabel(pictureButtons, "labelDdeSrc", QStringLiteral("Source"));
    labelDdeDst = NewLabel(pictureButtons, "labelDdeDst", QStringLiteral("Destination"));

    chkAutoResend = NewCheck(pictureButtons, "chkAutoResend", QStringLiteral("Auto Resend"));
    // 500 ms, the same as timerAutoResend's starting interval.
    textResendDelay = NewNumber(pictureButtons, "textResendDelay", NumericField::Kind::Integer, 500);
    lblMs = NewLabel(pictureButtons, "lblMs", QStringLiteral("ms"));
    chkAutoRepollOnReply =
        NewCheck(pictureButtons, "chkAutoRepollOnReply", QStringLiteral("Auto Repoll on Reply"));
    chkAutoRepollOnDCD =
        NewCheck(pictureButtons, "chkAutoRepollOnDCD", QStringLiteral("Auto Repoll After DCD Drops"));
    chkRequireExactResponse =
        NewCheck(pictureButtons, "chkRequireExactResponse", QStringLiteral("Check Rx Data"));
    labelPollDescription =
        NewLabel(pictureButtons, "labelPollDescription", QStringLiteral("Number of Polls:"));
    lblSent = NewLabel(pictureButtons, "lblSent", QStringLiteral("Sent:"));
    textNumPolls = NewNumber(pictureButtons, "textNumPolls", NumericField::Kind::Integer, 0);
    lblRxd = NewLabel(pictureButtons, "lblRxd", QStringLiteral("Rx'd:"));
    textNumPollsRxd = NewNumber(pictureButtons, "textNumPollsRxd", NumericField::Kind::Integer, 0);
    labelResponseTime = NewLabel(pictureButtons, "labelResponseTime", QStringLiteral("Response Time (ms)"));
    labelMin = NewLabel(pictureButtons, "labelMin", QStringLiteral("Min:"));
    textMin = NewNumber(pictureButtons, "textMin", NumericField::Kind::TwoDecimals, 0);
    labelAvg = NewLabel(pictureButtons, "labelAvg", QStringLiteral("Avg:"));
    TextAvg = NewNumber(pictureButtons, "TextAvg", NumericField::Kind::TwoDecimals, 0);
    labelMax = NewLabel(pictureButtons, "labelMax", QStringLiteral("Max:"));
    textMax = NewNumber(pictureButtons, "textMax", NumericField::Kind::TwoDecimals, 0);
    buttonResetCounter = NewButton(pictureButtons, "buttonResetCounter", QStringLiteral("Clear"));
    // The counters run for hours; their fields only show them.
    for (NumericField* counter : {textNumPolls, textNumPollsRxd}) {
        // Read-only counters, wide enough for very long runs.
        counter->SetRange(0, 1e15, 16);
        counter->SetLocked(true);
    }
    for (NumericField* time : {textMin, TextAvg, textMax})
        time->SetLocked(true);

    expectedRow = Named(new QWidget(this), "expectedRow");
    lblExpectedRxData = NewLabel(expectedRow, "lblExpectedRxData", QStringLiteral("Expected Rx Data:"));
    txtExpectedRxData = Named(new QLineEdit(expectedRow), "txtExpectedRxData");
    txtExpectedRxData->setFont(fixed);

    addressRow = Named(new QWidget(this), "addressRow");
    labelLocalAddr = NewLabel(addressRow, "labelLocalAddr", QStringLiteral("Local Address:"));
    // Read-only; for network kinds OnOpen fills it with the address the port reports.
    textLocalAddr = Named(new QLineEdit(QStringLiteral("127.0.0.1"), addressRow), "textLocalAddr");
    textLocalAddr->setReadOnly(true);
    labelLocalPort = NewLabel(addressRow, "labelLocalPort", QStringLiteral("&Local Port:"));
    textLocalPort = NewNumber(addressRow, "textLocalPort", NumericField::Kind::Integer, m_localPort);
    labelRemoteHost = NewLabel(addressRow, "labelRemoteHost", QStringLiteral("Remote &Address:"));
    textRemoteHost = Named(new QLineEdit(QStringLiteral("127.0.0.1"), addressRow), "textRemoteHost");
    labelRemotePort = NewLabel(addressRow, "labelRemotePort", QStringLiteral("Remote &Port:"));
    textRemotePort = NewNumber(addressRow, "textRemotePort", NumericField::Kind::Integer, m_remotePort);
    labelLocalPort->setBuddy(textLocalPort);
    labelRemoteHost->setBuddy(textRemoteHost);
    labelRemotePort->setBuddy(textRemotePort);
    buttonTcpUdp = NewButton(addressRow, "buttonTcpUdp", QStringLiteral("C&onnect"));
    // Disabled until OnOpen enables them for a TCP or UDP window.
    textLocalPort->setEnabled(false);
    textRemotePort->setEnabled(false);

    dmpRow = Named(new QWidget(this), "dmpRow");
    labelDmpID = NewLabel(dmpRow, "labelDmpID", QStringLiteral("Station:"));
    textDmpID = Named(new NumericField(NumericField::Kind::LetterCode, dmpRow), "textDmpID");
    // The DMP fields start at station "P", device 0 and function "s".
    textDmpID->setText(QStringLiteral("P"));
    labelDmpPort = NewLabel(dmpRow, "labelDmpPort", QStringLiteral("Device:"));
    textDmpPort = NewNumber(dmpRow, "textDmpPort", NumericField::Kind::Integer, 0);
    textDmpPort->SetRange(0, 9, 1);
    labelDmpFunc = NewLabel(dmpRow, "labelDmpFunc", QStringLiteral("Function:"));
    textDmpFunc = Named(new NumericField(NumericField::Kind::Letter, dmpRow), "textDmpFunc");
    textDmpFunc->setText(QStringLiteral("s"));

    // Children of the window, so that they can be found by name like its controls.
    timerTcpDelay.setParent(this);
    timerAutoResend.setParent(this);
    timerTcpDelay.setObjectName(QStringLiteral("timerTcpDelay"));
    timerTcpDelay.setInterval(1000);
    timerTcpDelay.setSingleShot(true); // it stops itself when it fires
    timerAutoResend.setObjectName(QStringLiteral("timerAutoResend"));
    timerAutoResend.setInterval(500);

    // Laid out only once every control exists, since LayOut places them all.
    LayOut();

    // Dragging text between the fields.
    m_dragDrop = new ControlDragDrop(this);
    // textLocalAddr is a source but not a target: its address can be dragged out but not dropped
    // onto.
    for (QLineEdit* source : {textTxData, textLocalAddr, textRemoteHost,
                              static_cast<QLineEdit*>(textLocalPort), static_cast<QLineEdit*>(textRemotePort),
                              static_cast<QLineEdit*>(textResendDelay), static_cast<QLineEdit*>(textDmpID),
                              static_cast<QLineEdit*>(textDmpPort), static_cast<QLineEdit*>(textDmpFunc)})
        m_dragDrop->AddSource(source);
    for (QLineEdit* target : {textTxData, textRemoteHost, static_cast<QLineEdit*>(textLocalPort),
                              static_cast<QLineEdit*>(textRemotePort),
                              static_cast<QLineEdit*>(textResendDelay), static_cast<QLineEdit*>(textDmpID),
                              static_cast<QLineEdit*>(textDmpPort), static_cast<QLineEdit*>(textDmpFunc)})
        m_dragDrop->AddTarget(target);

    // The window sees keys before its controls: Enter sends, the hex rules, F12, and selecting a field's
    // text when it gets the focus.
    installEventFilter(this);
    // Installed after BuildControls has made every control, so each one, labels and rows included,
    // passes its events through the window first.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(buttonSend, &QPushButton::clicked, this, &formHexText::SendTxData);
    connect(buttonClearTx, &QPushButton::clicked, this, &formHexText::ClearTx);
    connect(buttonClearRx, &QPushButton::clicked, this, &formHexText::ClearRx);
    // Inside an MDI area the frame is closed, so the frame goes away with the window; otherwise
    // the window closes itself.
    connect(buttonClose, &QPushButton::clicked, this, [this] {
        if (QMdiSubWindow* frame = SubWindow())
            frame->close();
        else
            close();
    });
    // m_addTimeStamp follows the box at once; OnOpen reads it again too.
    connect(chkRxAddTimeStamp, &QCheckBox::toggled, this, [this](bool on) { m_addTimeStamp = on; });
    connect(buttonTcpUdp, &QPushButton::clicked, this, &formHexText::ToggleIpConnection);
    // Enter in either remote field connects or disconnects like the button. The local port is
    // applied on Enter and on each value change.
    connect(textRemoteHost, &QLineEdit::returnPressed, this, &formHexText::ToggleIpConnection);
    connect(textRemotePort, &QLineEdit::returnPressed, this, &formHexText::ToggleIpConnection);
    connect(textLocalPort, &QLineEdit::returnPressed, this, &formHexText::ApplyIpFields);
    connect(textLocalPort, &NumericField::ValueChanged, this, [this] { ApplyIpFields(); });
    connect(&timerTcpDelay, &QTimer::timeout, &timerTcpDelay, &QTimer::stop);

    connect(chkAutoResend, &QCheckBox::toggled, this, &formHexText::SetAutoResend);
    connect(textResendDelay, &NumericField::ValueChanged, this, &formHexText::SetResendDelay);
    connect(&timerAutoResend, &QTimer::timeout, this, &formHexText::AutoResendTick);
    connect(chkRequireExactResponse, &QCheckBox::toggled, this, [this] {
        ShowExpectedControls();
        ExpectedTextChanged();
    });
    connect(txtExpectedRxData, &QLineEdit::textChanged, this, [this] {
        // In hex mode ReformatHexLine runs first, so ExpectedTextChanged sees the reformatted
        // text.
        if (!AsciiMode())
            ReformatHexLine(txtExpectedRxData);
        ExpectedTextChanged();
    });
    connect(textTxData, &QLineEdit::textChanged, this, [this] {
        if (!AsciiMode())
            ReformatHexLine(textTxData);
    });
    connect(buttonResetCounter, &QPushButton::clicked, this, &formHexText::ResetCounters);
    connect(textRxedData, &TerminalTextBox::UserEdited, this,
            [this] { m_uncheckedTail = textRxedData->TextLength(); });

    // These use clicked rather than toggled, so the handlers run for the user's clicks but not for
    // setChecked from code.
    connect(checkDmpTest, &QCheckBox::clicked, this, &formHexText::DmpTestClicked);
    connect(checkSRecordTest, &QCheckBox::clicked, this, &formHexText::SRecordTestClicked);
    connect(checkDdeEnable, &QCheckBox::clicked, this, &formHexText::DdeEnableClicked);
}

void formHexText::LayOut()
{
    auto* txRow = new QHBoxLayout;
    txRow->addWidget(textTxData, 1);
    txRow->addWidget(buttonSend);
    txRow->addWidget(labelTxRefused);

    // Each row gets its own layout with no margins of its own.
    auto* dmp = new QHBoxLayout(dmpRow);
    dmp->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : {static_cast<QWidget*>(labelDmpID), static_cast<QWidget*>(textDmpID),
                            static_cast<QWidget*>(labelDmpPort), static_cast<QWidget*>(textDmpPort),
                            static_cast<QWidget*>(labelDmpFunc), static_cast<QWidget*>(textDmpFunc)})
        dmp->addWidget(widget);
    dmp->addStretch(1);
    // Widths are measured in 'M's: ten for the station code, three each for device and function.
    textDmpID->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 10);
    textDmpPort->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 3);
    textDmpFunc->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 3);

    auto* address = new QHBoxLayout(addressRow);
    address->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : {static_cast<QWidget*>(labelLocalAddr), static_cast<QWidget*>(textLocalAddr),
                            static_cast<QWidget*>(labelLocalPort), static_cast<QWidget*>(textLocalPort),
                            static_cast<QWidget*>(labelRemoteHost), static_cast<QWidget*>(textRemoteHost),
                            static_cast<QWidget*>(labelRemotePort), static_cast<QWidget*>(textRemotePort),
                            static_cast<QWidget*>(buttonTcpUdp)})
        address->addWidget(widget);
    // Numeric fields are measured in digits: eight for each port and for the resend delay.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    textLocalPort->setMaximumWidth(digit * 8);
    textRemotePort->setMaximumWidth(digit * 8);

    auto* expected = new QHBoxLayout(expectedRow);
    expected->setContentsMargins(0, 0, 0, 0);
    expected->addWidget(lblExpectedRxData);
    expected->addWidget(txtExpectedRxData, 1);

    // The sent and received boxes share a vertical splitter. Stretch factors 1 and 3 give the
    // received pane three times the sent pane's share of extra height.
    auto* logs = new QSplitter(Qt::Vertical, this);
    logs->setObjectName(QStringLiteral("sizerControl"));
    auto* txPane = new QWidget(logs);
    auto* txLayout = new QVBoxLayout(txPane);
    txLayout->setContentsMargins(0, 0, 0, 0);
    txLayout->addWidget(labelTxData);
    txLayout->addWidget(textTxedData, 1);
    auto* rxPane = new QWidget(logs);
    auto* rxLayout = new QVBoxLayout(rxPane);
    rxLayout->setContentsMargins(0, 0, 0, 0);
    rxLayout->addWidget(labelRxData);
    rxLayout->addWidget(textRxedData, 1);
    logs->addWidget(txPane);
    logs->addWidget(rxPane);
    logs->setStretchFactor(0, 1);
    logs->setStretchFactor(1, 3);

    auto* left = new QVBoxLayout;
    left->addLayout(txRow);
    left->addWidget(dmpRow);
    left->addWidget(addressRow);
    left->addWidget(expectedRow);
    left->addWidget(logs, 1);

    auto* panel = new QGridLayout(pictureButtons);
    panel->setContentsMargins(0, 0, 0, 0);
    // row advances only after the second column of a pair, so each pair of widgets shares a row.
    int row = 0;
    panel->addWidget(buttonClearTx, row, 0);
    panel->addWidget(buttonClearRx, row++, 1);
    panel->addWidget(buttonClose, row, 0);
    panel->addWidget(checkPause, row++, 1);
    for (QCheckBox* check :
         {chkRxAddTimeStamp, chkAddHeader, checkPacketNumbers, checkDmpTest, checkSRecordTest})
        panel->addWidget(check, row++, 0, 1, 2);
    panel->addWidget(checkDdeEnable, row++, 0, 1, 2);
    panel->addWidget(labelDdeSrc, row++, 0, 1, 2);
    panel->addWidget(labelDdeDst, row++, 0, 1, 2);
    auto* resend = new QHBoxLayout;
    resend->addWidget(chkAutoResend);
    resend->addWidget(textResendDelay);
    resend->addWidget(lblMs);
    textResendDelay->setMaximumWidth(digit * 8);
    panel->addLayout(resend, row++, 0, 1, 2);
    for (QCheckBox* check : {chkAutoRepollOnReply, chkAutoRepollOnDCD, chkRequireExactResponse})
        panel->addWidget(check, row++, 0, 1, 2);
    panel->addWidget(labelPollDescription, row++, 0, 1, 2);
    panel->addWidget(lblSent, row, 0);
    panel->addWidget(textNumPolls, row++, 1);
    panel->addWidget(lblRxd, row, 0);
    panel->addWidget(textNumPollsRxd, row++, 1);
    panel->addWidget(labelResponseTime, row++, 0, 1, 2);
    panel->addWidget(labelMin, row, 0);
    panel->addWidget(textMin, row++, 1);
    panel->addWidget(labelAvg, row, 0);
    panel->addWidget(TextAvg, row++, 1);
    panel->addWidget(labelMax, row, 0);
    panel->addWidget(textMax, row++, 1);
    panel->addWidget(buttonResetCounter, row++, 0, 1, 2);
    // The stretch on the row after the last control keeps the panel packed at the top.
    panel->setRowStretch(row, 1);
    labelDdeSrc->setWordWrap(false);
    labelDdeDst->setWordWrap(false);
    labelDdeSrc->setMaximumWidth(digit * 24);
    labelDdeDst->setMaximumWidth(digit * 24);

    // The side panel takes its natural width; the left column takes the rest.
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addWidget(pictureButtons);
}

void formHexText::ApplyVisibility()
{
    // The DMP and S-record tests exist only for ASCII windows in test-tools mode. Hidden boxes are
    // disabled too, so their shortcuts cannot reach them.
    const bool tests = AsciiMode() && m_flags.TestToolsMode;
    checkSRecordTest->setVisible(tests);
    checkSRecordTest->setEnabled(tests);
    checkDmpTest->setVisible(tests);
    checkDmpTest->setEnabled(tests);
    // Packet numbers are always offered in ASCII, and in hex only in test-tools mode.
    const bool packetNumbers = AsciiMode() || m_flags.TestToolsMode;
    checkPacketNumbers->setVisible(packetNumbers);
    checkPacketNumbers->setEnabled(packetNumbers);
    // The link checkbox needs ASCII, test-tools mode and debug-test mode together.
    const bool link = AsciiMode() && m_flags.TestToolsMode && m_flags.DebugTestMode;
    checkDdeEnable->setVisible(link);
    checkDdeEnable->setEnabled(link);
    labelDdeSrc->setVisible(link);
    labelDdeDst->setVisible(link);
    addressRow->setVisible(!IsSerial());
    // Shown from the current check state, so a window reopened with DMP ticked gets its DMP row
    // back.
    ShowDmpControls(checkDmpTest->isChecked());
    ShowExpectedControls();
}

void formHexText::ResizeWidthBy(int twips)
{
    // Inside an MDI area the frame is what has a size on screen, so the frame is the one resized.
    QWidget* window = SubWindow() ? static_cast<QWidget*>(SubWindow()) : this;
    // The width never goes below one pixel: shrinking a 100-pixel window by 150 pixels leaves it 1
    // pixel wide.
    window->resize(std::max(1, window->width() + TwipsToPixels(twips, window)), window->height());
}

// --- Loading, unloading, activating ----------------------------------------------------------------------

void formHexText::OnOpen()
{
    // Registering may open the port and opening may wait (a message box, the socket dialog): the window
    // may be closed meanwhile, File > Exit and SIGTERM included, and then the opening stops where it is.
    const HandlerScope scope(*this);
    // The counters are shared, so opening any terminal restarts the numbering in every window.
    TerminalPacketNumbers::rx = 0;
    TerminalPacketNumbers::tx = 0;
    m_headerCount = 0;
    // Taken once here; later calls use m_port, and OnClose lets go of exactly this one.
    m_port = &Port();
    classComm& port = *m_port;
    setWindowTitle(Title());
    // Named before opening, so that a message about the opening stands under the device it is about.
    UpdateSerialCaption();
    if (m_linkHub)
        m_linkHub->RegisterTopic(LinkTopic(), this);
    ApplyVisibility();

    if (IsSerial()) {
        textLocalAddr->setText(QStringLiteral("127.0.0.1"));
        if (!RegisterForShownData(scope))
            return;
        // Named again, because registering may have opened the port and changed what it describes.
        UpdateSerialCaption();
    } else {
        // Enabled only for network kinds; BuildControls left them disabled.
        for (QWidget* widget : {static_cast<QWidget*>(textLocalPort), static_cast<QWidget*>(textRemotePort),
                                static_cast<QWidget*>(textRemoteHost), static_cast<QWidget*>(buttonTcpUdp)})
            widget->setEnabled(true);
        // The network fields are refilled from the stored values, which RestoreFormParameters may
        // have changed.
        ShowLocalPort(m_localPort);
        textRemoteHost->setText(m_remoteAddress);
        textRemotePort->SetValue(m_remotePort);
        if (IsTcp()) {
            buttonTcpUdp->setText(QStringLiteral("C&onnect"));
            // Data first, then connection events. Each is followed by a check, since either may
            // wait with window events running.
            port.RegisterForTcpData(this);
            if (Stopped(scope, port))
                return;
            port.RegisterForTcpConnect(this);
            if (Stopped(scope, port))
                return;
            // The local address is read before opening and shown only once every step has
            // succeeded.
            m_localAddress = port.GetTcpLocalAddr();
            // The local port and the remote endpoint come from the stored values, not from the
            // fields.
            port.OpenTcp(m_remoteAddress, m_remotePort, m_localPort, true);
        } else {
            buttonTcpUdp->setText(QStringLiteral("Set P&orts"));
            port.RegisterForUdpData(this);
            if (Stopped(scope, port))
                return;
            m_localAddress = port.GetUdpLocalAddr();
            // UDP opens with the same stored values, without the extra flag that TCP passes.
            port.OpenUdp(m_remoteAddress, m_remotePort, m_localPort);
        }
        // For a network kind, RegisterForShownData registers only when the DMP or S-record test is
        // ticked.
        if (Stopped(scope, port) || !RegisterForShownData(scope))
            return;
        textLocalAddr->setText(m_localAddress);
        UpdateIpCaption();
    }
    textTxData->setMaxLength(AsciiMode() ? AsciiTxMaxLength : HexTxMaxLength);
    ShowExpectedControls();
    m_headerCount = 0;
    // Read again from the box, so a reopened window picks up what it shows.
    m_addTimeStamp = chkRxAddTimeStamp->isChecked();
    // A window opened again works as its ticked boxes say.
    SetAutoResend(chkAutoResend->isChecked());
    // Only when ApplyVisibility above has left the box enabled.
    if (checkDdeEnable->isChecked() && checkDdeEnable->isEnabled())
        DdeEnableClicked(true);
}

void formHexText::RetryOpeningPort()
{
    // A window still registered had its port reopened by whoever applied the settings (or the port is on
    // its way up: registering now would call off a connection being awaited). Only a window whose
    // registration failed tries again.
    if (!IsLoaded() || !m_port || m_port->GetCommPortOpen() || RegisteredForShownData())
        return;
    // The scope lets the registration notice a close that happens while it waits.
    const HandlerScope scope(*this);
    // The result is not needed: on failure the window stays unregistered until the next
    // SettingsApplied signal tries again.
    RegisterForShownData(scope);
}

bool formHexText::RegisteredForShownData() const
{
    // m_port must be set, which RetryOpeningPort checks first. The checks follow the order
    // RegisterForShownData uses: DMP first, then S-record, then raw data.
    const ObserverRegistry& observers = m_port->Observers();
    if (checkDmpTest->isChecked())
        return observers.Contains(CommEvent::DmpData, this);
    if (checkSRecordTest->isChecked())
        return observers.Contains(CommEvent::SRecord, this);
    return observers.Contains(CommEvent::RawData, this);
}

bool formHexText::RegisterForShownData(const HandlerScope& scope)
{
    classComm& port = *m_port;
    // A ticked test decides the data kind; only serial windows register for raw data.
    if (checkDmpTest->isChecked()) {
        port.RegisterForDmpData(this);
    } else if (checkSRecordTest->isChecked()) {
        port.RegisterForSRecord(this);
    } else if (IsSerial()) {
        // Raw data goes first; if the window closed meanwhile, the DCD registration is never made.
        port.RegisterForRawData(this);
        if (Stopped(scope, port))
            return false;
        // Each registration opens a closed port and reports its failure: one failed opening is one message.
        if (port.GetCommPortOpen())
            port.RegisterForDcdChange(this);
    }
    // Returns false when the window closed during a registration. If it is still unloaded, the
    // port has already been let go of.
    return !Stopped(scope, port);
}

bool formHexText::Stopped(const HandlerScope& scope, classComm& port)
{
    if (scope.StillOpen())
        return false;
    // A registration that ended after the window closed is let go of again; a window opened again
    // meanwhile has registered for itself.
    if (!IsLoaded())
        ReleasePort(port);
    // True whenever the scope closed, whether or not the window was reopened, so the caller stops
    // its own opening.
    return true;
}

void formHexText::ReleasePort(classComm& port)
{
    // Serial registrations go first. The TCP and UDP ones ask for a disconnect when this window
    // was the last one registered.
    port.DeRegisterForAll(this);
    port.DeRegisterForAllTcp(this, OnLastDeregister::Disconnect);
    port.DeRegisterForAllUdp(this, OnLastDeregister::Disconnect);
}

void formHexText::UpdateSerialCaption()
{
    // A network window, or one not loaded, keeps its title; TransportChanged can arrive for
    // either.
    if (IsSerial() && IsLoaded())
        setWindowTitle(Title() + QStringLiteral(" : ") + Port().DescribeTransport());
}

void formHexText::OnClose()
{
    // Pending entries are dropped and both timers stopped first, so nothing received or resent
    // lands in a closing window.
    m_batcher.Discard();
    timerAutoResend.stop();
    timerTcpDelay.stop();
    if (m_ddeDestination)
        EndDdeDestinationLink();
    if (m_linkHub)
        m_linkHub->UnregisterTopic(LinkTopic());
    // Dropped first: letting go may wait in a message box, and nothing may use the port meanwhile.
    if (classComm* port = std::exchange(m_port, nullptr))
        ReleasePort(*port);
}

void formHexText::OnActivate()
{
    const HandlerScope scope(*this);
    // For a TCP window the fields show the stored addresses again, and the button caption is
    // flipped before ToggleIpConnection runs.
    if (IsTcp() && m_port) {
        ShowLocalPort(m_localPort);
        textRemoteHost->setText(m_remoteAddress);
        textRemotePort->SetValue(m_remotePort);
        const bool wasDisconnectCaption = buttonTcpUdp->text() == QStringLiteral("Disc&onnect");
        buttonTcpUdp->setText(wasDisconnectCaption ? QStringLiteral("C&onnect")
                                                   : QStringLiteral("Disc&onnect"));
    }
    // Any window that still holds a port runs ToggleIpConnection, serial ones included.
    if (m_port)
        ToggleIpConnection();
    // Connecting waits with window events running.
    if (!scope.StillOpen())
        return;
    // Test settings are applied only to a window that is still open after connecting.
    ApplyTestSettings();
    // Whoever brings a terminal to the front wants to type into it.
    QTimer::singleShot(0, textTxData, [line = QPointer<QLineEdit>(textTxData)] {
        if (line)
            line->setFocus(Qt::ActiveWindowFocusReason);
    });
}

// --- Settings ----------------------------------------------------------------------------------------------

void formHexText::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    // The base class restores first; serial windows keep no network values.
    ChildForm::RestoreFormParameters(fileName, sectionName);
    if (IsSerial())
        return;
    RestoreIniValue(fileName, sectionName, QStringLiteral("Local Port"), m_localPort);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Remote Address"), m_remoteAddress);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Remote Port"), m_remotePort);
    // The fields show the restored values straight away.
    ShowLocalPort(m_localPort);
    textRemoteHost->setText(m_remoteAddress);
    textRemotePort->SetValue(m_remotePort);
}

void formHexText::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    // A serial terminal running the DMP test is wider by the DMP fields; the width it keeps is without them.
    const bool narrow = IsSerial() && checkDmpTest->isChecked();
    if (narrow)
        ResizeWidthBy(-DmpFieldsWidthTwips);
    // Saved while narrowed, then widened again, so the window on screen is unchanged.
    ChildForm::SaveFormParameters(fileName, sectionName);
    if (narrow)
        ResizeWidthBy(DmpFieldsWidthTwips);
    if (IsSerial())
        return;
    // Only network kinds store the ports and the remote address, matching what
    // RestoreFormParameters reads.
    WriteIniValue(fileName, sectionName, QStringLiteral("Local Port"), m_localPort);
    WriteIniValue(fileName, sectionName, QStringLiteral("Remote Address"), m_remoteAddress);
    WriteIniValue(fileName, sectionName, QStringLiteral("Remote Port"), m_remotePort);
}
