/*
 * Maps a terminal window number to one of eight fixed descriptions held in a static table, so the
 * returned reference stays valid for the whole run.
 */
#include "terminal/TerminalKind.h"

#include <array>

namespace {
constexpr std::array<TerminalKind, 8> Kinds = {{
    {0, "Primary ASCII Terminal", false, TerminalTransport::Serial, true, "Primary"},
    {1, "Secondary ASCII Terminal", true, TerminalTransport::Serial, true, "Secondary"},
    {2, "TCP ASCII Terminal", false, TerminalTransport::Tcp, true, "Tcp"},
    {3, "UDP Hex Terminal", false, TerminalTransport::Udp, false, "Udp"},
    {4, "Primary Hex Terminal", false, TerminalTransport::Serial, false, "Primary"},
    {5, "Secondary Hex Terminal", true, TerminalTransport::Serial, false, "Secondary"},
    {6, "TCP Hex Terminal", false, TerminalTransport::Tcp, false, "Tcp"},
    {7, "UDP ASCII Terminal", false, TerminalTransport::Udp, true, "Udp"},
}};
} // namespace

const TerminalKind& TerminalKindOf(int windowNumber)
{
    // The number is checked as an int before the size_t cast, so a negative number cannot turn
    // into a huge index.
    if (windowNumber < 0 || windowNumber >= static_cast<int>(Kinds.size()))
        windowNumber = 0;
    return Kinds[static_cast<size_t>(windowNumber)];
}
