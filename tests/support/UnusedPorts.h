#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

// Loopback ports that nothing uses right now: taken from the system, then given back.
inline quint16 UnusedTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline quint16 UnusedUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}
