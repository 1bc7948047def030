/*
 * Stateless helpers for what a terminal transmits. The packet counters belong to the caller; they
 * are passed by reference and left at the next number to use.
 */
#include "terminal/TxPayload.h"

#include "core/HexConversions.h"

qint32 MapAsciiTxMode(qint32 txMode)
{
    switch (txMode) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 4:
        return 5;
    case 9:
    case 11:
        return 7;
    case 8:
    case 10:
    case 12:
        return 8;
    default:
        return txMode;
    }
}

bool IsSyncEscMode(qint32 txMode)
{
    return txMode == 0 || txMode == 2 || txMode == 4;
}

void NumberHexPackets(ByteValueArray& values, int count, int& txPacketNumber)
{
    // Only the low byte counts: a counter of 300 starts at 44.
    int number = txPacketNumber & 0xFF;
    // With count 40 the blocks start at 0, 16 and 32. Starting from 255 they get 255, 0 and 1, and
    // the counter is left at 2.
    for (qint64 position = 0; position < count; position += 16) {
        values.Set(values.LowerBound() + position, static_cast<qint16>(number));
        number = (number + 1) & 0xFF;
    }
    txPacketNumber = number;
}

QByteArray NumberAsciiLine(const QByteArray& text, int& txPacketNumber)
{
    const int number = (txPacketNumber % 1000 + 1000) % 1000;
    QByteArray line;
    line.reserve(text.size() + 4);
    line += static_cast<char>('0' + number / 100);
    line += static_cast<char>('0' + number / 10 % 10);
    line += static_cast<char>('0' + number % 10);
    line += ' ';
    line += text;
    txPacketNumber = (number + 1) % 1000;
    return line;
}

void ParseSRecordLine(const QString& line, qint32& address, std::vector<qint16>& bytes)
{
    // The readers pad on the left, so a short address and an odd last digit read as the user means them.
    address = ConvertHexWordStrToVal(line.left(4));
    bytes.clear();
    // The division rounds up for an odd tail: "1000A" has one character after the address and
    // reserves (1 + 1) / 2 = 1 byte.
    if (line.size() > 4)
        bytes.reserve(static_cast<size_t>((line.size() - 4 + 1) / 2));
    for (qsizetype i = 4; i < line.size(); i += 2)
        bytes.push_back(ConvertHexByteStrToVal(line.mid(i, 2)));
}
