#pragma once

#include <QtGlobal>
#include <vector>

// An array of byte values (0 to 255, held in 16-bit elements) with its own lower bound, the form in which
// frames and packets are built. Writes outside the array are skipped and reads outside it give 0, so a
// helper that runs past the end never corrupts memory and never reports an error.
// Index arithmetic is 64-bit so that bounds near the ends of the int range cannot overflow.
class ByteValueArray
{
public:
    ByteValueArray() = default;
    // Elements lowerBound .. upperBound inclusive, all 0. An upper bound below the lower one gives an empty
    // array.
    ByteValueArray(int lowerBound, int upperBound);

    int LowerBound() const { return m_lowerBound; }
    // LowerBound() - 1 for an empty array.
    qint64 UpperBound() const { return qint64(m_lowerBound) + Length() - 1; }
    qint64 Length() const { return static_cast<qint64>(m_values.size()); }
    bool Contains(qint64 index) const { return index >= m_lowerBound && index - m_lowerBound < Length(); }

    qint16 Get(qint64 index) const
    {
        return Contains(index) ? m_values[static_cast<size_t>(index - m_lowerBound)] : 0;
    }
    void Set(qint64 index, qint16 value)
    {
        if (Contains(index))
            m_values[static_cast<size_t>(index - m_lowerBound)] = value;
    }
    // Resizes to lowerBound .. upperBound, keeping values of indexes that stay inside; without preserve
    // every element is 0 afterwards.
    void Redim(int lowerBound, int upperBound, bool preserve = true);

    const qint16* Data() const { return m_values.data(); }
    // For code that fills many elements at once; the elements are Data()[0 .. Length() - 1].
    qint16* MutableData() { return m_values.data(); }

private:
    int m_lowerBound = 0;
    std::vector<qint16> m_values;
};
