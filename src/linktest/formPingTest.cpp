/*
 * The ping test window lays out the setup fields, the result labels and four buttons, and hands
 * the test itself to a PingTestRunner. Each setup control writes its value straight into the
 * runner's Config(), and the runner's signals drive the result labels, the caption, the busy
 * cursor and which controls are enabled. Between openings the settings live in member fields:
 * RestoreFormParameters fills them from the ini file, OnOpen moves them into the controls and
 * attaches the runner, and OnClose copies them back and detaches it. Save writes the shown results
 * as one line of a text file through PingResultsFile.
 */
#include "linktest/formPingTest.h"

#include "core/IniAccess.h"
#include "linktest/PingResultsFile.h"
#include "platform/AppLocations.h"
#include "platform/Prompter.h"
#include "widgets/ControlDragDrop.h"
#include "widgets/NumericField.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Title of the save dialog and of every message about saving.
const QString SaveTitle = QStringLiteral("Save Ping Test File As");

// A sunken panel label that shows a value rather than a caption; the minimum width of 90 keeps the
// value column from narrowing when the texts are short.
QLabel* ValueLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(90);
    return label;
}

} // namespace

// The results file defaults to PingTst.txt in the program folder, and a saved setting read by
// RestoreFormParameters replaces it. The caption gets its addresses once the runner reports them.
formPingTest::formPingTest(classComm& primary, const ModeFlags& flags, Prompter& prompter, QWidget* parent)
    : ChildForm(parent), m_flags(flags), m_prompter(prompter), m_runner(primary)
{
    m_pingTestFile =
        AppLocations::ProgramFolder() + AppLocations::PathSeparator() + QStringLiteral("PingTst.txt");
    BuildControls();
    ConnectRunner();
    setWindowTitle(QStringLiteral("Ping : "));
}

// The runner lets go of the socket as it goes.
formPingTest::~formPingTest() = default;

