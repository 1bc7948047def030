// The path of an ICMP reply from the socket to the ping logic: the raw socket's header stripping, the
// identifier the unprivileged socket puts back, and PingPacket::IsEchoReply.
//
// Input: options, two identifier bytes, two sequence bytes, a TTL byte, then a received datagram.
//   options bit 0: the datagram is also taken as an ICMP message from the unprivileged socket;
//   options >> 1: the number of option words put into the header of the round trip (0 to 10).
// Properties:
//   - FromRaw takes exactly the IPv4 datagrams with a whole header; what it gives has a 20-byte header
//     without options (valid checksum, length of what it gives) in front of exactly the ICMP message that
//     followed the original header;
//   - IsEchoReply on that agrees with a plain reading of the original: an echo reply (type 0, code 0) of the
//     identifier and sequence, at the offset the original header's length gives, more than 8 bytes long;
//   - WithEchoIdentifier sets the identifier of an echo reply, leaves every other byte but the checksum, and
//     its checksum verifies; any other message passes unchanged;
//   - the two checksum routines (the ping logic's and the socket's) agree;
//   - a request the ping logic builds, answered, wrapped in a header with options and stripped again, is
//     the reply IsEchoReply waits for, and the answer to another sequence number is not.
#include "FuzzInput.h"

#include "linktest/PingPacket.h"
#include "linktest/PingPattern.h"
#include "platform/IcmpDatagram.h"

#include <QHostAddress>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

quint16 Word(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

void CheckRaw(const QByteArray& received, quint16 identifier, quint16 sequence)
{
    const bool ipv4 = !received.isEmpty() && quint8(received[0]) >> 4 == 4;
    const int headerSize = received.isEmpty() ? 0 : (quint8(received[0]) & 15) * 4;
    const bool usable = ipv4 && headerSize >= 20 && headerSize <= received.size();
    const std::optional<QByteArray> datagram = IcmpDatagram::FromRaw(received);
    Check(datagram.has_value() == usable);
    if (!usable)
        return;

    const QByteArray message = received.mid(headerSize);
    Check(datagram->size() == 20 + message.size());
    Check(datagram->mid(20) == message);
    if (headerSize == 20) {
        Check(*datagram == received); // nothing to strip: as it came
    } else {
        Check(quint8((*datagram)[0]) == 0x45);
        Check(Word(*datagram, 2) == quint16(datagram->size()));
        Check(IcmpDatagram::InternetChecksum(*datagram, 0, 20) == 0); // the header verifies
        Check(datagram->mid(4, 6) == received.mid(4, 6) && datagram->mid(12, 8) == received.mid(12, 8));
    }

    const bool plainReply = message.size() > 8 && quint8(message[0]) == 0 && quint8(message[1]) == 0 &&
                            Word(message, 4) == identifier && Word(message, 6) == sequence;
    Check(PingPacket::IsEchoReply(*datagram, identifier, sequence) == plainReply);
}

void CheckUnprivileged(const QByteArray& message, quint16 identifier)
{
    const QByteArray restored = IcmpDatagram::WithEchoIdentifier(message, identifier);
    if (message.size() < 8 || quint8(message[0]) != 0) {
        Check(restored == message);
        return;
    }
    Check(restored.size() == message.size());
    Check(Word(restored, 4) == identifier);
    Check(restored.left(2) == message.left(2) && restored.mid(6) == message.mid(6));
    Check(IcmpDatagram::InternetChecksum(restored, 0, int(restored.size())) == 0);
}

void CheckChecksums(const QByteArray& bytes)
{
    // One's complement zero has two forms; the socket's routine gives FFFF for an all-zero message, which
    // no ICMP message is (its type or code is set, or the ping logic never sees it).
    const quint16 socket = IcmpDatagram::InternetChecksum(bytes, 0, int(bytes.size()));
    const quint16 ping = ComputeIcmpChecksum(bytes);
    Check(ping == socket || (socket == 0xFFFF && ping == 0 && bytes.count('\0') == bytes.size()));
}

void CheckRequestRoundTrip(const QByteArray& payload, quint16 sequence, int optionWords, quint8 ttl)
{
    static PingPattern pattern;
    static PingPacket packet;
    static bool filled = false;
    if (!filled) {
        pattern.Fill(PingPattern::AsciiPattern);
        filled = true;
    }
    const int length = packet.BuildRequest(sequence, pattern, int(payload.size() % 2048));
    QByteArray request = packet.RequestBytes();
    Check(request.size() == length && quint8(request[0]) == 8);
    Check(IcmpDatagram::InternetChecksum(request, 0, length) == 0); // what goes out verifies

    // The peer answers: type 0, the checksum made to fit.
    QByteArray reply = request;
    reply[0] = 0;
    reply[2] = reply[3] = 0;
    const quint16 checksum = IcmpDatagram::InternetChecksum(reply, 0, int(reply.size()));
    reply[2] = char(checksum >> 8);
    reply[3] = char(checksum & 0xFF);

    // Through a header with options, as a raw socket may give it.
    QByteArray header = IcmpDatagram::MakeIpHeader(20 + optionWords * 4 + int(reply.size()), ttl,
                                                   QHostAddress(QStringLiteral("192.0.2.7")),
                                                   QHostAddress(QStringLiteral("192.0.2.1")));
    Check(IcmpDatagram::InternetChecksum(header, 0, 20) == 0);
    header[0] = char(0x40 | (5 + optionWords));
    for (int i = 0; i < optionWords * 4; ++i)
        header.append(payload.isEmpty() ? char(1) : payload[i % payload.size()]);
    const std::optional<QByteArray> datagram = IcmpDatagram::FromRaw(header + reply);
    Check(datagram.has_value() && datagram->mid(20) == reply);
    const bool answered = length > 8; // an empty echo is too short to be taken for a reply
    Check(PingPacket::IsEchoReply(*datagram, PingPacket::Identifier, sequence) == answered);
    Check(!PingPacket::IsEchoReply(*datagram, PingPacket::Identifier, quint16(sequence + 1)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    quint16 identifier = input.TakeByte();
    identifier = quint16(identifier << 8 | input.TakeByte());
    quint16 sequence = input.TakeByte();
    sequence = quint16(sequence << 8 | input.TakeByte());
    const quint8 ttl = input.TakeByte();
    const QByteArray received(input.RestData(), qsizetype(input.RestSize()));

    CheckRaw(received, identifier, sequence);
    if (options & 1)
        CheckUnprivileged(received, identifier);
    CheckChecksums(received);
    CheckRequestRoundTrip(received, sequence, (options >> 1) % 11, ttl);
    return 0;
}
