#pragma once

#include "RadioConfig.h"
#include "RadioSession.h"

#include <QTcpServer>

// One simulated radio: a listening socket and the state its connections share.
class RadioListener : public QObject
{
    Q_OBJECT
public:
    RadioListener(const RadioConfig& config, QObject* parent = nullptr);

    bool Listen(QString& error);

private:
    void OnNewConnection();

    RadioState m_radio;
    QTcpServer m_server;
};
