/*
 * Builds the Latin-1 lines a terminal shows and logs for DMP traffic and S-records. StationField
 * and FunctionField make the fixed-width pieces that FormatDmpTxLog and the packet-numbered branch
 * of FormatDmpRxAscii join together. FormatDmpRxAscii advances the caller's receive packet number
 * only when packet numbers are on.
 */
#include "terminal/TerminalFormats.h"

#include "core/HexConversions.h"
#include "core/TextHelpers.h"

#include <algorithm>

namespace {

constexpr qint16 OnlineDiagsFunction = 103;
constexpr qint16 RestartFunction = 114;

// value (0 to 999) as three decimal digits.
void AppendThreeDigits(QByteArray& out, int value)
{
    // Hundreds, tens and units come from integer division: 7 gives "007" and 255 gives "255".
    out += static_cast<char>('0' + value / 100);
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Each byte as a three-digit decimal and a space, then the line end.
void AppendDecimalBytes(QByteArray& out, const QByteArray& data)
{
    out.reserve(out.size() + data.size() * 4 + 2);
    for (const char byte : data) {
        // The byte goes through uchar so that a value above 127 prints as 128 to 255 rather than
        // as a negative char value.
        AppendThreeDigits(out, static_cast<uchar>(byte));
        out += ' ';
    }
    out += "\r\n";
}

} // namespace

QByteArray StationField(double station)
{
    return ConvertValToLetterStr(station).toLatin1().rightJustified(8, ' ');
}

QByteArray FunctionField(qint16 function, bool withReceivedForms)
{
    switch (function) {
    case 6:
        return "A ";
    case 21:
        return "N ";
    case 19:
        return "W ";
    case 5:
        return "E ";
    default:
        break;
    }
    if (withReceivedForms && function == OnlineDiagsFunction)
        return "G ";
    if (withReceivedForms && function == RestartFunction)
        return "!ReStart! ";
    // Any other code is its low byte as a character: 115 gives "s ". Without withReceivedForms,
    // 103 gives "g " and 114 gives "r ".
    return QByteArray(1, static_cast<char>(function & 0xFF)) + ' ';
}

QByteArray FormatDmpTxLog(double station, qint16 device, qint16 function, const QByteArray& txLine)
{
    // The leading CR LF starts each send on a new log line.
    return "\r\n" + StationField(station) + ' ' + QByteArray::number(device) + ' ' +
           FunctionField(function, false) + txLine;
}

QByteArray FormatDmpRxAscii(const DmpMessage& message, bool packetNumbers, int& rxPacketNumber)
{
    QByteArray out;
    const QByteArray& data = message.data;

    if (!packetNumbers) {
        if (message.function == OnlineDiagsFunction)
            out += StationField(message.station) + " Online Diags = ";
        else if (message.function == RestartFunction)
            out += "!ReStart! ";
        if (data.isEmpty())
            out += "\r\n";
        else if (message.function != OnlineDiagsFunction)
            out += data;
        else
            AppendDecimalBytes(out, data);
        return out;
    }

    // The number is normalised before use, so a negative shared counter still gives three digits:
    // -1 becomes 999, and the stored next number is then 0.
    const int number = (rxPacketNumber % 1000 + 1000) % 1000;
    rxPacketNumber = (number + 1) % 1000;
    AppendThreeDigits(out, number);
    out += " -> ";
    out += StationField(message.station);
    out += ' ';
    // A negative port means none; two spaces take the place of a one-digit port and its separator.
    if (message.port >= 0)
        out += QByteArray::number(message.port) + ' ';
    else
        out += "  ";
    out += FunctionField(message.function, true);

    if (data.isEmpty()) {
        out += "\r\n";
    } else if (message.function == OnlineDiagsFunction) {
        AppendDecimalBytes(out, data);
    } else if (!message.transparent) {
        out += data;
    } else {
        // Transparent data may hold anything; only what the display can show goes in, and the line end
        // is ours.
        out.reserve(out.size() + data.size() + 2);
        for (qsizetype i = 0; i < data.size(); ++i) {
            const char c = data.at(i);
            // fromRawData wraps the one byte without copying it. CR and LF are dropped because the
            // line end is added after the loop.
            if (c != '\r' && c != '\n' && IsPrintableChar(QByteArray::fromRawData(data.constData() + i, 1)))
                out += c;
        }
        out += "\r\n";
    }
    return out;
}

QByteArray FormatSRecordLine(const SRecord& record)
{
    QByteArray out = "\r\n";
    out += record.letter;
    out += QByteArray::number(record.type);
    out += ' ';
    out += ConvertByteToHexStr(record.dataCount).toLatin1();
    out += ' ';
    if (record.type == 2)
        out += ConvertAddr24ToHexStr(record.address).toLatin1();
    else if (record.type == 8)
        out += ConvertByteToHexStr(static_cast<qint16>(record.address & 0xFF)).toLatin1();
    else
        out += ConvertWordToHexStr(record.address).toLatin1();
    out += ' ';
    // A negative count shows no bytes and a count above SRecord::MaxData shows MaxData bytes, so
    // the index stays below MaxData.
    const int count = std::clamp<int>(record.dataCount, 0, SRecord::MaxData);
    out.reserve(out.size() + count * 3);
    for (int i = 0; i < count; ++i) {
        // Each byte brings its own space, so the first byte stands two spaces after the address,
        // as in "1000  A1".
        out += ' ';
        out += ConvertByteToHexStr(record.data[static_cast<size_t>(i)]).toLatin1();
    }
    return out;
}
