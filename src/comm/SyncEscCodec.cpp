#include "comm/SyncEscCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

// OTF_NO_SIMD builds the portable data run on any machine, to test it.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(OTF_NO_SIMD)
#include <emmintrin.h>
#endif

namespace {

constexpr int AddressValues = 4; // destination and source, two values each
constexpr qint32 ThisStation = 65534;
constexpr int Rs485LengthOffset = 4; // the address values counted in an RS485 length
constexpr int RunBlock = 16;         // bytes checked at once in the data run

} // namespace

SyncEscDecoder::SyncEscDecoder(Form form) : m_form(form)
{
    SetFormat(FrameFormat{});
}

void SyncEscDecoder::SetFormat(const FrameFormat& format)
{
    // A frame under way goes on with the new width, as the port's settings apply from the next byte.
    m_format = format;
    m_sync = format.CompensatedSync();
    m_esc = format.CompensatedEsc();
    m_mask = format.Mask();
    m_dataBits = format.EffectiveDataBits();
    // Compensation cannot push both out of the byte range at once, so one always stands in for the other.
    m_runSync = static_cast<unsigned char>(m_sync <= 0xFF ? m_sync : m_esc);
    m_runEsc = static_cast<unsigned char>(m_esc <= 0xFF ? m_esc : m_sync);
}

qint64 SyncEscDecoder::TakeDribble()
{
    const qint64 dribble = m_dribble;
    m_dribble = 0;
    return dribble;
}

void SyncEscDecoder::Reset()
{
    m_state = State::Hunt;
    m_escapePending = false;
}

void SyncEscDecoder::StartFrame()
{
    m_state = State::Length;
    m_escapePending = false;
    m_sum = 0;
    m_count = 0;
    m_lengthValuesLeft = m_format.extendedLength ? 2 : 1;
}

qsizetype SyncEscDecoder::Feed(const char* data, qsizetype size, bool& completed)
{
    completed = false;
    if (size <= 0)
        return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = begin + size;
    const unsigned char* p = begin;
    while (p < end) {
        if (m_state == State::Hunt) {
            p = Hunt(p, end);
            continue;
        }
        if (m_state == State::Data && !m_escapePending && m_count > 1) {
            p = DataRun(p, end);
            if (p == end)
                break;
        }
        if (Step(*p++)) {
            completed = true;
            break;
        }
    }
    return p - begin;
}

const unsigned char* SyncEscDecoder::Hunt(const unsigned char* p, const unsigned char* end)
{
    const void* hit = m_sync <= 0xFF ? std::memchr(p, m_sync, static_cast<size_t>(end - p)) : nullptr;
    if (!hit) {
        m_dribble += end - p;
        return end;
    }
    const auto* sync = static_cast<const unsigned char*>(hit);
    m_dribble += sync - p;
    StartFrame();
    return sync + 1;
}

namespace {

// A run of data values: bytes are stored masked and summed until a sync or escape byte or the limit.
struct Run
{
    const unsigned char* bytes;
    qint64 limit;    // values before the checksum that are here
    qint64 readable; // bytes that may be read, at least limit
    unsigned char sync;
    unsigned char esc;
    quint32 mask;
    qint16* store; // the slot's values; index firstIndex is bytes[0]
    qint64 firstIndex;
};

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(OTF_NO_SIMD)
// Sixteen bytes at a time: one compare finds where the run stops, whole blocks are stored at once, and
// the sum comes from a sum of absolute differences against zero. Stops short of the limit only where fewer
// than sixteen bytes are left to read.
qint64 VectorRun(const Run& run, quint32& sum)
{
    alignas(16) static constexpr unsigned char prefix[2 * RunBlock] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i syncs = _mm_set1_epi8(static_cast<char>(run.sync));
    const __m128i escs = _mm_set1_epi8(static_cast<char>(run.esc));
    const __m128i masks = _mm_set1_epi16(static_cast<short>(run.mask));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    qint64 n = 0;
    while (n < run.limit && n + RunBlock <= run.readable) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.bytes + n));
        unsigned stop = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, syncs), _mm_cmpeq_epi8(bytes, escs))));
        if (run.limit - n < RunBlock)
            stop |= ~0u << (run.limit - n);
        const int taken = stop ? std::countr_zero(stop) : RunBlock;

        const qint64 index = run.firstIndex + n;
        if (index + RunBlock <= SyncEscMessage::MaxStoredValues) {
            // Lanes past the stop land beyond this message's values so far; later values overwrite them.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run.store + index),
                             _mm_and_si128(_mm_unpacklo_epi8(bytes, zero), masks));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run.store + index + 8),
                             _mm_and_si128(_mm_unpackhi_epi8(bytes, zero), masks));
        } else {
            for (qint64 i = index; i < std::min<qint64>(index + taken, SyncEscMessage::MaxStoredValues); ++i)
                run.store[i] = static_cast<qint16>(run.bytes[n + i - index] & run.mask);
        }
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + RunBlock - taken));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(bytes, keep), zero));
        n += taken;
        if (taken < RunBlock)
            break;
    }
    sum += static_cast<quint32>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    return n;
}
#else
// Blocks free of sync and escape bytes are checked, stored and summed in loops that the compiler can
// vectorise; the block holding the stop is left to the byte loop.
qint64 VectorRun(const Run& run, quint32& sum)
{
    qint64 n = 0;
    while (n + RunBlock <= run.limit) {
        const unsigned char* block = run.bytes + n;
        unsigned special = 0;
        for (int i = 0; i < RunBlock; ++i)
            special |=
                static_cast<unsigned>(block[i] == run.sync) | static_cast<unsigned>(block[i] == run.esc);
        if (special)
            break;
        const qint64 index = run.firstIndex + n;
        if (index + RunBlock <= SyncEscMessage::MaxStoredValues) {
            for (int i = 0; i < RunBlock; ++i)
                run.store[index + i] = static_cast<qint16>(block[i] & run.mask);
        } else {
            for (qint64 i = index; i < SyncEscMessage::MaxStoredValues; ++i)
                run.store[i] = static_cast<qint16>(block[i - index] & run.mask);
        }
        for (int i = 0; i < RunBlock; ++i)
            sum += block[i];
        n += RunBlock;
    }
    return n;
}
#endif

} // namespace

