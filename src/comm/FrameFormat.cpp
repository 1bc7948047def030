#include "comm/FrameFormat.h"

#include <algorithm>

int FrameFormat::EffectiveDataBits() const
{
    // A width of 0 (no serial settings yet) or out of range would leave no usable values: frames then
    // use 8-bit values.
    return (dataBits >= 1 && dataBits <= 8) ? dataBits : 8;
}

quint16 FrameFormat::Mask() const
{
    return static_cast<quint16>((1u << EffectiveDataBits()) - 1);
}

// The moved characters stay within the width (wrapping around), so both can still be sent and recognised.
quint16 FrameFormat::CompensatedSync() const
{
    const quint16 sync = syncChar & Mask();
    return sync == (escChar & Mask()) ? static_cast<quint16>((sync + 1) & Mask()) : sync;
}

quint16 FrameFormat::CompensatedEsc() const
{
    const quint16 esc = escChar & Mask();
    return esc == (syncChar & Mask()) ? static_cast<quint16>((esc - 1) & Mask()) : esc;
}

int FrameFormat::MaxValues() const
{
    if (!extendedLength)
        return Mask();
    const int bits = EffectiveDataBits();
    return std::min((1 << (2 * bits)) - 1, 16383);
}
