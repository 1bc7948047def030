#pragma once

#include "core/ByteValueArray.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What a terminal puts on the wire when the user sends a line: the transmit mode it uses, the packet
// numbers it adds and the test S-record it builds from a typed line.

// ASCII terminals map the port's transmit mode: 0->1, 2->3, 4->5, 9 and 11 -> 7, 8, 10 and 12 -> 8;
// others unchanged.
qint32 MapAsciiTxMode(qint32 txMode);

// The Sync/Esc transmit modes 0, 2 and 4.
bool IsSyncEscMode(qint32 txMode);

// Hex mode with packet numbers: the first value of every block of 16 (positions 0, 16, 32, ... below
// count, counted from values.LowerBound()) becomes txPacketNumber, which then goes up by 1 modulo 256.
// A number outside 0-255 is taken as its low byte. Positions outside the array are skipped but still
// numbered, as the blocks are counted on count.
void NumberHexPackets(ByteValueArray& values, int count, int& txPacketNumber);

// ASCII mode with packet numbers: txPacketNumber as three digits and a space ("007 ") in front of text;
// the number goes up by 1 modulo 1000. A number outside 0-999 is taken modulo 1000 first.
QByteArray NumberAsciiLine(const QByteArray& text, int& txPacketNumber);

// The S-record test line: the first four characters are the load address; from the fifth on, each pair
// of characters is one data byte, without separators ("1000A1B2" is address 1000 with A1 B2). An odd
// last character is one digit ("1000A" gives 0A). A line shorter than four characters is an address
// with no bytes ("12" is 0012). Characters that are not hex digits count as 0.
void ParseSRecordLine(const QString& line, qint32& address, std::vector<qint16>& bytes);