// Data values up to (not including) the checksum, stopping at the first S or E: these need no escape
// handling, so they are stored and summed without going through Step. An escaped S or E inside the data
// (E followed by S or E, both in this chunk) is taken here too, and the run goes on after it.
const unsigned char* SyncEscDecoder::DataRun(const unsigned char* p, const unsigned char* end)
{
    qint16* const store = Building().data.MutableData();
    // Only the sum modulo 2^dataBits matters, so the unmasked bytes can be added and masked once.
    quint32 sum = m_sum;
    for (;;) {
        const Run run{
            p,          std::min<qint64>(end - p, m_count - 1), end - p, m_runSync, m_runEsc, m_mask, store,
            m_dataIndex};
        qint64 n = VectorRun(run, sum);
        for (; n < run.limit; ++n) {
            const unsigned char c = p[n];
            if (c == run.sync || c == run.esc)
                break;
            if (run.firstIndex + n < SyncEscMessage::MaxStoredValues)
                store[run.firstIndex + n] = static_cast<qint16>(c & run.mask);
            sum += c;
        }
        m_count -= n;
        m_dataIndex += n;
        p += n;
        const bool escapedValue = n < run.limit && m_esc <= 0xFF && *p == m_esc && p + 1 < end &&
                                  (p[1] == m_sync || p[1] == m_esc) && m_count >= 2;
        if (!escapedValue)
            break;
        if (m_dataIndex < SyncEscMessage::MaxStoredValues)
            store[m_dataIndex] = static_cast<qint16>(p[1] & m_mask);
        sum += p[1];
        ++m_dataIndex;
        --m_count;
        p += 2;
    }
    m_sum = sum & m_mask;
    return p;
}

// One byte inside a frame; returns true when it completed a message.
bool SyncEscDecoder::Step(unsigned char c)
{
    if (!m_escapePending) {
        if (c == m_esc) {
            m_escapePending = true;
            return false;
        }
        if (c == m_sync) {
            // An unescaped sync starts a new frame here; the broken one counts as one dribble byte.
            ++m_dribble;
            StartFrame();
            return false;
        }
    } else if (c != m_sync && c != m_esc) {
        ++m_dribble;
        m_escapePending = false;
        m_state = State::Hunt;
        return false;
    }

    m_escapePending = false;
    const quint32 value = c & m_mask;
    m_sum = (m_sum + value) & m_mask;

    switch (m_state) {
    case State::Length:
        if (--m_lengthValuesLeft > 0) {
            m_count += qint64(value) << m_dataBits;
            return false;
        }
        m_count += value;
        if (m_form == Form::Rs485)
            m_count -= Rs485LengthOffset;
        if (m_count < 2) {
            ++m_dribble;
            m_state = State::Hunt;
            return false;
        }
        Building().length = static_cast<qint16>(m_count - 2);
        --m_count;
        m_state = State::Opcode;
        return false;
    case State::Opcode:
        Building().opcode = static_cast<qint16>(value);
        m_dataIndex = 0;
        if (m_form == Form::Rs485) {
            m_addressValuesLeft = AddressValues;
            m_address = 0;
            m_state = State::Address;
        } else {
            m_state = State::Data;
        }
        return false;
    case State::Address:
        m_address = m_address * 256 + static_cast<qint32>(value);
        --m_addressValuesLeft;
        if (m_addressValuesLeft == AddressValues / 2) {
            Building().dstAddr = m_address;
            m_address = 0;
        } else if (m_addressValuesLeft == 0) {
            Building().srcAddr = m_address;
            m_state = State::Data;
        }
        return false;
    case State::Data:
        if (--m_count < 1) {
            m_state = State::Hunt;
            if (m_sum != 0)
                return false; // a wrong checksum leaves no trace
            m_lastIndex = m_ringIndex;
            m_ringIndex = (m_ringIndex + 1) % RingSize;
            return true;
        }
        if (m_dataIndex < SyncEscMessage::MaxStoredValues)
            Building().data.MutableData()[m_dataIndex] = static_cast<qint16>(value);
        ++m_dataIndex;
        return false;
    case State::Hunt:
        break;
    }
    return false;
}

