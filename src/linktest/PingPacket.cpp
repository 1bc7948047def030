/*
 * Builds ICMP echo requests and recognises their replies. BuildRequest lays out the eight-byte
 * header with the fixed Identifier and the given sequence, appends part of a PingPattern and fills
 * in the checksum. It then stores the bytes one per 16-bit slot in the work buffer, from which
 * RequestBytes copies them back out. IsEchoReply skips a fixed-length IP header and checks type,
 * code, identifier and sequence.
 */
#include "linktest/PingPacket.h"

#include "linktest/PingPattern.h"

#include <algorithm>

// Subtracting each word modulo 65535 is the one's complement sum, complemented, without a final step.
quint16 ComputeIcmpChecksum(const quint8* data, int length)
{
    qint32 sum = 0;
    for (int i = 0; i < length; i += 2) {
        // An odd last byte is taken as the high half of a word whose low half is 0.
        const qint32 word = (qint32(data[i]) << 8) | (i + 1 < length ? data[i + 1] : 0);
        sum -= word;
        if (sum < 0)
            sum += 65535;
    }
    // One word 0x0001 leaves -1, wrapped to 65534 = 0xFFFE, the complement of 1.
    return static_cast<quint16>(sum);
}

quint16 ComputeIcmpChecksum(const QByteArray& message)
{
    return ComputeIcmpChecksum(reinterpret_cast<const quint8*>(message.constData()),
                               static_cast<int>(message.size()));
}

PingPacket::PingPacket() : m_work(0, WorkSize - 1) {}

int PingPacket::BuildRequest(quint16 sequence, const PingPattern& pattern, int dataLength)
{
    // Lengths outside 0 to the pattern size are clamped rather than refused.
    dataLength = std::clamp(dataLength, 0, int(PingPattern::Size));
    m_length = dataLength + HeaderBytes;
    qint16* out = m_work.MutableData();
    // Type 8, code 0, with the checksum bytes zero while the sum is taken.
    const quint8 header[HeaderBytes] = {8,
                                        0,
                                        0,
                                        0,
                                        quint8(Identifier >> 8),
                                        quint8(Identifier & 0xFF),
                                        quint8(sequence >> 8),
                                        quint8(sequence & 0xFF)};
    // The checksum runs over the bytes as sent, so they are gathered once in a byte buffer.
    static thread_local quint8 bytes[WorkSize];
    std::copy(header, header + HeaderBytes, bytes);
    std::copy(pattern.Data(), pattern.Data() + dataLength, bytes + HeaderBytes);
    const quint16 checksum = ComputeIcmpChecksum(bytes, m_length);
    // The checksum is written big-endian into bytes 2 and 3 after the sum over the zeroed field.
    bytes[2] = quint8(checksum >> 8);
    bytes[3] = quint8(checksum & 0xFF);
    std::copy(bytes, bytes + m_length, out);
    return m_length;
}

QByteArray PingPacket::RequestBytes() const
{
    QByteArray text(m_length, '\0');
    for (int i = 0; i < m_length; ++i)
        text[i] = static_cast<char>(m_work.Get(i));
    return text;
}

bool PingPacket::IsEchoReply(const QByteArray& datagram, quint16 identifier, quint16 sequence)
{
    // A reply must hold more than the two headers, so one with no data is rejected.
    if (datagram.size() <= IpHeaderBytes + HeaderBytes)
        return false;
    const auto byte = [&](int i) { return quint8(datagram[i]); };
    const int at = IpHeaderBytes;
    // Type 0, code 0 is an echo reply.
    return byte(at) == 0 && byte(at + 1) == 0 && ((byte(at + 4) << 8) | byte(at + 5)) == identifier &&
           ((byte(at + 6) << 8) | byte(at + 7)) == sequence;
}