// Builds every control in grid rows of caption, field and an optional third-column value. Each
// caption is its field's buddy, so the caption's & letter moves the focus to the field.
void formPingTest::BuildControls()
{
    auto* grid = new QGridLayout;
    int row = 0;
    // row counts up with each call, so the order of the addRow calls is the order on screen.
    const auto addRow = [&](const QString& caption, QWidget* field, QWidget* extra = nullptr) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
    };

    // The same default address as the runner's Settings.
    textRemoteAddr = new QLineEdit(QStringLiteral("192.168.1.1"), this);
    textRemoteAddr->setObjectName(QStringLiteral("textRemoteAddr"));
    addRow(QStringLiteral("&Remote:"), textRemoteAddr);

    comboArrayType = new QComboBox(this);
    comboArrayType->setObjectName(QStringLiteral("comboArrayType"));
    const char* const types[] = {"Binary Pattern", "Random Binary Data", "ASCII Pattern",
                                 "ASCII Number Pattern"};
    // The item data is the index, which matches PingPattern's DataType values 0 to 3;
    // OnDataTypeChosen reads the type from this data.
    for (int i = 0; i < 4; ++i)
        comboArrayType->addItem(QString::fromLatin1(types[i]), i);
    addRow(QStringLiteral("&Type of Data:"), comboArrayType);

    // Starts at 16, the binary packet size, to match the first type in the list.
    labelPacketSize = ValueLabel(QStringLiteral("labelPacketSize"), QStringLiteral("16"), this);
    addRow(QStringLiteral("Packet Size (Bytes):"), labelPacketSize);

    scrollNumPackets = new QScrollBar(Qt::Horizontal, this);
    scrollNumPackets->setObjectName(QStringLiteral("scrollNumPackets"));
    // Scroll bars take no focus by default: these are fields, reached by Tab and their Alt letters.
    scrollNumPackets->setFocusPolicy(Qt::StrongFocus);
    // A scroll bar's keys move the view it scrolls, the other way round; these set values: Right adds.
    scrollNumPackets->setInvertedControls(false);
    // 1024 is the binary cap (16384 / 16). For the text types OnNumPacketsChanged caps the count
    // lower without moving the bar.
    scrollNumPackets->setRange(1, 1024);
    scrollNumPackets->setPageStep(16);
    scrollNumPackets->setValue(1);
    labelNumPackets = ValueLabel(QStringLiteral("labelNumPackets"), QStringLiteral("1"), this);
    addRow(QStringLiteral("# of P&ackets/Block:"), scrollNumPackets, labelNumPackets);

    labelBlockSize = ValueLabel(QStringLiteral("labelBlockSize"), QStringLiteral("16"), this);
    addRow(QStringLiteral("Total Bytes/Block:"), labelBlockSize);

    textNumOfBlocks = new NumericField(NumericField::Kind::Integer, this);
    textNumOfBlocks->setObjectName(QStringLiteral("textNumOfBlocks"));
    textNumOfBlocks->SetRange(0, MaxBlocksToSend, 10);
    // 0 is the runner's setting for sending until Stop.
    textNumOfBlocks->SetValue(0);
    addRow(QStringLiteral("# of Bloc&ks to Send:"), textNumOfBlocks);

    scrollBlockDelay = new QScrollBar(Qt::Horizontal, this);
    scrollBlockDelay->setObjectName(QStringLiteral("scrollBlockDelay"));
    scrollBlockDelay->setFocusPolicy(Qt::StrongFocus);
    scrollBlockDelay->setInvertedControls(false);
    // The runner gets value × BlockDelayStepMs milliseconds, and the label counts 0.125 s per
    // step, so 80 shows 10.000 S.
    scrollBlockDelay->setRange(0, 80);
    scrollBlockDelay->setPageStep(10);
    labelBlockDelay = ValueLabel(QStringLiteral("labelBlockDelay"), QStringLiteral("0.000 S"), this);
    addRow(QStringLiteral("Block &Delay (s):"), scrollBlockDelay, labelBlockDelay);

    // The result labels show 0 until the runner's first StatisticsChanged replaces them with its
    // own texts.
    labelMinTime = ValueLabel(QStringLiteral("labelMinTime"), QStringLiteral("0"), this);
    addRow(QStringLiteral("Minimum Time (mS):"), labelMinTime);
    labelMaxTime = ValueLabel(QStringLiteral("labelMaxTime"), QStringLiteral("0"), this);
    addRow(QStringLiteral("Maximum Time (mS):"), labelMaxTime);
    labelAvgTime = ValueLabel(QStringLiteral("labelAvgTime"), QStringLiteral("0"), this);
    addRow(QStringLiteral("Average Time (mS):"), labelAvgTime);
    labelBlocksTxed = ValueLabel(QStringLiteral("labelBlocksTxed"), QStringLiteral("0"), this);
    addRow(QStringLiteral("Blocks Tx'ed to Remote:"), labelBlocksTxed);
    labelBlocksRxed = ValueLabel(QStringLiteral("labelBlocksRxed"), QStringLiteral("0"), this);
    addRow(QStringLiteral("Blocks Rx'ed from Remote:"), labelBlocksRxed);
    labelPingQuality = ValueLabel(QStringLiteral("labelPingQuality"), QStringLiteral("0.000 %"), this);
    addRow(QStringLiteral("Ping Quality:"), labelPingQuality);

    const auto makeButton = [&](const QString& name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        return button;
    };
    buttonStart = makeButton(QStringLiteral("buttonStart"), QStringLiteral("&Start"));
    buttonStop = makeButton(QStringLiteral("buttonStop"), QStringLiteral("St&op"));
    // Stop stays off until a test starts, when EnablePingSetup(false) swaps it with Start.
    buttonStop->setEnabled(false);
    buttonSave = makeButton(QStringLiteral("buttonSave"), QStringLiteral("Sa&ve"));
    buttonClose = makeButton(QStringLiteral("buttonClose"), QStringLiteral("&Close"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {buttonStart, buttonStop, buttonSave, buttonClose})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Double-click drags a field; a drop copies the dropped text in. The address is selected whole on focus.
    dragDrop = new ControlDragDrop(this);
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(textRemoteAddr), static_cast<QLineEdit*>(textNumOfBlocks)}) {
        dragDrop->AddSource(field);
        dragDrop->AddTarget(field);
    }
    // The form's eventFilter selects the whole address on focus and gives the block count its
    // arrow and page keys.
    textRemoteAddr->installEventFilter(this);
    textNumOfBlocks->installEventFilter(this);

    // The runner may put off Start while the window is not active or a test is still sending. Stop
    // passes true, so the test ends when the outstanding reply arrives or a timer fires.
    connect(buttonStart, &QPushButton::clicked, this, [this] { m_runner.StartPingTest(); });
    connect(buttonStop, &QPushButton::clicked, this, [this] { m_runner.StopPingTest(true); });
    connect(buttonSave, &QPushButton::clicked, this, [this] { SavePingResults(); });
    // In the main window the frame closes (and closes the form): closing only the form would leave an empty
    // frame, which the menu would then show again empty.
    connect(buttonClose, &QPushButton::clicked, this, [this] {
        if (QMdiSubWindow* frame = SubWindow())
            frame->close();
        else
            close();
    });
    // A new type sets the packet size and the packet cap, then recomputes the packet count and the
    // block size.
    connect(comboArrayType, &QComboBox::currentIndexChanged, this, [this] { OnDataTypeChosen(); });
    connect(scrollNumPackets, &QScrollBar::valueChanged, this, [this] { OnNumPacketsChanged(); });
    connect(scrollBlockDelay, &QScrollBar::valueChanged, this, [this] { OnBlockDelayChanged(); });
}

