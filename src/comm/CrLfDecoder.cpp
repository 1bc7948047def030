#include "comm/CrLfDecoder.h"

#include <algorithm>

namespace {

enum CharClass : quint8
{
    Other,
    LineEnd,
    Printable
};

constexpr std::array<CharClass, 256> Classes = [] {
    std::array<CharClass, 256> t{};
    for (int c = ' '; c <= '~'; ++c)
        t[static_cast<size_t>(c)] = Printable;
    t['\r'] = t['\n'] = LineEnd;
    return t;
}();

} // namespace

CrLfDecoder::CrLfDecoder()
{
    // Sized for the longest line once, so that appending never allocates.
    for (QByteArray& buffer : m_ring)
        buffer.reserve(MaxLine);
}

void CrLfDecoder::Reset()
{
    m_state = Outside;
    Work().resize(0);
}

void CrLfDecoder::StartLine()
{
    // resize(0) keeps the capacity (clear() would free it); a buffer still shared with a reader's copy of
    // an old line is given its own reservation here, once.
    QByteArray& work = Work();
    work.resize(0);
    if (work.capacity() < MaxLine || !work.isDetached())
        work.reserve(MaxLine);
    m_state = InLine;
}

qsizetype CrLfDecoder::Feed(const char* data, qsizetype size, bool& completed)
{
    completed = false;
    if (size <= 0)
        return 0;
    const auto* const begin = reinterpret_cast<const quint8*>(data);
    const auto* const end = begin + size;
    const quint8* p = begin;

    while (p < end) {
        switch (m_state) {
        case Outside:
            while (p < end && Classes[*p] != Printable)
                ++p;
            if (p < end)
                StartLine();
            break;
        case SkipOverlong:
            while (p < end && Classes[*p] == Printable)
                ++p;
            if (p < end) {
                ++p; // the CR, LF or other character that ends the overlong line
                m_state = Outside;
            }
            break;
        case InLine: {
            QByteArray& work = Work();
            const qsizetype room = MaxLine - work.size();
            const quint8* const runEnd = p + std::min<qsizetype>(end - p, room);
            const quint8* const run = p;
            while (p < runEnd && Classes[*p] == Printable)
                ++p;
            work.append(reinterpret_cast<const char*>(run), p - run);
            if (p == end)
                break;
            switch (Classes[*p]) {
            case Printable: // one character more than MaxLine
                work.resize(0);
                m_state = SkipOverlong;
                break;
            case LineEnd: {
                ++p;
                m_lastIndex = (m_lastIndex + 1) & (RingSize - 1);
                m_ring[static_cast<size_t>(m_lastIndex)].swap(work);
                m_state = Outside;
                completed = true;
                return p - begin;
            }
            case Other:
                ++p;
                work.resize(0);
                m_state = Outside;
                break;
            }
            break;
        }
        }
    }
    return p - begin;
}
