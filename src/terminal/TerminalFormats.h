#pragma once

#include "comm/DmpCodec.h"
#include "comm/SRecordCodec.h"

#include <QByteArray>

// The lines a terminal shows and logs for what it sends and receives. All are Latin-1 bytes, as they go
// into the display and the log files unchanged.

// The station in letter code right-aligned in 8 characters; a station of -1 (none) gives 8 spaces.
// Longer codes are not cut.
QByteArray StationField(double station);

// The function of a packet-numbered line or of the DMP send log: "A " for ACK (6), "N " for NAK (21),
// "W " for DC3 (19), "E " for ENQ (5); with withReceivedForms, as in the received display, also "G " for
// 103 and "!ReStart! " for 114. Any other function is its character followed by a space.
QByteArray FunctionField(qint16 function, bool withReceivedForms);

// The send log line of the DMP test: CR LF, the station field, the device in decimal, the function field
// and the typed line, separated by spaces (the function field brings its own).
QByteArray FormatDmpTxLog(double station, qint16 device, qint16 function, const QByteArray& txLine);

// A received DMP message as an ASCII terminal shows it.
// Without packet numbers: function 103 (online diagnostics) starts with the station field and
// " Online Diags = " and shows its data as three-digit decimals ("001 255 ") ended by CR LF; function 114
// starts with "!ReStart! "; other data follows unchanged without a line end, so that text split over
// several messages joins up. Empty data ends the line with CR LF.
// With packet numbers: "NNN -> " (rxPacketNumber, which goes up by 1 modulo 1000), the station field,
// the port (or a blank when there is none) and the function field, then the data as above, except that
// transparent data shows only its printable characters without CR and LF and is ended by CR LF.
// Example: station 1, port 0, function 'w', data "HELLO", number 7: "007 ->        A 0 w HELLO".
QByteArray FormatDmpRxAscii(const DmpMessage& message, bool packetNumbers, int& rxPacketNumber);

// A received S-record: CR LF, letter and type, the data count in hex, the address (six hex digits for
// type 2, the low byte for type 8, four digits for every other type), then each data byte after a space
// of its own: type 1, address 1000, data A1 B2 gives "\r\nS1 02 1000  A1 B2".
QByteArray FormatSRecordLine(const SRecord& record);
