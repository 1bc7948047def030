#include "linktest/formPingTest.h"

#include "core/IniAccess.h"
#include "core/TextHelpers.h"
#include "widgets/ControlDragDrop.h"
#include "widgets/NumericField.h"
#include "comm/classComm.h"
#include "linktest/PingResultsFile.h"
#include "platform/AppLocations.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString SaveTitle = QStringLiteral("Save Ping Test File As");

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

formPingTest::formPingTest(classComm& primary, const ModeFlags& flags, Prompter& prompter, QWidget* parent)
    : ChildForm(parent), m_port(primary), m_flags(flags), m_prompter(prompter)
{
    m_pingTestFile =
        AppLocations::ProgramFolder() + AppLocations::PathSeparator() + QStringLiteral("PingTst.txt");
    m_clock.start();
    BuildControls();
    timerResponse.setSingleShot(false);
    timerTestTx.setSingleShot(false);
    connect(&timerResponse, &QTimer::timeout, this, &formPingTest::OnResponseTimer);
    connect(&timerTestTx, &QTimer::timeout, this, &formPingTest::OnTestTxTimer);
    setWindowTitle(QStringLiteral("Ping : "));
}

formPingTest::~formPingTest()
{
    if (m_registered)
        m_port.DeRegisterForAllIcmp(this, OnLastDeregister::Disconnect);
}

void formPingTest::BuildControls()
{
    auto* grid = new QGridLayout;
    int row = 0;
    const auto addRow = [&](const QString& caption, QWidget* field, QWidget* extra = nullptr) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
    };

    textRemoteAddr = new QLineEdit(QStringLiteral("192.168.1.1"), this);
    textRemoteAddr->setObjectName(QStringLiteral("textRemoteAddr"));
    addRow(QStringLiteral("&Remote:"), textRemoteAddr);

    comboArrayType = new QComboBox(this);
    comboArrayType->setObjectName(QStringLiteral("comboArrayType"));
    const char* const types[] = {"Binary Pattern", "Random Binary Data", "ASCII Pattern",
                                 "ASCII Number Pattern"};
    for (int i = 0; i < 4; ++i)
        comboArrayType->addItem(QString::fromLatin1(types[i]), i);
    addRow(QStringLiteral("&Type of Data:"), comboArrayType);

    labelPacketSize = ValueLabel(QStringLiteral("labelPacketSize"), QStringLiteral("16"), this);
    addRow(QStringLiteral("Packet Size (Bytes):"), labelPacketSize);

    scrollNumPackets = new QScrollBar(Qt::Horizontal, this);
    scrollNumPackets->setObjectName(QStringLiteral("scrollNumPackets"));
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
    textNumOfBlocks->SetValue(0);
    addRow(QStringLiteral("# of Bloc&ks to Send:"), textNumOfBlocks);

    scrollBlockDelay = new QScrollBar(Qt::Horizontal, this);
    scrollBlockDelay->setObjectName(QStringLiteral("scrollBlockDelay"));
    scrollBlockDelay->setRange(0, 80);
    scrollBlockDelay->setPageStep(10);
    labelBlockDelay = ValueLabel(QStringLiteral("labelBlockDelay"), QStringLiteral("0.000 S"), this);
    addRow(QStringLiteral("Block &Delay (s):"), scrollBlockDelay, labelBlockDelay);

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
    textRemoteAddr->installEventFilter(this);
    textNumOfBlocks->installEventFilter(this);

    connect(buttonStart, &QPushButton::clicked, this, [this] { StartPingTest(); });
    connect(buttonStop, &QPushButton::clicked, this, [this] { StopPingTest(true); });
    connect(buttonSave, &QPushButton::clicked, this, [this] { SavePingResults(); });
    connect(buttonClose, &QPushButton::clicked, this, [this] { close(); });
    connect(comboArrayType, &QComboBox::currentIndexChanged, this, [this] { OnDataTypeChosen(); });
    connect(scrollNumPackets, &QScrollBar::valueChanged, this, [this] { OnNumPacketsChanged(); });
    connect(scrollBlockDelay, &QScrollBar::valueChanged, this, [this] { OnBlockDelayChanged(); });
}

