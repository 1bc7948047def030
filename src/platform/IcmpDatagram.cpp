/*
 * Provides byte-level helpers for IPv4 datagrams that carry ICMP, reading and writing big-endian
 * 16-bit words through GetWord and PutWord. InternetChecksum serves the other three functions
 * whenever they change a header or message. FromRaw reduces a received datagram to a 20-byte
 * header, MakeIpHeader builds such a header, and WithEchoIdentifier rewrites an echo reply's
 * identifier.
 */
#include "platform/IcmpDatagram.h"

namespace IcmpDatagram {

namespace {

constexpr quint8 EchoReply = 0;

quint16 GetWord(const QByteArray& bytes, int offset)
{
    return quint16((quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]));
}

void PutWord(QByteArray& bytes, int offset, quint16 value)
{
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value & 0xff);
}

} // namespace

quint16 InternetChecksum(const QByteArray& bytes, int offset, int length)
{
    quint32 sum = 0;
    // Whole words are summed first; an odd last byte is added as the high half of a zero-padded
    // word, so a length of 3 adds bytes[offset+2] << 8.
    for (int i = 0; i + 1 < length; i += 2)
        sum += GetWord(bytes, offset + i);
    if (length % 2)
        sum += quint32(quint8(bytes[offset + length - 1])) << 8;
    // Carries are folded back into the low 16 bits until none remain, e.g. 0x2A001 becomes 0xA001
    // + 0x2 = 0xA003, which is then inverted.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

std::optional<QByteArray> FromRaw(const QByteArray& received)
{
    if (received.isEmpty())
        return std::nullopt;
    // The low nibble counts 32-bit words, so a first byte of 0x46 means 6 words, or 24 bytes.
    const int headerSize = (quint8(received[0]) & 0x0f) * 4;
    // The version nibble must be 4, and the claimed header must be at least 20 bytes and fit
    // within what arrived.
    if ((quint8(received[0]) >> 4) != 4 || headerSize < IpHeaderSize || headerSize > received.size())
        return std::nullopt;
    if (headerSize == IpHeaderSize)
        return received;
    // The fixed 20 bytes are kept and the options dropped, so a 24-byte header in front of 36
    // payload bytes becomes a 56-byte datagram.
    QByteArray datagram = received.left(IpHeaderSize) + received.mid(headerSize);
    datagram[0] = char(0x45);
    PutWord(datagram, 2, quint16(datagram.size()));
    // The checksum field is zeroed before the new checksum is computed over the header, as
    // InternetChecksum expects.
    PutWord(datagram, 10, 0);
    PutWord(datagram, 10, InternetChecksum(datagram, 0, IpHeaderSize));
    return datagram;
}

QByteArray MakeIpHeader(int totalLength, quint8 ttl, const QHostAddress& source,
                        const QHostAddress& destination)
{
    QByteArray header(IpHeaderSize, '\0');
    header[0] = char(0x45);
    PutWord(header, 2, quint16(totalLength));
    header[8] = char(ttl);
    header[9] = char(1); // ICMP
    const quint32 from = source.toIPv4Address();
    const quint32 to = destination.toIPv4Address();
    for (int i = 0; i < 4; ++i) {
        // Addresses are written most significant byte first, in network order.
        header[12 + i] = char(from >> (24 - 8 * i));
        header[16 + i] = char(to >> (24 - 8 * i));
    }
    PutWord(header, 10, InternetChecksum(header, 0, IpHeaderSize));
    return header;
}

QByteArray WithEchoIdentifier(QByteArray message, quint16 identifier)
{
    if (message.size() < IcmpHeaderSize || quint8(message[0]) != EchoReply)
        return message;
    PutWord(message, 4, identifier);
    // The checksum is cleared and then recomputed over the whole message, because the identifier
    // changed.
    PutWord(message, 2, 0);
    PutWord(message, 2, InternetChecksum(message, 0, int(message.size())));
    return message;
}

} // namespace IcmpDatagram
