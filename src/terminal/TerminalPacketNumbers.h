#pragma once

// The packet numbers that all terminal windows share: received DMP messages and sent lines are numbered
// across windows, and any terminal that opens starts both again at 0.
namespace TerminalPacketNumbers {
inline int rx = 0;
inline int tx = 0;
} // namespace TerminalPacketNumbers
