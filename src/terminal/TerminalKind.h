#pragma once

#include <QString>

// What a terminal window's number makes of it: its title, its port object, its transport and whether it
// shows data as text or as hex pairs.
enum class TerminalTransport
{
    Serial, // through the port object as its settings open it
    Tcp,
    Udp
};

struct TerminalKind
{
    int windowNumber;
    const char* title;
    bool secondaryPort; // the Secondary port object, else Primary
    TerminalTransport transport;
    bool ascii;
    const char* linkTopicSuffix; // appended to the local link topic "EngTerminal"
};

// The kind of window number 0 to 7; any other number is read as 0.
const TerminalKind& TerminalKindOf(int windowNumber);
