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
    const DmpMessage& Slot(int ringIndex) const { return m_ring[static_cast<size_t>(ringIndex & (RingSize - 1))]; }
    void Reset();

private:
    std::array<DmpMessage, RingSize> m_ring;
    int m_lastIndex = RingSize - 1;
    // Further state is the implementation's.
};

// Builds one DMP message. srcPort below 0 means no port (and no STX). srcFunc is the function letter's
// code. With oip the message is simply srcStr followed by CR LF.
QByteArray MessDmp(const QByteArray& srcStr, double srcID, qint16 srcFunc, qint16 srcPort, bool oip);
