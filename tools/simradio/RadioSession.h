#pragma once

#include "RadioConfig.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// What a radio keeps between connections: its passwords, security settings, parameters and checkpoints.
struct RadioState
{
    explicit RadioState(const RadioConfig& config);

    RadioConfig config;
    QByteArray loginPassword;
    QByteArray hvpPassword;
    int strength = 128;
    QByteArray masterKey;
    QMap<QByteArray, QByteArray> parameters;  // lower-case key -> "key=value" as the radio writes it
    QMap<QByteArray, QByteArray> checkpoints; // file name -> exported text
};

// One telnet connection to a radio: login, then one command a line, each echoed after the prompt and
// answered. Input is taken byte by byte from a small state machine, so pieces of a line or of a telnet
// option may arrive in any split; a line is held to kMaxLine bytes.
class RadioSession : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 4096;

    RadioSession(QTcpSocket* socket, RadioState& radio, QObject* parent);

private:
    enum class Phase
    {
        User,
        Password,
        Command,
        Closed,
    };
    enum class Telnet
    {
        Data,
        Command,    // after IAC
        Option,     // after IAC WILL/WONT/DO/DONT
        Sub,        // inside IAC SB ... IAC SE
        SubCommand, // after IAC inside a subnegotiation
    };
    struct Piece
    {
        QByteArray bytes;
        int waitMs = 0;
        bool close = false;
    };

    void OnReadyRead();
    void TakeByte(char byte);
    void EndLine();
    void HandleLine(const QByteArray& line);
    QByteArray Execute(const QByteArray& line, bool& close);
    void Send(QByteArray bytes, bool close = false);
    void Pump();

    QTcpSocket* m_socket;
    RadioState& m_radio;
    Phase m_phase = Phase::User;
    Telnet m_telnet = Telnet::Data;
    QByteArray m_line;
    bool m_discarding = false;
    bool m_afterCr = false;
    QByteArray m_user;
    int m_loginFailures = 0;
    bool m_hvpLoggedIn = false;
    QQueue<Piece> m_out;
    qsizetype m_queued = 0;
    bool m_waited = false;
    QTimer m_pump;
};
