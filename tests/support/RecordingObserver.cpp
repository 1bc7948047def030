/*
 * Each observer callback becomes one text entry appended to log and then handed to onCallback when
 * that is set, so tests can compare the log as a plain string list or react as entries arrive.
 * Bytes print as upper-case hex pairs separated by spaces, and decoded values print as hex with at
 * least two digits. The network callbacks share one formatter that adds the peer address and port,
 * and the error callbacks drop the message text and keep only the code.
 */
#include "support/RecordingObserver.h"

namespace {
// For example, bytes 0x0A and 0xFF give "0A FF".
QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString FromPeer(const char* kind, const QByteArray& bytes, const QString& address, qint32 port)
{
    return QStringLiteral("%1:%2 from %3:%4").arg(QLatin1String(kind), Hex(bytes), address).arg(port);
}

// Stops at the smaller of length and data.Length(), so a length that is too large prints only the
// values held; 0x1234 prints as "1234" and 5 as "05".
QString Values(qint16 length, const ByteValueArray& data)
{
    QStringList values;
    for (int i = 0; i < length && i < data.Length(); ++i)
        values << QStringLiteral("%1").arg(data.Get(i) & 0xFFFF, 2, 16, QLatin1Char('0')).toUpper();
    return values.join(u' ');
}
} // namespace

// onCallback runs after the append, so log already holds the entry when it is called.
void RecordingObserver::Log(const QString& entry)
{
    log << entry;
    if (onCallback)
        onCallback(entry);
}

void RecordingObserver::RxRawData(const QByteArray& rxStr)
{
    Log(QStringLiteral("raw:") + Hex(rxStr));
}

// The opcode is hex padded to two digits and the length decimal: opcode 3, length 2, values 1 and
// 0x10 log as "decoded:03/2:01 10".
void RecordingObserver::RxDecodedData(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData)
{
    Log(QStringLiteral("decoded:%1/%2:%3")
            .arg(rxOpCode, 2, 16, QLatin1Char('0'))
            .arg(rxLength)
            .arg(Values(rxLength, rxData)));
}

void RecordingObserver::RxDecodedDataRS485(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData,
                                           qint32 srcAddr)
{
    Log(QStringLiteral("rs485:%1/%2:%3 from %4")
            .arg(rxOpCode, 2, 16, QLatin1Char('0'))
            .arg(rxLength)
            .arg(Values(rxLength, rxData))
            .arg(srcAddr));
}

void RecordingObserver::RxDmpData(qint16 rxDmpIndex)
{
    Log(QStringLiteral("dmp:%1").arg(rxDmpIndex));
}
void RecordingObserver::RxSRecordData(qint16 rxSRecordIndex)
{
    Log(QStringLiteral("srec:%1").arg(rxSRecordIndex));
}
// fromLatin1 maps each byte to one character, so the line keeps the same length as the bytes.
void RecordingObserver::RxCrLfData(const QByteArray& rxStr)
{
    Log(QStringLiteral("crlf:") + QString::fromLatin1(rxStr));
}
void RecordingObserver::RxBreakSignal()
{
    Log(QStringLiteral("break"));
}
void RecordingObserver::RxCtsChange(bool ctsFlag)
{
    Log(QStringLiteral("cts:%1").arg(int(ctsFlag)));
}
void RecordingObserver::RxDcdChange(bool dcdFlag)
{
    Log(QStringLiteral("dcd:%1").arg(int(dcdFlag)));
}
void RecordingObserver::RxDsrChange(bool dsrFlag)
{
    Log(QStringLiteral("dsr:%1").arg(int(dsrFlag)));
}
void RecordingObserver::TxCtsTimeout()
{
    Log(QStringLiteral("ctstimeout"));
}
void RecordingObserver::TxComplete()
{
    Log(QStringLiteral("txcomplete"));
}
void RecordingObserver::RxTcpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    Log(FromPeer("tcp", rxStr, tmpPeerAddrStr, tmpPeerPort));
}

void RecordingObserver::RxUdpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    Log(FromPeer("udp", rxStr, tmpPeerAddrStr, tmpPeerPort));
}

void RecordingObserver::RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
{
    Log(FromPeer("icmp", rxStr, tmpPeerAddrStr, tmpPeerPort));
}

void RecordingObserver::TcpConnect(bool tmpConnected)
{
    Log(QStringLiteral("tcpconnect:%1").arg(int(tmpConnected)));
}
void RecordingObserver::TcpSendRefused(bool tmpRefused)
{
    Log(QStringLiteral("tcprefused:%1").arg(tmpRefused ? 1 : 0));
}

// The message argument is unnamed and dropped; only the code is logged.
void RecordingObserver::TcpLastError(qint16 errCode, const QString&)
{
    Log(QStringLiteral("tcperror:%1").arg(errCode));
}
void RecordingObserver::UdpLastError(qint16 errCode, const QString&)
{
    Log(QStringLiteral("udperror:%1").arg(errCode));
}
void RecordingObserver::IcmpLastError(qint16 errCode, const QString&)
{
    Log(QStringLiteral("icmperror:%1").arg(errCode));
}