// The runner reads its settings when a test starts and at each block, so they follow the controls at once.
void formPingTest::ConnectRunner()
{
    // Only later edits emit textChanged, so the current texts are copied in once below.
    connect(textRemoteAddr, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_runner.Config().remoteAddr = text; });
    connect(textNumOfBlocks, &QLineEdit::textChanged, this,
            [this] { m_runner.Config().blocksToSend = textNumOfBlocks->Value(); });
    // Sets the first values; OnDataTypeChosen and OnBlockDelayChanged also set the data type, the
    // packet count and the delay.
    m_runner.Config().remoteAddr = textRemoteAddr->text();
    m_runner.Config().blocksToSend = textNumOfBlocks->Value();
    OnDataTypeChosen();
    OnBlockDelayChanged();

    // The runner sends only while this form is the active child; otherwise it retries every 250
    // ms.
    m_runner.SetActivePredicate([this] { return IsActiveChild(); });
    connect(&m_runner, &PingTestRunner::StatisticsChanged, this, &formPingTest::UpdatePingDisplay);
    // A send changes only the sent count, so only that label is rewritten.
    connect(&m_runner, &PingTestRunner::BlockSent, this,
            [this] { labelBlocksTxed->setText(m_runner.Statistics().BlocksSentText()); });
    connect(&m_runner, &PingTestRunner::SetupEnabled, this, &formPingTest::EnablePingSetup);
    connect(&m_runner, &PingTestRunner::CaptionChanged, this, &formPingTest::SetPingCaption);
    // The runner emits true before the host name lookup and false right after it, so each override
    // cursor is restored.
    connect(&m_runner, &PingTestRunner::LookingUp, this, [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

bool formPingTest::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textRemoteAddr && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, textRemoteAddr, [field = textRemoteAddr] { field->selectAll(); });
    if (watched == textNumOfBlocks && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        double step = 0;
        // Up and Down step by 1, Page Up and Page Down by 10, and with Ctrl by 100 and 1000. For
        // example, 95 with Ctrl+Page Down gives −905, which is clamped to 0.
        switch (key->key()) {
        case Qt::Key_Up:
            step = ctrl ? 100 : 1;
            break;
        case Qt::Key_Down:
            step = ctrl ? -100 : -1;
            break;
        case Qt::Key_PageUp:
            step = ctrl ? 1000 : 10;
            break;
        case Qt::Key_PageDown:
            step = ctrl ? -1000 : -10;
            break;
        default:
            break;
        }
        // The key is consumed even when the field is locked, so the field never handles these keys
        // itself.
        if (step != 0) {
            if (!textNumOfBlocks->IsLocked())
                textNumOfBlocks->SetValue(std::clamp(textNumOfBlocks->Value() + step, 0.0, MaxBlocksToSend));
            return true;
        }
    }
    return ChildForm::eventFilter(watched, event);
}

// --- Settings ----------------------------------------------------------------------------------------------

void formPingTest::RestoreFormParameters(const QString& fileName, const QString& sectionName)
{
    // Fills only the member fields; the controls get the values when the window opens, in
    // FillFieldsIntoControls.
    ChildForm::RestoreFormParameters(fileName, sectionName);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Remote Address"), m_remoteAddrSetting);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Blocks"), m_blocksSetting);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Block Delay"), m_blockDelaySetting);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Data Type"), m_dataTypeSetting);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Number of Packets"), m_numPacketsSetting);
    RestoreIniValue(fileName, sectionName, QStringLiteral("Ping Test File"), m_pingTestFile);
}

