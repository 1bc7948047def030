#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A loopback TCP port that nothing uses right now: taken from the system, then given back.
inline quint16 UnusedTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
