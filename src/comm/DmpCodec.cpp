/*
 * Decodes and encodes DMP messages. DmpDecoder is a byte-driven state machine: Feed walks a chunk
 * state by state, keeping a running exclusive-or in m_lrc and the data in m_work. It returns as
 * soon as one message or control character completes, so the caller feeds the rest of the chunk
 * again. Complete and CompleteControl advance the 32-slot ring through NextSlot. Complete swaps
 * m_work with the slot's buffer, and PrepareWork clears that buffer at the next SOH. MessDmp
 * builds the sending side, adding the DLEs of transparent mode and the check byte.
 */
#include "comm/DmpCodec.h"

#include "core/HexConversions.h"

#include <algorithm>
#include <cstring>

namespace {

// The ASCII control codes the framing uses.
constexpr quint8 NUL = 0;
constexpr quint8 SOH = 1;
constexpr quint8 STX = 2;
constexpr quint8 EOT = 4;
constexpr quint8 ENQ = 5;
constexpr quint8 ACK = 6;
constexpr quint8 CR = 13;
constexpr quint8 DLE = 16;
constexpr quint8 DC3 = 19;
constexpr quint8 NAK = 21;

using Table = std::array<bool, 256>;

// Outside a message only SOH and the four control characters mean anything; the rest is skipped in bulk.
constexpr Table IdleStops = [] {
    Table t{};
    t[SOH] = t[ACK] = t[NAK] = t[DC3] = t[ENQ] = true;
    return t;
}();

// Characters that end a run of plain data: DLE always, EOT only outside transparent mode.
constexpr Table PlainDataStops = [] {
    Table t{};
    t[DLE] = t[EOT] = true;
    return t;
}();
constexpr Table TransparentDataStops = [] {
    Table t{};
    t[DLE] = true;
    return t;
}();

// Characters that a transparent message sends behind a DLE.
constexpr Table Escaped = [] {
    Table t{};
    t[NUL] = t[SOH] = t[STX] = t[ENQ] = t[ACK] = t[DLE] = t[DC3] = t[NAK] = true;
    return t;
}();

// Function letters are lowercase only, so they never clash with the uppercase station letters.
bool IsFunctionLetter(quint8 c)
{
    return c >= 'a' && c <= 'z';
}

} // namespace

DmpDecoder::DmpDecoder()
{
    // Every buffer is sized for the longest data once, so that swapping buffers never allocates.
    for (DmpMessage& slot : m_ring)
        slot.data.reserve(MaxData);
    m_work.reserve(MaxData);
}

void DmpDecoder::SetSimulation(bool on, qint16 function)
{
    // Switching simulation on drops a partly decoded message, while switching it off leaves the
    // decoder's state as it was.
    if (on && !m_simulation)
        Reset();
    m_simulation = on;
    m_simulatedFunction = function;
}

void DmpDecoder::Reset()
{
    m_state = Idle;
    m_work.resize(0);
}

DmpMessage& DmpDecoder::NextSlot()
{
    // RingSize is a power of two, so the mask wraps the index: starting from 31, the first message
    // lands in slot 0.
    m_lastIndex = (m_lastIndex + 1) & (RingSize - 1);
    return m_ring[static_cast<size_t>(m_lastIndex)];
}

void DmpDecoder::PrepareWork()
{
    // resize(0) keeps the capacity (clear() would free it); a buffer still shared with a reader's copy
    // gets a fresh reservation here, once, instead of growing byte by byte.
    m_work.resize(0);
    if (m_work.capacity() < MaxData || !m_work.isDetached())
        m_work.reserve(MaxData);
}

void DmpDecoder::StartMessage()
{
    m_state = Station;
    // The check starts from SOH because that byte counts in the exclusive-or but was consumed
    // while idle.
    m_lrc = SOH;
    m_stationLetters = 0;
    m_station = 0;
    m_port = -1;
    m_function = -1;
    m_transparent = false;
    PrepareWork();
}

void DmpDecoder::Complete()
{
    DmpMessage& slot = NextSlot();
    slot.station = m_station;
    slot.port = m_port;
    slot.function = m_function;
    slot.transparent = m_transparent;
    // After the swap m_work holds the slot's old data until PrepareWork clears it at the next SOH.
    slot.data.swap(m_work);
    m_state = Idle;
}

void DmpDecoder::CompleteControl(quint8 control)
{
    DmpMessage& slot = NextSlot();
    slot.station = -1;
    slot.port = -1;
    slot.function = control;
    slot.transparent = false;
    // Control messages carry no data; resize(0) keeps the slot's reserved buffer.
    slot.data.resize(0);
}

