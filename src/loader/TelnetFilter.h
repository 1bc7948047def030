#pragma once

#include <QByteArray>

// Takes telnet command sequences out of a received byte stream. The loader is a plain client: it refuses
// every option the other end asks for or offers (DO x is answered WONT x, WILL x is answered DONT x) and
// drops subnegotiations (IAC SB ... IAC SE). DONT and WONT need no answer: every option already is off,
// and answering them would let two ends bounce refusals back and forth. IAC IAC is one data byte 255.
//
// The filter keeps its place between calls, so a sequence split across arrivals is still recognised.
class TelnetFilter
{
public:
    // Appends the data bytes of the next piece of the stream to data and the refusals to send to answers.
    void Feed(const QByteArray& bytes, QByteArray& data, QByteArray& answers);
    // Forgets any half-read sequence (a new connection).
    void Reset() { m_mode = Mode::Data; }

private:
    enum class Mode
    {
        Data,
        Command,    // after IAC
        Option,     // after IAC DO/DONT/WILL/WONT
        Sub,        // inside IAC SB ...
        SubCommand, // after IAC inside a subnegotiation
    };
    Mode m_mode = Mode::Data;
    unsigned char m_verb = 0;
};