void formPingTest::SaveFormParameters(const QString& fileName, const QString& sectionName)
{
    // With SaveFlag() off, neither the base settings nor the ping fields are written.
    if (!SaveFlag())
        return;
    ChildForm::SaveFormParameters(fileName, sectionName);
    if (IsLoaded()) {
        // An open window's controls hold the newest values.
        m_remoteAddrSetting = textRemoteAddr->text();
        m_blocksSetting = textNumOfBlocks->Value();
        m_blockDelaySetting = scrollBlockDelay->value();
        m_numPacketsSetting = scrollNumPackets->value();
        m_dataTypeSetting = comboArrayType->currentIndex();
    }
    // A closed window writes the fields kept by OnClose, or, if it was never opened, those read by
    // RestoreFormParameters.
    WriteIniValue(fileName, sectionName, QStringLiteral("Remote Address"), m_remoteAddrSetting);
    WriteIniValue(fileName, sectionName, QStringLiteral("Blocks"), m_blocksSetting);
    WriteIniValue(fileName, sectionName, QStringLiteral("Block Delay"), m_blockDelaySetting);
    WriteIniValue(fileName, sectionName, QStringLiteral("Data Type"), m_dataTypeSetting);
    WriteIniValue(fileName, sectionName, QStringLiteral("Number of Packets"), m_numPacketsSetting);
    WriteIniValue(fileName, sectionName, QStringLiteral("Ping Test File"), m_pingTestFile);
}

// --- Load, unload, activation ------------------------------------------------------------------------------

void formPingTest::OnOpen()
{
    // The controls go in first, and their change handlers bring the runner's Config() up to date
    // before Attach registers for the socket.
    FillFieldsIntoControls();
    m_runner.Attach();
}

void formPingTest::FillFieldsIntoControls()
{
    textRemoteAddr->setText(m_remoteAddrSetting);
    textNumOfBlocks->SetValue(m_blocksSetting);
    // A saved value outside a control's range is clamped into it, so a delay of 120 becomes 80.
    scrollBlockDelay->setValue(
        std::clamp(m_blockDelaySetting, scrollBlockDelay->minimum(), scrollBlockDelay->maximum()));
    // setValue emits valueChanged only when the value changes, so the handler is called directly
    // to set the label and the runner's delay in every case.
    OnBlockDelayChanged();
    comboArrayType->setCurrentIndex(std::clamp(m_dataTypeSetting, 0, comboArrayType->count() - 1));
    scrollNumPackets->setMaximum(1024);
    scrollNumPackets->setValue(
        std::clamp(m_numPacketsSetting, scrollNumPackets->minimum(), scrollNumPackets->maximum()));
    // Called directly for the same reason, and last, so the packet cap, packet count and block
    // size are computed with both the type and the count restored.
    OnDataTypeChosen();
}

void formPingTest::OnClose()
{
    // Kept in the fields so that SaveFormParameters, after the window has closed, still writes
    // what the controls held.
    m_remoteAddrSetting = textRemoteAddr->text();
    m_blocksSetting = textNumOfBlocks->Value();
    m_blockDelaySetting = scrollBlockDelay->value();
    m_numPacketsSetting = scrollNumPackets->value();
    m_dataTypeSetting = comboArrayType->currentIndex();
    // A running test ends with the window.
    m_runner.Detach();
}

void formPingTest::OnActivate()
{
    // Only passes the activation on; the runner decides when the new response interval takes
    // effect.
    m_runner.ApplyActivateInterval();
}

// Connected to the runner's CaptionChanged, which it emits at Attach, at the start of a test and
// when it learns the remote address.
void formPingTest::SetPingCaption(const QString& localAddr, const QString& remoteAddr)
{
    setWindowTitle(QStringLiteral("Ping : ") + localAddr + QStringLiteral(" -> ") + remoteAddr);
}

// --- Setup controls ----------------------------------------------------------------------------------------

void formPingTest::OnDataTypeChosen()
{
    // The type comes from the item data, which equals the index here.
    const int dataType = comboArrayType->currentData().toInt();
    m_runner.Config().dataType = dataType;
    m_packetSize = PingPattern::PacketSize(dataType);
    labelPacketSize->setText(QString::number(m_packetSize));
    // For example, ASCII Pattern gives a packet size of 52 and a cap of 315 packets.
    m_maxPackets = PingPattern::MaxPackets(dataType);
    OnNumPacketsChanged();
}

void formPingTest::OnNumPacketsChanged()
{
    // The bar may sit above the current type's cap, and then the runner and the labels use the
    // cap: 400 on ASCII Number Pattern gives 341 packets and 16368 bytes.
    const int packetsPerBlock = std::min(scrollNumPackets->value(), m_maxPackets);
    m_runner.Config().packetsPerBlock = packetsPerBlock;
    labelNumPackets->setText(QString::number(packetsPerBlock));
    labelBlockSize->setText(QString::number(packetsPerBlock * m_packetSize));
}