bool formPingTest::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textRemoteAddr && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, textRemoteAddr, [field = textRemoteAddr] { field->selectAll(); });
    if (watched == textNumOfBlocks && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        double step = 0;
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
    m_state = PingIdle;
    m_pendingStart = false;
    m_sequence = 0;
    FillFieldsIntoControls();
    m_registered = true;
    m_port.RegisterForIcmpData(this, {.makeConnection = true});
    SetPingCaption(m_port.GetIcmpLocalAddr(), m_port.GetIcmpHostAddr());
}

void formPingTest::FillFieldsIntoControls()
{
    textRemoteAddr->setText(m_remoteAddrSetting);
    textNumOfBlocks->SetValue(m_blocksSetting);
    scrollBlockDelay->setValue(
        std::clamp(m_blockDelaySetting, scrollBlockDelay->minimum(), scrollBlockDelay->maximum()));
    OnBlockDelayChanged();
    comboArrayType->setCurrentIndex(std::clamp(m_dataTypeSetting, 0, comboArrayType->count() - 1));
    scrollNumPackets->setMaximum(1024);
    scrollNumPackets->setValue(
        std::clamp(m_numPacketsSetting, scrollNumPackets->minimum(), scrollNumPackets->maximum()));
    OnDataTypeChosen();
}

void formPingTest::OnClose()
{
    m_remoteAddrSetting = textRemoteAddr->text();
    m_blocksSetting = textNumOfBlocks->Value();
    m_blockDelaySetting = scrollBlockDelay->value();
    m_numPacketsSetting = scrollNumPackets->value();
    m_dataTypeSetting = comboArrayType->currentIndex();
    // A running test ends with the window: its timers and callbacks stop here.
    timerResponse.stop();
    timerTestTx.stop();
    m_state = PingIdle;
    m_pendingStart = false;
    EnablePingSetup(true);
    if (m_registered) {
        m_registered = false;
        m_port.DeRegisterForAllIcmp(this, OnLastDeregister::Disconnect);
    }
}

void formPingTest::OnActivate()
{
    timerResponse.setInterval(std::max(int(m_port.GetIpResponseInterval()), MinActivateIntervalMs));
}

void formPingTest::SetPingCaption(const QString& localAddr, const QString& remoteAddr)
{
    setWindowTitle(QStringLiteral("Ping : ") + localAddr + QStringLiteral(" -> ") + remoteAddr);
}

// --- Setup controls ----------------------------------------------------------------------------------------

void formPingTest::OnDataTypeChosen()
{
    m_dataType = comboArrayType->currentData().toInt();
    m_packetSize = PingPattern::PacketSize(m_dataType);
    labelPacketSize->setText(QString::number(m_packetSize));
    m_maxPackets = PingPattern::MaxPackets(m_dataType);
    OnNumPacketsChanged();
}

void formPingTest::OnNumPacketsChanged()
{
    m_packetsPerBlock = std::min(scrollNumPackets->value(), m_maxPackets);
    labelNumPackets->setText(QString::number(m_packetsPerBlock));
    labelBlockSize->setText(QString::number(m_packetsPerBlock * m_packetSize));
}

void formPingTest::OnBlockDelayChanged()
{
    m_blockDelay = scrollBlockDelay->value() * BlockDelayStepMs;
    labelBlockDelay->setText(QString::number(scrollBlockDelay->value() * 0.125, 'f', 3) +
                             QStringLiteral(" S"));
}

void formPingTest::EnablePingSetup(bool enabled)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{buttonStart, buttonSave, textRemoteAddr, comboArrayType,
                                         scrollNumPackets, textNumOfBlocks, scrollBlockDelay})
        control->setEnabled(enabled);
    buttonStop->setEnabled(!enabled);
    (enabled ? buttonStart : buttonStop)->setFocus();
}

// --- The test ----------------------------------------------------------------------------------------------

