#pragma once

#include <QString>

class classComm;

// What the port object asks of the socket dialog: shown modally while a socket is set up, it performs the
// setup step (or, for an outgoing TCP connection, starts it and waits for it) and then closes. The outcome is
// read from the port object afterwards.
struct SocketDialogRequest
{
    static constexpr int Tcp = 0;
    static constexpr int Icmp = 1;
    static constexpr int Udp = 17;

    int protocol = Tcp;
    bool blocking = false;         // the caller's wish; the dialog does not use it
    bool makingConnection = false; // only ConnectTcp sets it: connect and wait
    qint16 portNumber = 0;         // 1: the Secondary port object, any other: Primary
    QString message;               // "Connecting to Host (Remote)" CR LF "Address: " host CR LF "Port: " port
};

class SocketDialog
{
public:
    virtual ~SocketDialog() = default;
    // Runs the request on port (the port object that asked) and returns when the dialog has closed.
    virtual void Run(classComm& port, const SocketDialogRequest& request) = 0;
};
