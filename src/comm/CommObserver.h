#pragma once

#include "core/ByteValueArray.h"

#include <QByteArray>
#include <QString>
#include <vector>

class ObserverRegistry;

// What a window offers a port object: one virtual function per callback, each doing nothing unless the
// window overrides it, so a callback a window does not offer is simply skipped. An observer that is
// destroyed leaves every list it is in, so delivery never calls a dead object.
class CommObserver
{
public:
    CommObserver() = default;
    CommObserver(const CommObserver&) = delete;
    CommObserver& operator=(const CommObserver&) = delete;
    virtual ~CommObserver();

    virtual void RxRawData(const QByteArray& rxStr) { (void)rxStr; }
    virtual void RxDecodedData(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData)
    {
        (void)rxOpCode, (void)rxLength, (void)rxData;
    }
    virtual void RxDecodedDataRS485(qint16 rxOpCode, qint16 rxLength, const ByteValueArray& rxData,
                                    qint32 srcAddr)
    {
        (void)rxOpCode, (void)rxLength, (void)rxData, (void)srcAddr;
    }
    virtual void RxDmpData(qint16 rxDmpIndex) { (void)rxDmpIndex; }
    virtual void RxSRecordData(qint16 rxSRecordIndex) { (void)rxSRecordIndex; }
    virtual void RxCrLfData(const QByteArray& rxStr) { (void)rxStr; }
    virtual void RxBreakSignal() {}
    virtual void RxCtsChange(bool ctsFlag) { (void)ctsFlag; }
    virtual void RxDcdChange(bool dcdFlag) { (void)dcdFlag; }
    virtual void RxDsrChange(bool dsrFlag) { (void)dsrFlag; }
    virtual void TxCtsTimeout() {}
    virtual void TxComplete() {}
    virtual void RxTcpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
    {
        (void)rxStr, (void)tmpPeerAddrStr, (void)tmpPeerPort;
    }
    virtual void RxUdpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
    {
        (void)rxStr, (void)tmpPeerAddrStr, (void)tmpPeerPort;
    }
    virtual void RxIcmpData(const QByteArray& rxStr, const QString& tmpPeerAddrStr, qint32 tmpPeerPort)
    {
        (void)rxStr, (void)tmpPeerAddrStr, (void)tmpPeerPort;
    }
    virtual void TcpConnect(bool tmpConnected) { (void)tmpConnected; }
    virtual void TcpLastError(qint16 errCode, const QString& errStr) { (void)errCode, (void)errStr; }
    // True when the TCP peer stopped taking data and sends are being refused; false once it took everything
    // or the connection ended. Once per change, not per refused send; to the windows registered for TCP
    // data and, while the port itself runs over TCP, for raw data.
    virtual void TcpSendRefused(bool tmpRefused) { (void)tmpRefused; }
    virtual void UdpLastError(qint16 errCode, const QString& errStr) { (void)errCode, (void)errStr; }
    virtual void IcmpLastError(qint16 errCode, const QString& errStr) { (void)errCode, (void)errStr; }
    virtual void RxSpecial(const QByteArray& rxStr) { (void)rxStr; }

private:
    friend class ObserverRegistry;
    // The registries holding this observer in at least one list.
    std::vector<ObserverRegistry*> m_registries;
};
