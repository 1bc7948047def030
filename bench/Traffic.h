#pragma once

#include <QByteArray>

// Realistic received traffic for each decoder: valid items of varied sizes (with escapes where the format
// has them) and noise between them, and the chunk size a transport would hand over, chosen so that a chunk
// holds well under the 32 items a decoder takes from one chunk.
struct Traffic
{
    QByteArray bytes;
    int chunkSize = 2048;
    qint64 items = 0; // valid items written
};

Traffic SyncEscTraffic(qsizetype size, bool rs485);
Traffic DmpTraffic(qsizetype size);
Traffic CrLfTraffic(qsizetype size);
Traffic SRecordTraffic(qsizetype size);
