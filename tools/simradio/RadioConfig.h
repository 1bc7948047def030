#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// One neighbour in a radio's neighbour list. The next hop is the RF MAC (8 hex digits) of the radio that
// traffic to this neighbour goes through.
struct RadioNeighbor
{
    QByteArray rfIp;
    QByteArray ethIp;
    QByteArray nextHop;
};

enum class LabelLayout
{
    Short, // "IP Address.......: " everywhere
    Long,  // "IP Address..........: " everywhere
    Mixed, // short IP label, long MAC label
};

// What one simulated radio is and how it behaves, from the command line or one line of a --config file.
struct RadioConfig
{
    QHostAddress address;
    quint16 port = 0;

    // How it talks.
    bool caps = false;
    bool chunks = false;
    int delayMs = 0;
    bool silent = false;
    bool closeInLogin = false;
    bool telnetOptions = false;

    // What it is.
    QByteArray user = "Admin";
    QByteArray password; // the login password; the factory default when not given
    bool router = false;
    bool rf = true;
    LabelLayout labels = LabelLayout::Short;
    QByteArray stationName;
    QByteArray catalogNumber = "ORX-900";
    QByteArray ethIp;
    QByteArray ethMac;
    QByteArray rfIp;
    QList<RadioNeighbor> neighbors;
    QString filesDir; // where checkpoints are written and packages checked (the FTP root in tests)
};

// The factory default of the radio's login and security passwords.
inline constexpr char kFactoryPassword[] = "TZSBDFTBHIPQK";

// The RF MAC is the RF address written as 8 hex digits, so a next hop can be named from an address.
QByteArray RfMacOf(const QByteArray& rfIp);

// Reads the radios from the program's arguments (and any --config files they name). On a mistake returns
// no radio and sets error.
QList<RadioConfig> ParseRadioConfigs(const QStringList& arguments, QString& error);
