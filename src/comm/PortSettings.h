#pragma once

#include <QString>

// Where a network transport of a logical port talks to: the remote host and port, and the local port.
struct NetworkEndpoint
{
    QString remoteHost = QStringLiteral("127.0.0.1");
    qint32 remotePort = 23;
    qint32 localPort = 23;

    bool operator==(const NetworkEndpoint&) const = default;
};

// The configured settings of one logical port: what its section of the settings file holds and what the
// Port Settings dialog edits. A port object keeps one of these as its saved settings; the transports keep
// working copies that temporary overrides change and restores put back.
struct PortSettings
{
    // Serial line.
    qint16 commPortNumber = 0;
    qint32 baudRate = 0;
    qint16 dataBits = 0;
    qint16 stopBits = 0;
    QString parityStr; // one lower-case letter
    bool dtrEnabled = false;
    qint32 txModeValue = 0;

    // Framing, carrier and handshake waits, shared by both ports through the dialog.
    bool ignoreDcd = false;
    double dcdTimeout = 0;
    qint16 syncChar = 0;
    qint16 escChar = 0;
    double ctsTimeout = 0;
    qint16 ipResponseInterval = 0; // milliseconds, at least MinIpResponseIntervalMs once read
    qint32 dmpBaudRate = 0;

    // Network transports, as saved.
    NetworkEndpoint tcp;
    NetworkEndpoint udp;
    bool useTcpIpPort = false;
    bool useOipPort = false;
    bool useUdpIpPort = false;

    static constexpr qint16 MinIpResponseIntervalMs = 1000;

    // What a port object bound to a serial line starts from.
    static PortSettings SerialDefaults(qint16 portNumber);

    // Reads and writes the port's section, every key in one fixed order. Outside full-feature mode the
    // network keys (all but "Use TCP/IP Port") are neither read nor written, so a file keeps what it had.
    // Reading leaves a field whose key is absent or unreadable as it was.
    void Restore(const QString& fileName, const QString& sectionName, bool fullFeatureMode);
    void Save(const QString& fileName, const QString& sectionName, bool fullFeatureMode) const;

    // The parity as the settings keep it: its first letter, lower case ("None" becomes "n").
    static QString NormalParity(const QString& parity) { return parity.left(1).toLower(); }
    static qint16 NormalIpResponseInterval(qint16 ms)
    {
        return ms < MinIpResponseIntervalMs ? MinIpResponseIntervalMs : ms;
    }

    bool operator==(const PortSettings&) const = default;
};
