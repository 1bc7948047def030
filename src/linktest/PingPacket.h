#pragma once

#include "core/ByteValueArray.h"

#include <QByteArray>
#include <QtGlobal>

class PingPattern;

// The Internet checksum (RFC 1071) of a message: 16-bit words, first byte high, a last odd byte padded
// with 0. Computed while the checksum field holds 0.
quint16 ComputeIcmpChecksum(const quint8* data, int length);
quint16 ComputeIcmpChecksum(const QByteArray& message);

// Echo requests as the ping test sends them, assembled in one fixed work array, and the check of what comes
// back.
class PingPacket
{
public:
    static constexpr quint16 Identifier = 3502;
    static constexpr int WorkSize = 20481;
    static constexpr int HeaderBytes = 8;
    static constexpr int IpHeaderBytes = 20;

    PingPacket();

    // Type 8, code 0, the identifier, the sequence number and pattern elements 0 to dataLength - 1 (at most
    // 16384); returns the message length (dataLength + 8). The request is Work() elements 0 to length - 1.
    int BuildRequest(quint16 sequence, const PingPattern& pattern, int dataLength);
    const ByteValueArray& Work() const { return m_work; }
    // The last request as bytes.
    QByteArray RequestBytes() const;

    // True when an IP datagram (20-byte header first) is longer than 28 bytes and carries an echo reply
    // (type 0, code 0) with this identifier and sequence number. The data is not compared.
    static bool IsEchoReply(const QByteArray& datagram, quint16 identifier, quint16 sequence);

private:
    ByteValueArray m_work;
    int m_length = 0;
};
