#pragma once

#include <QtGlobal>

// The value width and the special characters of Sync/Esc frames (and of their RS485 form) on one port.
// Frames carry values of dataBits bits; over a network transport, or before a serial port has set its
// data bits, they are 8-bit values.
struct FrameFormat
{
    int dataBits = 8;
    bool extendedLength = false; // two length values, high first
    quint16 syncChar = 186;
    quint16 escChar = 218;

    // 2^dataBits - 1 (dataBits is taken as 8 when it is outside 1..8 or 0).
    quint16 Mask() const;
    // The sync and escape characters masked to the width; when they collide, sync goes up one and escape
    // down one, wrapping within the width.
    quint16 CompensatedSync() const;
    quint16 CompensatedEsc() const;
    // The largest N (opcode plus data values) a frame can carry: the mask, or in extended length mode
    // 2^(2 x dataBits) - 1 capped at 16383.
    int MaxValues() const;
    int EffectiveDataBits() const;
};
