/*
 * Converts a serial line's settings into characters per second, and that rate into byte limits for
 * ten seconds of sending at 92 %, kept within the output buffer.
 */
#include "comm/SerialFormulas.h"

#include <algorithm>
#include <cmath>

double BytesPerSecond(double baudRate, int dataBits, int stopBits, const QString& parityStr)
{
    // Any parity string not starting with n or N, an empty one included, adds one parity bit.
    const int parityBits = parityStr.startsWith(u'n', Qt::CaseInsensitive) ? 0 : 1;
    const int bits = 1 + dataBits + stopBits + parityBits;
    if (bits <= 0 || !(baudRate > 0))
        return 0.0;
    return baudRate / bits;
}

namespace {
qint64 TenSecondsAt92Percent(double bytesPerSecond)
{
    // At 960 bytes per second this gives 8832. Zero, negative or NaN results give 0, and large
    // ones are clamped to the 32-bit maximum.
    const double value = std::nearbyint(0.92 * 10.0 * bytesPerSecond);
    if (!(value > 0))
        return 0;
    return value > 2147483647.0 ? 2147483647 : static_cast<qint64>(value);
}
} // namespace

qint32 MaxBytesInTenSeconds(double bytesPerSecond, int outputBufferSize)
{
    return static_cast<qint32>(std::min<qint64>(TenSecondsAt92Percent(bytesPerSecond), outputBufferSize));
}

qint32 MaxBytes2TxStep(double bytesPerSecond, int outputBufferSize)
{
    qint64 bytes = TenSecondsAt92Percent(bytesPerSecond);
    const qint64 step = bytes < 100 ? 5 : bytes < 1000 ? 25 : bytes < 2500 ? 50 : 250;
    // 8832 is at least 2500, so the step is 250 and the figure becomes 8750.
    bytes -= bytes % step;
    if (bytes > outputBufferSize) {
        // With a 1000-byte buffer, 8750 becomes 1000. With a 200-byte buffer the cut is 0, so the
        // figure is 200.
        const qint64 cut = outputBufferSize - outputBufferSize % 250;
        bytes = cut > 0 ? cut : outputBufferSize;
    }
    return static_cast<qint32>(bytes);
}
