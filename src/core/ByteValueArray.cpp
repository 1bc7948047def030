/*
 * Keeps byte values in a vector of 16-bit elements indexed from m_lowerBound. Redim builds a fresh
 * vector and swaps it in, so the old contents stay readable while being copied.
 */
#include "core/ByteValueArray.h"

#include <algorithm>

namespace {

size_t ElementCount(int lowerBound, int upperBound)
{
    // The difference is taken in 64 bits: bounds INT_MIN .. INT_MAX give 4294967296 instead of an
    // overflow. Bounds 3 .. 5 give 3 elements, and 5 .. 3 give 0.
    return upperBound < lowerBound ? 0 : static_cast<size_t>(qint64(upperBound) - lowerBound + 1);
}

} // namespace

ByteValueArray::ByteValueArray(int lowerBound, int upperBound)
    : m_lowerBound(lowerBound), m_values(ElementCount(lowerBound, upperBound), 0)
{
}

void ByteValueArray::Redim(int lowerBound, int upperBound, bool preserve)
{
    std::vector<qint16> values(ElementCount(lowerBound, upperBound), 0);
    if (preserve && !values.empty() && !m_values.empty()) {
        // Copy the indexes that both the old and the new bounds hold.
        const qint64 first = std::max<qint64>(lowerBound, m_lowerBound);
        const qint64 last = std::min<qint64>(upperBound, UpperBound());
        // Bounds that do not overlap make first exceed last, so nothing is copied. For old bounds
        // 0..9 and new bounds 5..14, old elements 5..9 land at new positions 0..4.
        for (qint64 i = first; i <= last; ++i)
            values[static_cast<size_t>(i - lowerBound)] = m_values[static_cast<size_t>(i - m_lowerBound)];
    }
    // This is set only after the copy, because the copy reads the old lower bound.
    m_lowerBound = lowerBound;
    m_values = std::move(values);
}
