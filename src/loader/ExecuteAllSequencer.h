#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// What an execute-all run asks of the loader it drives. The loader's controller implements it.
class SequencerHost
{
public:
    virtual ~SequencerHost() = default;
    // A telnet or FTP session is open.
    virtual bool SessionOpen() const = 0;
    // Puts the address into the server field and connects (and logs in) to it.
    virtual void ConnectRadio(const QString& address) = 0;
    // Ends the session at once (the loader's Disconnect, which calls RadioEnded during a run).
    virtual void DisconnectRadio() = 0;
    // Sends "stationreset" and disconnects 3000 ms later.
    virtual void ResetRadio() = 0;
    // Appends text to the received text.
    virtual void AppendText(const QString& text) = 0;
    // Both timeout labels: "Timeout: " and the seconds left, shown or hidden.
    virtual void ShowTimeout(int secondsLeft, bool visible) = 0;
    // The run started or ended: the enabled state of the controls changes.
    virtual void RunStateChanged() = 0;
};

// The execute-all sequencer: works through a list of radios one after another, each with a per-radio
// countdown, and moves on when a radio's work ends, times out, is skipped or the run is aborted. The
// spacing between radios and the countdown are the loader's fixed 3000 ms and 60 s; tests and the
// benchmark may shorten them.
class ExecuteAllSequencer : public QObject
{
    Q_OBJECT
public:
    enum class RunKind
    {
        None,
        CliCommands,
        UploadFiles,
        UploadFirmware,
        FleetImport
    };
    static constexpr int DefaultSpacingMs = 3000;
    static constexpr int DefaultTimeoutSeconds = 60;

    explicit ExecuteAllSequencer(SequencerHost& host, QObject* parent = nullptr);

    void SetSpacingMs(int ms);
    void SetTimeoutSeconds(int seconds);
    void SetTickMs(int ms); // the countdown's tick, 1000 ms

    // Starts a run over the addresses (already parsed; an empty list starts nothing and returns false):
    // the first step runs at once. A run already going on, or no kind of work, starts nothing either.
    bool Start(RunKind kind, const QStringList& addresses, bool resetAfterCompletion);
    // "Reset Radios After Completion" may be ticked or unticked during a run: each radio's end follows the
    // box as it is then.
    void SetResetAfterCompletion(bool reset) { m_resetAfterCompletion = reset; }
    // One step: with no session open, connect the next radio or end the run ("Script Completed for All
    // Radios."); with a session open, reset or disconnect it.
    void Step();
    // The current radio's work is finished (its script's end marker arrived, an upload ended): start the
    // spacing timer, whose tick ends the session.
    void RadioWorkDone();
    // The loader disconnected during a run: "Script Complete for " and the address; the spacing timer
    // moves the run on.
    void RadioEnded();
    // Uploads stop the countdown when they begin.
    void StopCountdown();
    // A firmware upload failed: this radio is not reset at the end.
    void MarkRadioFailed();
    void Skip();  // "Radio Skipped by User", then disconnect
    void Abort(); // "Script Aborted", everything stops, then disconnect

    bool Running() const { return m_running; }
    RunKind Kind() const { return m_kind; }
    int CurrentIndex() const { return m_index; }
    QString CurrentAddress() const;
    int AddressCount() const { return static_cast<int>(m_addresses.size()); }

signals:
    void RunEnded();

private:
    void OnCountdownTick();
    void EndSession();
    void ClearRun();
    void EndRun();
    void HideTimeout();

    SequencerHost& m_host;
    QTimer m_spacing;
    QTimer m_countdown;
    QStringList m_addresses;
    RunKind m_kind = RunKind::None;
    int m_index = -1;
    int m_secondsLeft = 0;
    int m_timeoutSeconds = DefaultTimeoutSeconds;
    bool m_running = false;
    bool m_resetAfterCompletion = false;
    bool m_radioFailed = false;
    // The current radio's session has ended: a second end for it (a timeout racing a close) is ignored.
    bool m_radioEnded = false;
};

// Flash LEDs: ten colour changes, green first, 500 ms apart, then "led.test normal".
class LedFlasher : public QObject
{
    Q_OBJECT
public:
    explicit LedFlasher(QObject* parent = nullptr);
    void SetTickMs(int ms);
    void Start();
    // Ends the sequence at once, without a last command: the session it was meant for has ended.
    void Stop();
    bool Active() const;

signals:
    // A command to send (without CR LF).
    void Command(const QByteArray& text);

private:
    void OnTick();

    QTimer m_timer;
    int m_phase = 2;
    int m_count = 0;
};
