#pragma once

#include <QString>

// Throughput arithmetic of a serial line.

// Characters per second: baud / (1 start bit + data bits + stop bits + 1 if parity is not "n").
// 9600,n,8,1 gives 960. Zero when the frame has no bits or the baud rate is not positive.
double BytesPerSecond(double baudRate, int dataBits, int stopBits, const QString& parityStr);

// Ten seconds of traffic at 92 %: 0.92 x 10 x bytesPerSecond, rounded, but not more than the output buffer.
qint32 MaxBytesInTenSeconds(double bytesPerSecond, int outputBufferSize);

// The same figure cut down to a step (5 below 100, 25 to 999, 50 to 2499, 250 from 2500); above the
// output buffer it becomes the buffer size cut to a multiple of 250 (the buffer size itself when that is 0).
// With 960 bytes per second and a 16384-byte buffer: 8750.
qint32 MaxBytes2TxStep(double bytesPerSecond, int outputBufferSize);
