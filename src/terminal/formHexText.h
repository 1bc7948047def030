#pragma once

#include "comm/CommObserver.h"
#include "core/ModeFlags.h"
#include "platform/LocalLinkHub.h"
#include "terminal/ReceiveBatcher.h"
#include "terminal/ResponseTimes.h"
#include "terminal/TerminalKind.h"
#include "widgets/ChildForm.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class classComm;
class ControlDragDrop;
class LocalLinkClient;
class NumericField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TerminalTextBox;

// The terminal window: type data, send it through a port object, watch what comes back. The window number
// chooses one of eight kinds (serial, TCP or UDP; text or hex). It also polls automatically, checks for an
// expected answer and times the answers, runs the DMP and S-Record tests, and relays lines to and from a
// terminal of another running instance over the local link.
class formHexText : public ChildForm, public CommObserver, public LocalLinkTopic
{
    Q_OBJECT
public:
    // linkHub may be null: the local link is then unavailable.
    formHexText(int windowNumber, classComm& primary, classComm& secondary, const ModeFlags& flags,
                LocalLinkHub* linkHub = nullptr, QWidget* parent = nullptr);
    ~formHexText() override;

    static constexpr int DmpFieldsWidthTwips = 1260;
    static constexpr int TcpDiscardLimit = 9;
    static constexpr int AsciiTxMaxLength = 16384;
    static constexpr int HexTxMaxLength = 24576;
    static constexpr int MinResendIntervalMs = 50;

    int WindowNumber() const { return m_kind.windowNumber; }
    const TerminalKind& Kind() const { return m_kind; }
    QString Title() const { return QString::fromLatin1(m_kind.title); }
    bool AsciiMode() const { return m_kind.ascii; }
    QString LinkTopic() const;

    void RestoreFormParameters(const QString& fileName, const QString& sectionName) override;
    void SaveFormParameters(const QString& fileName, const QString& sectionName) override;

    // Window operations.
    void SendTxData();
    void ApplyIpFields();
    void ToggleIpConnection();
    void UpdateIpCaption();
    // A serial kind's caption: the title and what its logical port runs on.
    void UpdateSerialCaption();
    void UpdateResponseTimes(qint64 arrivalUs);
    void SendToDdeSource(const QString& text);
    void ConnectDdeLink();
    // Shows everything that has arrived but waits for the display (tests and the benchmark use it).
    void FlushReceived();

    // Port object callbacks.
    void RxRawData(const QByteArray& rxStr) override;
    void RxCrLfData(const QByteArray& rxStr) override;
    void RxDecodedData(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData) override;
    void RxTcpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void RxUdpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void TcpConnect(bool tmpConnected) override;
    void TcpSendRefused(bool tmpRefused) override;
    void RxDcdChange(bool dcdFlag) override;
    void RxDmpData(qint16 rxDmpIndex) override;
    void RxSRecordData(qint16 rxSRecordIndex) override;
    void RxSpecial(const QByteArray& rxStr) override;

    // Local link events of this window's topic.
    void LinkExecute(const QString& command) override;
    void LinkClose() override;

    // Program-wide packet numbers shared by every terminal.
    static int RxPacketNumber();
    static int TxPacketNumber();

protected:
    void OnOpen() override;
    void OnClose() override;
    void OnActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building (formHexText.cpp).
    void BuildControls();
    void ApplyVisibility();
    void LayOut();
    classComm& Port() const;
    bool IsTcp() const { return m_kind.transport == TerminalTransport::Tcp; }
    bool IsUdp() const { return m_kind.transport == TerminalTransport::Udp; }
    bool IsSerial() const { return m_kind.transport == TerminalTransport::Serial; }
    void ResizeWidthBy(int twips);
    // Registers for what the Rx box shows: DMP messages or S-records while a test is on, else (serial
    // terminals) raw data and the carrier. False when the window was closed while a registration waited.
    bool RegisterForShownData(const HandlerScope& scope);
    // After a call that may have waited: true when the window is no longer in the opening the handler
    // began in, which must then stop.
    bool Stopped(const HandlerScope& scope, classComm& port);
    void ReleasePort(classComm& port);

    // Entry and sending (formHexTextSend.cpp).
    bool HandleEntryKey(QLineEdit* line, QKeyEvent* key);
    void ReformatHexLine(QLineEdit* line);
    void AppendTestPattern();
    void SendHex(const QString& text, qint32 txMode);
    void SendAscii(QByteArray text, qint32 txMode);
    void SendDmp(const QByteArray& text);
    void SendSRecord(const QString& line);
    // Sends text as typed (ASCII) over the window's transport; returns the count the port took.
    qint32 SendOnTransport(const QByteArray& text, qint32 txMode);
    void EnsureTcpConnected();

    // Address fields (formHexTextIp.cpp).
    void ShowLocalPort(qint32 port);
    void LockAddressFields(bool locked);
    void ReadAddressFields();

    // Receiving (formHexTextReceive.cpp).
    void QueueReceived(ReceiveBatcher::Entry::Kind kind, QByteArray bytes, bool endsArrival = true);
    void QueueInsert(const QString& text, bool endsArrival);
    void ApplyReceived(std::vector<ReceiveBatcher::Entry>& entries);
    void ReceiveNetworkData(const QByteArray& rxStr, const QString& peerAddr, qint32 peerPort, bool tcp);
    bool DisplayNow() const;
    void ClearRx();
    void ClearTx();

