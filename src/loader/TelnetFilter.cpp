/*
 * Splits a received telnet stream into data bytes and refusals to send back, using a small state
 * machine. Its mode and pending verb live in the TelnetFilter between calls. Feed copies plain
 * runs in one step, then reads command bytes one at a time: IAC leads to Command, a verb leads to
 * Option, and SB leads to Sub, which lasts until IAC SE.
 */
#include "loader/TelnetFilter.h"

namespace {

// The command codes. The four verbs run without a gap from WILL up to DONT, which the range test
// in Command mode relies on.
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

} // namespace

void TelnetFilter::Feed(const QByteArray& bytes, QByteArray& data, QByteArray& answers)
{
    const char* p = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (m_mode == Mode::Data) {
            // Runs of plain data go over in one piece.
            const void* found = memchr(p + i, kIac, static_cast<size_t>(size - i));
            const qsizetype end = found ? static_cast<const char*>(found) - p : size;
            data.append(p + i, end - i);
            i = end;
            // An IAC was found: step past it so the next byte is read as the command.
            if (i < size) {
                m_mode = Mode::Command;
                ++i;
            }
            continue;
        }
        const auto value = static_cast<unsigned char>(p[i++]);
        switch (m_mode) {
        // Never reached: Data mode is handled above the switch and continues the loop.
        case Mode::Data:
            break;
        case Mode::Command:
            // IAC IAC is the escaped data byte 255.
            if (value == kIac) {
                data.append(static_cast<char>(kIac));
                m_mode = Mode::Data;
            } else if (value >= kWill && value <= kDont) {
                m_verb = value;
                m_mode = Mode::Option;
            } else if (value == kSb) {
                m_mode = Mode::Sub;
            } else {
                m_mode = Mode::Data; // a two-byte command (NOP, GA, ...): nothing to show or answer
            }
            break;
        case Mode::Option:
            // IAC DO x is answered IAC WONT x, and IAC WILL x is answered IAC DONT x. DONT and
            // WONT only end the sequence.
            if (m_verb == kDo || m_verb == kWill) {
                const char refusal[3] = {static_cast<char>(kIac),
                                         static_cast<char>(m_verb == kDo ? kWont : kDont),
                                         static_cast<char>(value)};
                answers.append(refusal, 3);
            }
            m_mode = Mode::Data;
            break;
        case Mode::Sub:
            // Bytes of a subnegotiation are dropped until an IAC might end it.
            if (value == kIac)
                m_mode = Mode::SubCommand;
            break;
        case Mode::SubCommand:
            // IAC SE ends it; IAC IAC is a byte of the subnegotiation, dropped with the rest of it.
            m_mode = value == kSe ? Mode::Data : Mode::Sub;
            break;
        }
    }
}