namespace {

// The largest N whose length value N + 1 fits the frame's length values; with one length value and
// N = mask it would not, and a frame that cannot be decoded is no use to anyone.
int LargestN(const FrameFormat& format)
{
    const int lengthBits = format.EffectiveDataBits() * (format.extendedLength ? 2 : 1);
    const qint64 largestLength = (qint64(1) << lengthBits) - 1;
    return static_cast<int>(std::min<qint64>(format.MaxValues(), largestLength - 1));
}

// valueAt(i) gives value i of the frame's N values, already masked.
template <typename ValueAt>
int BuildFrame(ByteValueArray& out, int srcLen, const FrameFormat& format, ValueAt valueAt)
{
    const quint32 mask = format.Mask();
    const int dataBits = format.EffectiveDataBits();
    const quint16 sync = format.CompensatedSync();
    const quint16 esc = format.CompensatedEsc();
    const int n = std::clamp(srcLen, 0, LargestN(format));

    quint16 lengthValues[2];
    int lengthCount = 0;
    const quint32 length = static_cast<quint32>(n) + 1;
    if (format.extendedLength)
        lengthValues[lengthCount++] = static_cast<quint16>((length >> dataBits) & mask);
    lengthValues[lengthCount++] = static_cast<quint16>(length & mask);

    // First pass for the checksum and the escapes, so that out grows at most once and to the exact size.
    quint32 sum = 0;
    int escapes = 0;
    const auto visit = [&](quint16 value) {
        sum += value;
        escapes += (value == sync || value == esc) ? 1 : 0;
    };
    for (int i = 0; i < lengthCount; ++i)
        visit(lengthValues[i]);
    for (int i = 0; i < n; ++i)
        visit(valueAt(i));
    const auto checksum = static_cast<quint16>((0u - sum) & mask);
    visit(checksum);

    const int total = 1 + lengthCount + n + 1 + escapes;
    if (!out.Contains(0) || !out.Contains(total - 1))
        out.Redim(std::min(out.LowerBound(), 0),
                  static_cast<int>(std::max<qint64>(out.UpperBound(), total - 1)));

    int pos = 0;
    const auto put = [&](quint16 value) {
        if (value == sync || value == esc)
            out.Set(pos++, static_cast<qint16>(esc));
        out.Set(pos++, static_cast<qint16>(value));
    };
    out.Set(pos++, static_cast<qint16>(sync));
    for (int i = 0; i < lengthCount; ++i)
        put(lengthValues[i]);
    for (int i = 0; i < n; ++i)
        put(valueAt(i));
    put(checksum);
    return pos;
}

} // namespace

int MessSyncEsc(ByteValueArray& out, const ByteValueArray& src, int srcLen, const FrameFormat& format)
{
    const quint32 mask = format.Mask();
    return BuildFrame(out, srcLen, format,
                      [&](int i) { return static_cast<quint16>(static_cast<quint16>(src.Get(i)) & mask); });
}

int MessSyncEscRS485(ByteValueArray& out, qint32 dstAddr, const ByteValueArray& src, int srcLen,
                     const FrameFormat& format)
{
    const quint32 mask = format.Mask();
    const quint16 addressBytes[AddressValues] = {
        static_cast<quint16>((dstAddr >> 8) & 0xFF), static_cast<quint16>(dstAddr & 0xFF),
        static_cast<quint16>((ThisStation >> 8) & 0xFF), static_cast<quint16>(ThisStation & 0xFF)};
    return BuildFrame(out, srcLen, format, [&](int i) {
        const quint16 value =
            (i >= 1 && i <= AddressValues) ? addressBytes[i - 1] : static_cast<quint16>(src.Get(i));
        return static_cast<quint16>(value & mask);
    });
}