void formPingTest::StartPingTest()
{
    if (!IsActiveChild() || m_state == PingWaiting || m_state == PingAwaitingReply) {
        m_pendingStart = true;
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_port.SetIcmpHostName(textRemoteAddr->text());
    QApplication::restoreOverrideCursor();

    SetPingCaption(m_port.GetIcmpLocalAddr(), m_port.GetIcmpHostAddr());
    ResetPingStats();
    m_remoteText = m_port.GetIcmpPeerAddr();
    m_remoteNumber = 0;

    m_pattern.Fill(m_dataType);
    EnablePingSetup(false);
    m_blocksToSend = textNumOfBlocks->Value();

    m_responseTimeout = std::max(m_blockDelay, MinResponseTimeoutMs);
    m_transmitInterval = std::max(m_blockDelay, 0);

    m_state = PingAwaitingReply;
    SendPingBlock();
    m_pendingStart = false;
}

void formPingTest::StopPingTest(bool afterReply)
{
    EnablePingSetup(true);
    if (!afterReply) {
        timerResponse.stop();
        EnterPingIdle();
    } else if (m_state != PingIdle) {
        m_state = PingStopping;
    }
}

void formPingTest::EnterPingIdle()
{
    m_state = PingIdle;
    if (m_pendingStart) {
        m_pendingStart = false;
        StartPingTest();
    }
}

void formPingTest::RestartTimer(QTimer& timer, int intervalMs)
{
    timer.stop();
    timer.setInterval(intervalMs);
    // An interval of 0 means the timer stays silent, not that it fires at once.
    if (intervalMs > 0)
        timer.start();
}

void formPingTest::SendPingBlock()
{
    UpdatePingDisplay(true);
    if (!IsLoaded() || m_state == PingIdle || m_state == PingStopping)
        return;
    if (m_stats.BlocksSent() >= PingStatistics::MaxBlocksSent ||
        (m_blocksToSend > 0 && m_stats.BlocksSent() >= m_blocksToSend)) {
        StopPingTest(false);
        return;
    }

    if (IsActiveChild()) {
        m_sequence = (m_sequence + 1) & 0xFFFF;
        if (m_dataType == PingPattern::RandomBinaryData)
            m_pattern.Randomize(m_packetsPerBlock * m_packetSize);
        const int length = m_packet.BuildRequest(static_cast<quint16>(m_sequence), m_pattern,
                                                 m_packetsPerBlock * m_packetSize);
        const QString remote = textRemoteAddr->text();
        if (remote != m_port.GetIcmpHostAddr() && remote != m_port.GetIcmpHostName())
            m_port.SetIcmpHostName(remote);

        m_state = PingAwaitingReply;
        // Timed from just before the send: on loopback the reply can be complete before the send returns.
        m_sendNs = m_clock.nsecsElapsed();
        m_port.SendBufIcmp(m_packet.Work(), length);
        if (m_state != PingIdle) {
            if (m_remoteNumber == 0)
                LearnRemoteAddress();
            m_stats.CountSent();
            labelBlocksTxed->setText(m_stats.BlocksSentText());
            RestartTimer(timerResponse, m_responseTimeout);
        }
    } else {
        m_state = PingWaiting;
        RestartTimer(timerResponse, WaitingRetryMs);
    }
    m_replyFlag = false;
    RestartTimer(timerTestTx, m_transmitInterval);
}

// Replies must come from the address the requests go to. The socket knows it once the host name is looked
// up; the sender of the last datagram read may be a host of an earlier test, so it only stands in.
void formPingTest::LearnRemoteAddress()
{
    QString address = m_port.GetIcmpHostAddr();
    if (address.isEmpty())
        address = m_port.GetIcmpPeerAddr();
    if (address.isEmpty())
        return; // still looking up: no reply matches until it is known
    m_remoteText = address;
    m_remoteNumber = ConvertIpStrToIpVal(address, 4);
    SetPingCaption(m_port.GetIcmpLocalAddr(), m_remoteText);
}

void formPingTest::RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    (void)tmpPeerPort;
    if (IsLoaded())
        ProcessIcmpReply(rxStr, tmpPeerAddrStr);
}

void formPingTest::IcmpLastError(qint16 errCode, const QString& errStr)
{
    (void)errCode, (void)errStr;
    StopPingTest(false);
}

