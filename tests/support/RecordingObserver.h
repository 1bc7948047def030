#pragma once

#include "comm/CommObserver.h"

#include <QStringList>
#include <functional>

// A window stand-in that writes every callback it receives into a log, in a readable form:
// "raw:41 42", "decoded:10/1:05", "rs485:10/1:05 from 3", "dmp:0", "crlf:ab", "srec:0", "cts:1",
// "dcd:0", "dsr:1", "break", "ctstimeout", "txcomplete"; of the sockets "tcp:41 42 from 127.0.0.1:5000",
// "tcpconnect:1", "tcperror:24061", "tcprefused:1", "udp:...", "udperror:...", "icmp:...", "icmperror:...".
// onCallback runs after each entry is logged.
class RecordingObserver : public CommObserver
{
public:
    void RxRawData(const QByteArray& rxStr) override;
    void RxDecodedData(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData) override;
    void RxDecodedDataRS485(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData,
                            qint32 srcAddr) override;
    void RxDmpData(qint16 rxDmpIndex) override;
    void RxSRecordData(qint16 rxSRecordIndex) override;
    void RxCrLfData(const QByteArray& rxStr) override;
    void RxBreakSignal() override;
    void RxCtsChange(bool ctsFlag) override;
    void RxDcdChange(bool dcdFlag) override;
    void RxDsrChange(bool dsrFlag) override;
    void TxCtsTimeout() override;
    void TxComplete() override;
    void RxTcpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void RxUdpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort) override;
    void TcpConnect(bool tmpConnected) override;
    void TcpLastError(qint16 errCode, const QString& errStr) override;
    void TcpSendRefused(bool tmpRefused) override;
    void UdpLastError(qint16 errCode, const QString& errStr) override;
    void IcmpLastError(qint16 errCode, const QString& errStr) override;

    QStringList log;
    std::function<void(const QString& entry)> onCallback;

private:
    void Log(const QString& entry);
};
