/*
 * Runs one simulated radio: a TCP server on the configured address and port, plus one RadioState
 * made from the config. Every session of this radio reads and changes that state.
 */
#include "RadioListener.h"

#include <QTcpSocket>

RadioListener::RadioListener(const RadioConfig& config, QObject* parent) : QObject(parent), m_radio(config)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RadioListener::OnNewConnection);
}

bool RadioListener::Listen(QString& error)
{
    if (m_server.listen(m_radio.config.address, m_radio.config.port)) {
        return true;
    }
    error = QStringLiteral("cannot listen on %1:%2: %3")
                .arg(m_radio.config.address.toString())
                .arg(m_radio.config.port)
                .arg(m_server.errorString());
    return false;
}

void RadioListener::OnNewConnection()
{
    // Drains every pending connection; each new session is parented to this listener.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        new RadioSession(socket, m_radio, this);
    }
}