qsizetype DmpDecoder::Feed(const char* data, qsizetype size, bool& completed)
{
    completed = false;
    if (size <= 0)
        return 0;

    // Simulated chunks bypass the state machine and are never checked.
    if (m_simulation) {
        DmpMessage& slot = NextSlot();
        slot.station = 1.0;
        slot.port = 1;
        slot.function = m_simulatedFunction;
        slot.transparent = false;
        slot.data.resize(size);
        std::memcpy(slot.data.data(), data, static_cast<size_t>(size));
        completed = true;
        return size;
    }

    const auto* const begin = reinterpret_cast<const quint8*>(data);
    const auto* const end = begin + size;
    const quint8* p = begin;

    while (p < end) {
        switch (m_state) {
        case Idle: {
            while (p < end && !IdleStops[*p])
                ++p;
            if (p == end)
                break;
            // Any stop other than SOH is one of the four control characters and forms a message of
            // its own at once.
            const quint8 c = *p++;
            if (c == SOH) {
                StartMessage();
                break;
            }
            CompleteControl(c);
            completed = true;
            // Returning after each message lets the caller read the slot before a later message in
            // the same chunk can reuse it.
            return p - begin;
        }
        case Station: {
            const quint8 c = *p++;
            m_lrc ^= c;
            if (c >= 'A' && c <= 'P') {
                // Eight letters fill the 32-bit station exactly, and a ninth abandons the message.
                // For example, "AB" gives (1 << 4) | 2 = 18.
                if (++m_stationLetters > MaxStationLetters) {
                    Abandon();
                    break;
                }
                // Only the low four bits count: "A"-"O" are 1-15, "P" is 0.
                m_station = (m_station << 4) | (c & 15u);
            } else if (IsFunctionLetter(c)) {
                // A function letter straight after the station means no port, so m_port stays -1.
                m_function = c;
                m_state = AfterFunction;
            } else if (c == '.') {
                m_state = PortDigit;
            } else {
                Abandon();
            }
            break;
        }
        case PortDigit: {
            const quint8 c = *p++;
            m_lrc ^= c;
            if (c >= '0' && c <= '9') {
                m_port = static_cast<qint16>(c - '0');
                m_state = FunctionAfterPort;
            } else {
                Abandon();
            }
            break;
        }
        case FunctionAfterPort: {
            const quint8 c = *p++;
            m_lrc ^= c;
            if (IsFunctionLetter(c)) {
                m_function = c;
                m_state = AfterFunction;
            } else {
                Abandon();
            }
            break;
        }
        case AfterFunction: {
            const quint8 c = *p++;
            // A DLE after the function switches on transparent mode and is left out of the check.
            if (c == DLE) {
                m_transparent = true;
                break;
            }
            m_lrc ^= c;
            // STX starts the data, while EOT straight after the function gives a message with no
            // data.
            if (c == STX)
                m_state = Data;
            else if (c == EOT)
                m_state = Check;
            else
                Abandon();
            break;
        }
        case Data: {
            // The bulk of a message: take the run up to the next DLE or EOT in one go.
            const Table& stops = m_transparent ? TransparentDataStops : PlainDataStops;
            // room caps the run at MaxData. With 1024 bytes already held, room is 0: a following
            // EOT still ends the message, but any other byte that is not a stop abandons it.
            const qsizetype room = MaxData - m_work.size();
            const quint8* const runEnd = p + std::min<qsizetype>(end - p, room);
            const quint8* const run = p;
            // The run's exclusive-or is built in a local and stored back once after the run.
            quint8 lrc = m_lrc;
            while (p < runEnd && !stops[*p])
                lrc ^= *p++;
            m_lrc = lrc;
            m_work.append(reinterpret_cast<const char*>(run), p - run);
            if (p == end)
                break;
            const quint8 c = *p++;
            if (!stops[c]) {
                Abandon(); // one character more than MaxData
            } else if (c == DLE) {
                if (m_transparent)
                    m_state = AfterDle;
                else
                    Abandon();
            } else { // EOT outside transparent mode
                m_lrc ^= c;
                m_state = Check;
            }
            break;
        }
        case AfterDle: {
            const quint8 c = *p++;
            // A doubled DLE stands for one DLE in the data and, like every DLE, stays out of the
            // check.
            if (c != DLE)
                m_lrc ^= c;
            // DLE EOT ends transparent data; any other escaped byte is stored as data, within
            // MaxData.
            if (c == EOT) {
                m_state = Check;
            } else if (m_work.size() >= MaxData) {
                Abandon();
            } else {
                m_work.append(static_cast<char>(c));
                m_state = Data;
            }
            break;
        }
        case Check: {
            // The check always counts, even when it happens to be DLE: otherwise a message whose
            // exclusive-or comes to 16 could never be received.
            const quint8 c = *p++;
            // The check byte equals the exclusive-or of everything before it, so combining the two
            // gives 0 for an intact message.
            if ((m_lrc ^ c) == 0) {
                Complete();
                completed = true;
                return p - begin;
            }
            // A wrong check drops the message without any signal and goes back to idle.
            Abandon();
            break;
        }
        }
    }
    return p - begin;
}

QByteArray MessDmp(const QByteArray& srcStr, double srcID, qint16 srcFunc, qint16 srcPort, bool oip)
{
    if (oip)
        return srcStr + "\r\n";

    // Data holding EOT is sent transparent, so that its EOT does not end the message early.
    const bool transparent = srcStr.contains(static_cast<char>(EOT));
    const bool withPort = srcPort >= 0;

    QByteArray out;
    // Leaves room for the framing plus, in transparent mode, at most one DLE per data byte.
    out.reserve(16 + srcStr.size() * (transparent ? 2 : 1));
    out += static_cast<char>(SOH);
    out += ConvertValToLetterStr(srcID).toLatin1();
    if (withPort) {
        out += '.';
        // Only the last digit is sent: port 12 is written as "2".
        out += static_cast<char>('0' + srcPort % 10);
    }
    out += static_cast<char>(srcFunc & 0xFF);
    if (transparent)
        out += static_cast<char>(DLE);
    if (withPort)
        out += static_cast<char>(STX);
    if (transparent) {
        for (const char ch : srcStr) {
            if (Escaped[static_cast<quint8>(ch)])
                out += static_cast<char>(DLE);
            out += ch;
        }
        out += static_cast<char>(DLE);
    } else {
        out += srcStr;
        // Plain data is ended with CR, except for function 'r'.
        if (srcFunc != 'r')
            out += static_cast<char>(CR);
    }
    out += static_cast<char>(EOT);

    // The check covers everything from SOH to EOT with every DLE left out, the same bytes the
    // decoder's running check counts.
    quint8 lrc = 0;
    for (const char ch : std::as_const(out)) {
        if (static_cast<quint8>(ch) != DLE)
            lrc ^= static_cast<quint8>(ch);
    }
    out += static_cast<char>(lrc);
    return out;
}
