#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>

// The datagrams of the ICMP socket as its callers see them: a 20-byte IPv4 header without options, then the
// ICMP message. Plain functions of bytes, so that what arrives from the network is checked without a socket.
namespace IcmpDatagram {

inline constexpr int IpHeaderSize = 20;
inline constexpr int IcmpHeaderSize = 8;

// RFC 1071, over bytes whose checksum field is zero.
quint16 InternetChecksum(const QByteArray& bytes, int offset, int length);

// What a raw socket received, with IP options dropped so that the ICMP message always starts at byte 20
// (the header then says five words, its length and checksum are made to fit). Nothing when the bytes are no
// IPv4 datagram with its whole header.
std::optional<QByteArray> FromRaw(const QByteArray& received);

// Version 4, five words, no options, protocol ICMP, with its checksum.
QByteArray MakeIpHeader(int totalLength, quint8 ttl, const QHostAddress& source,
                        const QHostAddress& destination);

// An echo reply (type 0) with identifier in place of the one it carries and its checksum made to fit; any
// other message, or one shorter than its header, as it is.
QByteArray WithEchoIdentifier(QByteArray message, quint16 identifier);

} // namespace IcmpDatagram
