#pragma once

// How a window's registration with a port object treats the port: close it first (it opens again with the
// settings now in force), and for a socket, open the connection at once when it is not open yet.
struct RegisterOptions
{
    bool closePortFirst = false;
    bool makeConnection = false;
};

// What deregistering does when the window was the last one registered for a socket's events.
enum class OnLastDeregister
{
    Disconnect,
    StayConnected
};
