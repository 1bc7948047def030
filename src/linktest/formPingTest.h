#pragma once

#include "core/ModeFlags.h"
#include "linktest/PingTestRunner.h"
#include "widgets/ChildForm.h"

class classComm;
class ControlDragDrop;
class NumericField;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

// The ping test window: sends one ICMP echo request per block to a remote unit through the Primary port
// object's ICMP socket and shows the counts, the round trips and the share of blocks answered. The test is
// run by a PingTestRunner; the window keeps the runner's settings current from its controls and shows what
// the runner reports. It tests only while it is the active child window.
class formPingTest : public ChildForm
{
    Q_OBJECT
public:
    static constexpr int BlockDelayStepMs = 125;
    static constexpr double MaxBlocksToSend = 4294967295.0;

    formPingTest(classComm& primary, const ModeFlags& flags, Prompter& prompter, QWidget* parent = nullptr);
    ~formPingTest() override;

    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override;
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override;

    // The Save button.
    void SavePingResults();
    QString PingTestFile() const { return m_pingTestFile; }

    PingTestRunner& Runner() { return m_runner; }

protected:
    void OnOpen() override;
    void OnClose() override;
    void OnActivate() override;
    bool IsResizable() const override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectRunner();
    void SetPingCaption(const QString& localAddr, const QString& remoteAddr);
    void FillFieldsIntoControls();
    void OnDataTypeChosen();
    void OnNumPacketsChanged();
    void OnBlockDelayChanged();
    void UpdatePingDisplay();
    void EnablePingSetup(bool enabled);

    ModeFlags m_flags;
    Prompter& m_prompter;
    PingTestRunner m_runner;

    // Settings, moved to and from the controls at load and unload.
    QString m_remoteAddrSetting = QStringLiteral("192.168.1.1");
    double m_blocksSetting = 0;
    int m_blockDelaySetting = 0;
    int m_dataTypeSetting = 0;
    int m_numPacketsSetting = 0;
    QString m_pingTestFile;

    int m_packetSize = PingPattern::BinaryPacketSize;
    int m_maxPackets = PingPattern::MaxPackets(PingPattern::BinaryPattern);

    QLineEdit* textRemoteAddr = nullptr;
    QComboBox* comboArrayType = nullptr;
    QLabel* labelPacketSize = nullptr;
    QScrollBar* scrollNumPackets = nullptr;
    QLabel* labelNumPackets = nullptr;
    QLabel* labelBlockSize = nullptr;
    NumericField* textNumOfBlocks = nullptr;
    QScrollBar* scrollBlockDelay = nullptr;
    QLabel* labelBlockDelay = nullptr;
    QLabel* labelMinTime = nullptr;
    QLabel* labelMaxTime = nullptr;
    QLabel* labelAvgTime = nullptr;
    QLabel* labelBlocksTxed = nullptr;
    QLabel* labelBlocksRxed = nullptr;
    QLabel* labelPingQuality = nullptr;
    QPushButton* buttonStart = nullptr;
    QPushButton* buttonStop = nullptr;
    QPushButton* buttonSave = nullptr;
    QPushButton* buttonClose = nullptr;
    ControlDragDrop* dragDrop = nullptr;
};
