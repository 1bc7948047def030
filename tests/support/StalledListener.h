#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback port whose connection attempts neither succeed nor fail for minutes: its listen queue holds one
// connection, already taken by a filler that is never accepted, so the system drops the next one's
// handshake and the client keeps retrying.
struct StalledListener
{
    QTcpServer server;
    QTcpSocket filler;

    // False when the port could not be set up that way.
    bool Start()
    {
        server.setListenBacklogSize(0);
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        server.pauseAccepting();
        filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
        return filler.waitForConnected(5000);
    }
    quint16 Port() const { return server.serverPort(); }
};