    // Automation (formHexTextAutomation.cpp).
    void SetAutoResend(bool on);
    void AutoResendTick();
    // A window whose port did not open (a wrong device, say) tries again once new settings are applied.
    void RetryOpeningPort();
    bool RegisteredForShownData() const;
    void SetResendDelay(double value);
    void CheckReceivedData(qint64 arrivalUs);
    void ResetCounters();
    void ShowCounters();
    void ShowExpectedControls();
    void ExpectedTextChanged();

    // DMP and S-Record tests (formHexTextTests.cpp).
    void DmpTestClicked(bool checked);
    void SRecordTestClicked(bool checked);
    void ApplyTestSettings();
    void ShowDmpControls(bool on);

    // Local link (formHexTextLink.cpp).
    void DdeEnableClicked(bool checked);
    void DdeDestinationChanged(const QString& caption);
    void SetDdeDestination(const QString& caption);
    void EndDdeDestinationLink();
    // The client end of the window's destination link, made on first use.
    void EnsureDdeDestination();

    const TerminalKind& m_kind;
    classComm* m_primary;
    classComm* m_secondary;
    classComm* m_port = nullptr; // while loaded
    ModeFlags m_flags;
    QPointer<LocalLinkHub> m_linkHub;

    // State.
    qint32 m_localPort = 23;
    QString m_remoteAddress = QStringLiteral("127.0.0.1");
    qint32 m_remotePort = 23;
    QString m_localAddress = QStringLiteral("127.0.0.1");
    QString m_lastPeerForHeader;
    QString m_lastPeerForCaption;
    int m_discardCount = TcpDiscardLimit;
    int m_headerCount = 0;
    bool m_addTimeStamp = false;
    bool m_previousDcd = false;
    bool m_reformatting = false;
    ResponseTimes m_responseTimes;
    QElapsedTimer m_clock; // monotonic time for sends and arrivals
    ReceiveBatcher m_batcher;
    // Characters at the end of the receive box not yet searched for the expected answer.
    qsizetype m_uncheckedTail = 0;

    // Local link state.
    QString m_ddeApplication, m_ddeTopic, m_ddeItem;
    bool m_ddeLinkMade = false;
    QString m_lastPublished;
    LocalLinkClient* m_ddeDestination = nullptr;
    bool m_settingDestination = false;

    // Controls.
    QLineEdit* textTxData = nullptr;
    QPushButton* buttonSend = nullptr;
    TerminalTextBox* textTxedData = nullptr;
    TerminalTextBox* textRxedData = nullptr;
    QLabel* labelTxData = nullptr;
    QLabel* labelRxData = nullptr;
    // Shown while the TCP peer takes nothing and sends are refused.
    QLabel* labelTxRefused = nullptr;
    QPushButton* buttonClearTx = nullptr;
    QPushButton* buttonClearRx = nullptr;
    QPushButton* buttonClose = nullptr;
    QCheckBox* checkPause = nullptr;
    QCheckBox* chkRxAddTimeStamp = nullptr;
    QCheckBox* chkAddHeader = nullptr;
    QCheckBox* checkPacketNumbers = nullptr;
    QLabel* labelLocalAddr = nullptr;
    QLineEdit* textLocalAddr = nullptr;
    QLabel* labelLocalPort = nullptr;
    NumericField* textLocalPort = nullptr;
    QLabel* labelRemoteHost = nullptr;
    QLineEdit* textRemoteHost = nullptr;
    QLabel* labelRemotePort = nullptr;
    NumericField* textRemotePort = nullptr;
    QPushButton* buttonTcpUdp = nullptr;
    QTimer timerTcpDelay;
    QWidget* pictureButtons = nullptr;
    QWidget* addressRow = nullptr;
    QWidget* dmpRow = nullptr;
    QWidget* expectedRow = nullptr;

    QCheckBox* chkAutoResend = nullptr;
    NumericField* textResendDelay = nullptr;
    QLabel* lblMs = nullptr;
    QTimer timerAutoResend;
    QCheckBox* chkAutoRepollOnReply = nullptr;
    QCheckBox* chkAutoRepollOnDCD = nullptr;
    QCheckBox* chkRequireExactResponse = nullptr;
    QLabel* lblExpectedRxData = nullptr;
    QLineEdit* txtExpectedRxData = nullptr;
    QLabel* labelPollDescription = nullptr;
    QLabel* lblSent = nullptr;
    NumericField* textNumPolls = nullptr;
    QLabel* lblRxd = nullptr;
    NumericField* textNumPollsRxd = nullptr;
    QLabel* labelResponseTime = nullptr;
    QLabel* labelMin = nullptr;
    NumericField* textMin = nullptr;
    QLabel* labelAvg = nullptr;
    NumericField* TextAvg = nullptr;
    QLabel* labelMax = nullptr;
    NumericField* textMax = nullptr;
    QPushButton* buttonResetCounter = nullptr;

    QCheckBox* checkDmpTest = nullptr;
    QCheckBox* checkSRecordTest = nullptr;
    QLabel* labelDmpID = nullptr;
    NumericField* textDmpID = nullptr;
    QLabel* labelDmpPort = nullptr;
    NumericField* textDmpPort = nullptr;
    QLabel* labelDmpFunc = nullptr;
    NumericField* textDmpFunc = nullptr;
    QCheckBox* checkDdeEnable = nullptr;
    QLabel* labelDdeSrc = nullptr;
    QLabel* labelDdeDst = nullptr;

    ControlDragDrop* m_dragDrop = nullptr;
};
