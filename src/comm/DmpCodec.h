#pragma once

#include <QByteArray>
#include <array>

// DMP messages:  SOH station [. port] function [DLE] [STX] data end EOT check
// The station is written in the letter code ("A" to "P" for the hex digits 1 to 15 and 0), at most 8
// letters; the function is one letter "a" to "z"; the check is the exclusive-or of everything from SOH to
// EOT except the DLEs. In transparent mode (data holding EOT) DLE follows the function, precedes each
// special character of the data and precedes EOT. A lone ACK, NAK, DC3 or ENQ outside a message is a
// control message of its own.

struct DmpMessage
{
    double station = -1; // -1 when absent (control messages)
    qint16 port = -1;    // -1 when absent
    qint16 function = 0; // the function letter's code, or the control character
    bool transparent = false;
    QByteArray data;
};

// A push decoder for one port: bytes go in chunk by chunk, in any split; completed messages land in a ring
// of 32 slots. Data longer than MaxData abandons the message. Nothing is allocated per message or byte.
//
// Received data keeps what arrived between the data start and EOT, so a message ended by CR carries that
// CR as its last data character. A character that abandons a message is dropped with it.
class DmpDecoder
{
public:
    static constexpr int RingSize = 32;
    static constexpr int MaxData = 1024;
    static constexpr int MaxStationLetters = 8;

    DmpDecoder();

    // In simulated mode every fed chunk is one message: station 1, port 1, the given function, transparent
    // off, the chunk as data.
    void SetSimulation(bool on, qint16 function);

    // Decodes from data until a message completes or the data ends and returns the number of bytes
    // consumed. When a message completed, completed is set and the message is in Slot(LastIndex()).
    qsizetype Feed(const char* data, qsizetype size, bool& completed);

    int LastIndex() const { return m_lastIndex; }
    const DmpMessage& Slot(int ringIndex) const
    {
        return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))];
    }
    // Back to idle; a partial message is dropped, the ring keeps its contents.
    void Reset();

private:
    enum State : quint8
    {
        Idle,
        Station,
        PortDigit,
        FunctionAfterPort,
        AfterFunction,
        Data,
        AfterDle,
        Check
    };

    void StartMessage();
    void Abandon() { m_state = Idle; }
    // Moves the message being built into the next slot; the slot's old buffer becomes the work buffer.
    void Complete();
    void CompleteControl(quint8 control);
    DmpMessage& NextSlot();
    void PrepareWork();

    std::array<DmpMessage, RingSize> m_ring;
    int m_lastIndex = RingSize - 1;

    bool m_simulation = false;
    qint16 m_simulatedFunction = 0;

    State m_state = Idle;
    quint8 m_lrc = 0;
    int m_stationLetters = 0;
    quint32 m_station = 0;
    qint16 m_port = -1;
    qint16 m_function = -1;
    bool m_transparent = false;
    QByteArray m_work; // the data of the message being built, reserved to MaxData once
};

// Builds one DMP message. srcPort below 0 means no port (and no STX); a port above 9 is written as its
// last decimal digit, since the message has room for one. srcFunc is the function letter's code (its low
// byte is sent). With oip the message is simply srcStr followed by CR LF.
QByteArray MessDmp(const QByteArray& srcStr, double srcID, qint16 srcFunc, qint16 srcPort, bool oip);