void formPingTest::ProcessIcmpReply(const QByteArray& text, const QString& senderAddr)
{
    // The round trip ends when the reply reached the program, not when its event reached this window.
    const qint64 age = std::max<qint64>(m_port.GetIcmpDataAgeNs(), 0);
    const qint64 receiveNs = m_clock.nsecsElapsed() - age;
    if (m_remoteNumber == 0 && m_state != PingIdle)
        LearnRemoteAddress();
    if (text.size() <= PingPacket::IpHeaderBytes + PingPacket::HeaderBytes ||
        ConvertIpStrToIpVal(senderAddr, 4) != m_remoteNumber ||
        (m_state != PingAwaitingReply && m_state != PingStopping))
        return;
    // A duplicate of the answer already counted (a network may deliver one twice) is not a second answer.
    if (!m_replyFlag &&
        PingPacket::IsEchoReply(text, PingPacket::Identifier, static_cast<quint16>(m_sequence)))
        PingReplyReceived(receiveNs);
}

void formPingTest::PingReplyReceived(qint64 receiveNs)
{
    double roundTrip = 0;
    if (m_stats.BlocksSent() > 0) {
        roundTrip = double(receiveNs - m_sendNs) / 1e9;
        m_stats.CountReply(roundTrip);
        m_replyFlag = true;
        UpdatePingDisplay(false);
    }
    if (m_state == PingStopping) {
        EnterPingIdle();
    } else if (roundTrip * 1000.0 >= m_transmitInterval) {
        SendPingBlock();
    }
}

void formPingTest::UpdatePingDisplay(bool letEventsRun)
{
    labelMinTime->setText(m_stats.MinimumText());
    labelMaxTime->setText(m_stats.MaximumText());
    labelAvgTime->setText(m_stats.AverageText());
    labelBlocksTxed->setText(m_stats.BlocksSentText());
    labelBlocksRxed->setText(m_stats.BlocksAnsweredText());
    labelPingQuality->setText(m_stats.QualityText());
    // Lets Stop and the other controls work while replies keep the test busy.
    if (letEventsRun)
        QCoreApplication::processEvents();
}

void formPingTest::ResetPingStats()
{
    m_stats.Reset();
    UpdatePingDisplay(false);
}

void formPingTest::OnResponseTimer()
{
    if (!IsActiveChild())
        return;
    timerResponse.stop();
    if (m_state == PingStopping)
        EnterPingIdle();
    else if (m_state == PingWaiting || m_state == PingAwaitingReply)
        SendPingBlock();
}

void formPingTest::OnTestTxTimer()
{
    if (!IsActiveChild())
        return;
    timerTestTx.stop();
    if (m_state == PingStopping) {
        EnterPingIdle();
    } else if (m_state == PingWaiting || m_state == PingAwaitingReply) {
        if (m_replyFlag)
            SendPingBlock();
        else
            timerTestTx.start();
    }
}

// --- Results file ------------------------------------------------------------------------------------------

void formPingTest::SavePingResults()
{
    if (labelBlocksTxed->text().toDouble() <= 0)
        return;
    const std::optional<QString> chosen = m_prompter.SaveFileName(
        SaveTitle, m_pingTestFile, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (!chosen || chosen->isEmpty())
        return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    m_pingTestFile = path;

    PingResultsFile::Mode mode = PingResultsFile::Mode::Create;
    if (QFileInfo::exists(path)) {
        const QString question = path + QStringLiteral(" already exists!\nClick Yes to Over-Write.\n"
                                                       "Click No to Append data to end of file.\n"
                                                       "Click Cancel to do nothing.");
        switch (m_prompter.MessageBox(SaveTitle, question, Prompter::Icon::Question,
                                      Prompter::Buttons::YesNoCancel)) {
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
    const PingResultsFile::Row row{textRemoteAddr->text(),  labelBlockSize->text(),  labelMinTime->text(),
                                   labelMaxTime->text(),    labelAvgTime->text(),    labelBlocksTxed->text(),
                                   labelBlocksRxed->text(), labelPingQuality->text()};
    QString errorText;
    if (!PingResultsFile::Write(path, mode, PingResultsFile::Line(row, QDateTime::currentDateTime()),
                                errorText))
        m_prompter.ShowExclamation(SaveTitle, QStringLiteral("Unable to write ") + path +
                                                  QStringLiteral(": ") + errorText);
}
