#pragma once

#include "loader/AddressReport.h"
#include "loader/CliSession.h"
#include "loader/ExecuteAllSequencer.h"
#include "loader/LoaderControlStates.h"

#include <QObject>
#include <QString>
#include <QTimer>

class Prompter;

// The loader's work without its window: the session with one radio (directly or through a telnet proxy),
// the operations of its buttons, the after-login step and the execute-all run. The window keeps Inputs
// current as its controls change, calls the operations from its buttons, and shows what the signals say.
class LoaderController : public QObject, private SequencerHost
{
    Q_OBJECT
public:
    static constexpr int StationResetDelayMs = 3000;

    // What the operations read from the window's controls.
    struct Inputs
    {
        QString server;
        QString user;
        QString password;
        bool telnetOnly = false;
        bool passive = false;
        QString proxyServer;
        QString proxyPort;
        QString cliScript;
        QString addressList;
        bool resetAfterCompletion = false;
    };

    explicit LoaderController(Prompter& prompter, QObject* parent = nullptr);
    ~LoaderController() override;

    // The window hands over its controls' values whenever one changes.
    void SetInputs(const Inputs& inputs);
    Inputs& MutableInputs() { return m_inputs; }
    const Inputs& CurrentInputs() const { return m_inputs; }

    CliSession& Session() { return m_session; }
    ExecuteAllSequencer& Sequencer() { return m_sequencer; }
    LoaderFlags Flags() const;

    // The buttons.
    void Connect();
    void Disconnect();
    void ProxyConnect();
    void ProxyDisconnect();
    void SubmitCommand(const QString& command);
    void StationReset();
    void ExecuteAll();
    void SkipToNextRadio();
    void AbortScript();
    void FlashLeds();
    // The window closes: any run ends, the radio's session and the proxy's are closed.
    void Shutdown();

    // Tests and the benchmark shorten the loader's fixed waits.
    void SetStationResetDelayMs(int ms);
    void SetLedTickMs(int ms);

signals:
    // Text for the end of the received text.
    void TextAppended(const QString& text);
    void CaptionChanged(const QString& caption);
    // The run put the next radio's address into the server field.
    void ServerChanged(const QString& server);
    // The script text got its final line break before a run.
    void CliScriptChanged(const QString& script);
    void AddressesRead(const AddressReport& report);
    void TimeoutShown(int secondsLeft, bool visible);
    // A flag changed: the window applies ControlStatesFor(Flags()).
    void FlagsChanged();

private:
    // SequencerHost
    bool SessionOpen() const override;
    void ConnectRadio(const QString& address) override;
    void DisconnectRadio() override;
    void ResetRadio() override;
    void AppendText(const QString& text) override;
    void ShowTimeout(int secondsLeft, bool visible) override;
    void RunStateChanged() override;

    // The flags, caption and run after a radio's session ended (by Disconnect or with the proxy's
    // connection).
    void EndRadioSession();
    void AfterLogin();
    void OnReplyTaken(CliState state, const QByteArray& text);
    void OnConnectFailed(const QString& reason);
    void OnClosed();
    void ShowError(const QString& text);
    void RefuseConnect(const QString& text);
    QString NormalizedScript() const;

    Prompter& m_prompter;
    Inputs m_inputs;
    CliSession m_session;
    ExecuteAllSequencer m_sequencer;
    LedFlasher m_leds;
    QTimer m_resetTimer;
    QString m_connectedTo; // the address of the session's radio or proxy, for messages
    bool m_ftpOpen = false;
    bool m_telnetOpen = false;
    bool m_proxyConnected = false;
    bool m_securityLogin = false;
    // Counts Shutdown calls: an operation that waited for the user stops when the window closed meanwhile.
    quint64 m_shutdowns = 0;
};
