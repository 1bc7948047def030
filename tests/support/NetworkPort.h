#pragma once

#include "comm/PortSettings.h"
#include "comm/classComm.h"
#include "platform/QtDatagramSocket.h"
#include "platform/QtStreamSocket.h"
#include "support/RecordingPrompter.h"

// A port object on real loopback sockets with the given settings; the sockets are declared first so that
// they outlive it.
struct NetworkPort
{
    RecordingPrompter prompter;
    QtStreamSocket tcp;
    QtDatagramSocket udp;
    classComm port{prompter};

    explicit NetworkPort(const PortSettings& settings)
    {
        port.InitTcpCtrl(&tcp);
        port.InitUdpCtrl(&udp);
        port.ApplyConfiguredSettings(settings);
    }
};