void formPingTest::OnBlockDelayChanged()
{
    // The runner gets milliseconds, while the label shows seconds at 0.125 per step, so 4 steps
    // show 0.500 S.
    m_runner.Config().blockDelayMs = scrollBlockDelay->value() * BlockDelayStepMs;
    labelBlockDelay->setText(QString::number(scrollBlockDelay->value() * 0.125, 'f', 3) +
                             QStringLiteral(" S"));
}

void formPingTest::EnablePingSetup(bool enabled)
{
    // True frees the setup for a new test. False, while a test runs, leaves only Stop and Close
    // usable.
    for (QWidget* control :
         std::initializer_list<QWidget*>{buttonStart, buttonSave, textRemoteAddr, comboArrayType,
                                         scrollNumPackets, textNumOfBlocks, scrollBlockDelay})
        control->setEnabled(enabled);
    buttonStop->setEnabled(!enabled);
    (enabled ? buttonStart : buttonStop)->setFocus();
}

// --- What the runner reports -------------------------------------------------------------------------------

void formPingTest::UpdatePingDisplay()
{
    // Rewrites every result label from the runner's statistics texts; runs on each
    // StatisticsChanged.
    const PingStatistics& stats = m_runner.Statistics();
    labelMinTime->setText(stats.MinimumText());
    labelMaxTime->setText(stats.MaximumText());
    labelAvgTime->setText(stats.AverageText());
    labelBlocksTxed->setText(stats.BlocksSentText());
    labelBlocksRxed->setText(stats.BlocksAnsweredText());
    labelPingQuality->setText(stats.QualityText());
}

// --- Results file ------------------------------------------------------------------------------------------

void formPingTest::SavePingResults()
{
    // Reads the shown sent count, so nothing is saved before a block has gone out (a text that is
    // not a number also reads as 0).
    if (labelBlocksTxed->text().toDouble() <= 0)
        return;
    // Each question waits for the user while other events run: the window may be closed, or gone, by the
    // time the answer comes, and then nothing is written.
    const QPointer<formPingTest> self(this);
    // Checked after each dialog: self becomes null if the form was destroyed, and IsLoaded() turns
    // false if the form was only closed.
    const auto stillOpen = [&self] { return self && self->IsLoaded(); };
    const std::optional<QString> chosen = m_prompter.SaveFileName(
        SaveTitle, m_pingTestFile, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (!stillOpen() || !chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    // A name without a suffix gets .txt: "results" becomes "results.txt", while "results.log"
    // stays as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    // Remembered for the next dialog and for the settings, even if the write below is cancelled or
    // fails.
    m_pingTestFile = path;

    PingResultsFile::Mode mode = PingResultsFile::Mode::Create;
    // A new file is created with the header. An existing one is either replaced (Yes, with the
    // header again) or appended to (No, without the header); Cancel or closing the box writes
    // nothing.
    if (QFileInfo::exists(path)) {
        const QString question = path + QStringLiteral(" already exists!\nClick Yes to Over-Write.\n"
                                                       "Click No to Append data to end of file.\n"
                                                       "Click Cancel to do nothing.");
        const Prompter::Answer answer = m_prompter.MessageBox(SaveTitle, question, Prompter::Icon::Question,
                                                              Prompter::Buttons::YesNoCancel);
        if (!stillOpen())
            return;
        switch (answer) {
        case Prompter::Answer::Yes:
            mode = PingResultsFile::Mode::Replace;
            break;
        case Prompter::Answer::No:
            mode = PingResultsFile::Mode::Append;
            break;
        default:
            return;
        }
    }
    // The row is taken from the texts the window shows, in the order of the header columns; the
    // quality keeps its " %", which Line removes.
    const PingResultsFile::Row row{textRemoteAddr->text(),  labelBlockSize->text(),  labelMinTime->text(),
                                   labelMaxTime->text(),    labelAvgTime->text(),    labelBlocksTxed->text(),
                                   labelBlocksRxed->text(), labelPingQuality->text()};
    QString errorText;
    // The time stamp is the local time of saving. On failure the message shows the path and the
    // reason the system gave.
    if (!PingResultsFile::Write(path, mode, PingResultsFile::Line(row, QDateTime::currentDateTime()),
                                errorText))
        m_prompter.ShowExclamation(SaveTitle, QStringLiteral("Unable to write ") + path +
                                                  QStringLiteral(": ") + errorText);
}
