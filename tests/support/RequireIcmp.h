#pragma once

#include "platform/IcmpSocket.h"

#include <QString>
#include <QTest>

// Whether this machine lets the tests open an ICMP socket (raw as root, or the unprivileged echo socket).
inline bool IcmpAvailable(QString& why)
{
    IcmpSocket probe;
    if (probe.Bind())
        return true;
    why = QStringLiteral("No ICMP socket here: ") + probe.LastErrorDescription();
    return false;
}

// Skips the running test where no ICMP socket can be opened.
#define REQUIRE_ICMP()                                                                                       \
    do {                                                                                                     \
        QString why;                                                                                         \
        if (!IcmpAvailable(why))                                                                             \
            QSKIP(qPrintable(why));                                                                          \
    } while (false)
