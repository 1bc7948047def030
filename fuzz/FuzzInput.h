#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Helpers shared by the fuzz targets: reading option bytes off the front of an input, and cutting the
// rest into chunks the way a transport might deliver it.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next byte, or 0 when the input is used up.
    uint8_t TakeByte()
    {
        if (m_pos >= m_size)
            return 0;
        return m_data[m_pos++];
    }
    const char* RestData() const { return reinterpret_cast<const char*>(m_data + m_pos); }
    size_t RestSize() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Loops Feed over one chunk as the port object does, trapping when a call consumes nothing or more than it
// was given, and calls onItem(ringIndex) for every completed item.
template <typename Decoder, typename OnItem>
void FeedEachItem(Decoder& decoder, const char* data, size_t size, OnItem&& onItem)
{
    auto left = static_cast<long long>(size);
    while (left > 0) {
        bool completed = false;
        const auto used = static_cast<long long>(decoder.Feed(data, left, completed));
        if (used <= 0 || used > left)
            __builtin_trap();
        data += used;
        left -= used;
        if (completed)
            onItem(decoder.LastIndex());
    }
}

// Chunk lengths adding up to total, drawn from seed: a mix of single bytes and longer runs, so splits fall
// inside every kind of field.
inline std::vector<size_t> ChunkSizes(uint32_t seed, size_t total)
{
    std::vector<size_t> sizes;
    uint32_t state = seed * 2654435761u + 1;
    size_t left = total;
    while (left > 0) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t limit = (state & 3) == 0 ? 1 : (state & 3) == 1 ? 7 : 97;
        size_t size = 1 + (state >> 8) % limit;
        if (size > left)
            size = left;
        sizes.push_back(size);
        left -= size;
    }
    return sizes;
}
