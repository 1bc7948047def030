#pragma once

#include "core/ModeFlags.h"
#include "linktest/DataTestRunner.h"
#include "widgets/ChildForm.h"

#include <QTimer>
#include <functional>

class NumericField;
class Prompter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The data test window: exchanges blocks of test data with a peer over its own socket and shows packets,
// bytes, test time, throughput and response times. The work is done by a DataTestRunner; the window copies
// its controls into the runner and shows the runner's counters at a steady rate.
class formThroughputTest : public DataTestForm
{
    Q_OBJECT
public:
    // jumpToTest(n) asks the main window to resume data test window n.
    formThroughputTest(const ModeFlags& flags, Prompter& prompter, std::function<void(int)> jumpToTest,
                       QWidget* parent = nullptr);
    ~formThroughputTest() override;

    static constexpr int SocketStatusIntervalMs = 500;
    // How often the statistics are redrawn while they change; the values are the runner's, only later.
    static constexpr int StatisticsRefreshMs = 100;

    void SetTestIndex(int index) override { UpdateCaption(index); }
    void ResumeTest() override { buttonResume_Click(); }
    void UpdateCaption(int indexNumber);

    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override;
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override;

    // Control handlers.
    void buttonTcpUdp_Click();
    void buttonStart_Click();
    void buttonResume_Click();
    void buttonStop_Click();
    void buttonResetCounter_Click();
    void buttonSaveVariablePacketSize_Click();
    void SelectIpMode(int index);
    void SelectEchoData(int index);
    void EnablePollingSetup(bool enabled);
    void EnableDataSizeControls(bool enabled);

    // Shows the runner's counters now (the refresh timer does this while they change).
    void RefreshStatistics();
    void UpdateSocketStatus();

    DataTestRunner& Runner() { return *m_runner; }

protected:
    void OnOpen() override;
    void OnClose() override;
    bool IsResizable() const override { return false; }

private:
    void BuildControls();
    // Every change of a control reaches the runner's settings at once, so a running test follows it.
    void ConnectControlsToRunner();
    void ApplyControlsToRunner();
    // Bytes per Packet is held to what the chosen mode's transport carries.
    void LimitBytesPerPacket(int ipMode);
    int SelectedIpMode() const;
    int SelectedEchoData() const;
    void OnRunStopped();

    ModeFlags m_flags;
    Prompter& m_prompter;
    std::function<void(int)> m_jumpToTest;
    DataTestRunner* m_runner;
    QTimer m_statusTimer;
    QTimer m_refreshTimer;
    quint64 m_shownGeneration = ~quint64(0);

    QRadioButton* optIPMode[4] = {};
    QLineEdit* textLocalAddr = nullptr;
    NumericField* textLocalPort = nullptr;
    QLineEdit* textRemoteHost = nullptr;
    NumericField* textRemotePort = nullptr;
    QPushButton* buttonTcpUdp = nullptr;
    QLabel* lblSocketState = nullptr;
    QComboBox* cmbDataType = nullptr;
    NumericField* textNumOfBytes = nullptr;
    QCheckBox* chkSendVariableSizeData = nullptr;
    QPlainTextEdit* textVariableData = nullptr;
    QLabel* lblVariableData = nullptr;
    QPushButton* buttonSaveVariablePacketSize = nullptr;
    NumericField* textResendDelay = nullptr;
    NumericField* textPacketsToSend = nullptr;
    QCheckBox* chkAutoRepollOnReply = nullptr;
    QCheckBox* chkAutoResend = nullptr;
    QCheckBox* chkJumpToNextForm = nullptr;
    NumericField* textJumpToIndex = nullptr;
    QLabel* lblJumpToIndex = nullptr;
    QPushButton* buttonStart = nullptr;
    QPushButton* buttonResume = nullptr;
    QPushButton* buttonStop = nullptr;
    QLabel* lblSendRefused = nullptr;
    QGroupBox* frameEchoData = nullptr;
    QRadioButton* optEchoData[2] = {};
    NumericField* textTxdPackets = nullptr;
    NumericField* textTxdBytes = nullptr;
    NumericField* textRxdPackets = nullptr;
    NumericField* textRxdBytes = nullptr;
    NumericField* textTestTime = nullptr;
    NumericField* textThroughput = nullptr;
    NumericField* textMin = nullptr;
    NumericField* textMax = nullptr;
    NumericField* TextAvg = nullptr;
    QPushButton* buttonResetCounter = nullptr;
};
