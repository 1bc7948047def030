#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Where a radio's command line is reached: a host (IPv4, IPv6 or a name) and a TCP port. The server field
// and the address list take "host" (the telnet port 23), "host:port" (a radio behind port forwarding, or
// a simulated radio without root) and "[v6-address]:port".
struct RadioAddress
{
    static constexpr quint16 TelnetPort = 23;

    QString host;
    quint16 port = TelnetPort;

    // "host" for port 23, else "host:port" (IPv6 hosts in brackets).
    QString ToString() const;
};

// Reads one address as typed. Blanks around it are ignored. Nothing, with error set to a sentence a
// technician understands, for an empty text, a port that is not 1-65535, or a host with blanks or
// control characters in it.
std::optional<RadioAddress> ParseRadioAddress(const QString& text, QString* error = nullptr);
