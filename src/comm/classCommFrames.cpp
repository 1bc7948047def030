// Building frames and messages for sending, the opcode senders, and the DMP baud rates.
#include "comm/classComm.h"

#include "core/HexConversions.h"

namespace {
// The opcode senders' source array: the opcode at 0, the RS485 addresses at 1 to 4, payload after them.
constexpr int SourceValues = 10240;
// These follow from the source layout: 10239 is the 10240 values minus the opcode, and 10235 also
// leaves out the four RS485 address values.
constexpr int MaxPlainData = 10239;
constexpr int MaxRs485Data = 10235;
constexpr int Rs485PayloadStart = 5;
} // namespace

FrameFormat classComm::CurrentFrameFormat() const
{
    FrameFormat format;
    format.dataBits = workingDataBits; // 0 (no serial settings applied) means 8-bit frames
    format.extendedLength = extendedLengthMode;
    format.syncChar = static_cast<quint16>(configured.syncChar);
    format.escChar = static_cast<quint16>(configured.escChar);
    // The defaults are used only when both characters are zero; if just one of them is zero, the
    // configured values stand as they are.
    if (configured.syncChar == 0 && configured.escChar == 0) {
        // A port never bound to a serial device has no frame characters configured: use the usual ones.
        format.syncChar = 186;
        format.escChar = 218;
    }
    return format;
}

int classComm::MessSyncEsc(ByteValueArray& outBuf, const ByteValueArray& srcBuf, int srcLen) const
{
    // Frames with the format of the moment. The count it returns is the number of output values,
    // which SendOpcodeFrame passes on as the send length.
    return ::MessSyncEsc(outBuf, srcBuf, srcLen, CurrentFrameFormat());
}

int classComm::MessSyncEscRS485(ByteValueArray& outBuf, qint32 dstAddr, const ByteValueArray& srcBuf,
                                int srcLen) const
{
    return ::MessSyncEscRS485(outBuf, dstAddr, srcBuf, srcLen, CurrentFrameFormat());
}

QByteArray classComm::MessDmp(const QByteArray& srcStr, double srcID, qint16 srcFunc, qint16 srcPort) const
{
    // Whether the OIP port is in use is passed through, so a DMP message is built for the
    // transport that is currently working.
    return ::MessDmp(srcStr, srcID, srcFunc, srcPort, workingUseOipPort);
}

QByteArray classComm::MessSRecord(qint32 address, const qint16* data, int dataLength) const
{
    return ::MessSRecord(address, data, dataLength);
}

qint32 classComm::SendBuffer(const ByteValueArray& buf, qint32 len, qint32 tmpTxMode)
{
    // A zero or negative length still goes through SendString with an empty string, so that empty
    // sends are handled by the same path and tx mode.
    if (len <= 0)
        return SendString(QByteArray(), tmpTxMode);
    QByteArray text(len, '\0');
    // Only the low eight bits of each value are sent; for example, 0x1BA goes out as 0xBA.
    for (qint32 i = 0; i < len; ++i)
        text[i] = static_cast<char>(buf.Get(i) & 0xFF);
    return SendString(text, tmpTxMode);
}

qint32 classComm::SendCharacter(qint16 dataChar, qint32 tmpTxMode)
{
    return SendString(QByteArray(1, static_cast<char>(dataChar & 0xFF)), tmpTxMode);
}

qint32 classComm::SendOpcodeFrame(ByteValueArray& src, int plainLength, int rs485Length, qint32 tmpTxMode,
                                  qint32 dstAddr)
{
    // The output buffer holds twice the largest source plus sixteen values, which leaves the
    // framing room to grow beyond the source length.
    ByteValueArray frame(0, 2 * (SourceValues + 8));
    // A non-negative dstAddr selects RS485 framing with rs485Length. A negative one selects plain
    // framing with plainLength, so each sender gives both lengths.
    const int count = dstAddr >= 0 ? MessSyncEscRS485(frame, dstAddr, src, rs485Length)
                                   : MessSyncEsc(frame, src, plainLength);
    return SendBuffer(frame, count, tmpTxMode);
}

qint32 classComm::SendOpcodeOnlyMessage(qint16 tmpOpCode, qint32 tmpTxMode, qint32 dstAddr)
{
    ByteValueArray src(0, SourceValues);
    src.Set(0, tmpOpCode);
    // The plain frame carries one data value 0; the RS485 frame the opcode and the addresses only.
    return SendOpcodeFrame(src, 2, Rs485PayloadStart, tmpTxMode, dstAddr);
}

qint32 classComm::SendOpcodeAndByteMessage(qint16 tmpOpCode, qint16 tmpdata, qint32 tmpTxMode, qint32 dstAddr)
{
    ByteValueArray src(0, SourceValues);
    src.Set(0, tmpOpCode);
    // The byte goes at index 1 in a plain frame and at index 5 after the addresses in an RS485
    // frame. The lengths are 2 (opcode and byte) and 6.
    const int payload = dstAddr >= 0 ? Rs485PayloadStart : 1;
    src.Set(payload, tmpdata);
    return SendOpcodeFrame(src, 2, Rs485PayloadStart + 1, tmpTxMode, dstAddr);
}

qint32 classComm::SendOpcodeAndIntegerMessage(qint16 tmpOpCode, qint32 tmpdata, qint32 tmpTxMode,
                                              qint32 dstAddr)
{
    ByteValueArray src(0, SourceValues);
    src.Set(0, tmpOpCode);
    // The word fills two source values. The plain frame therefore carries 3 values (opcode and
    // word), and the RS485 frame 7.
    PutWordInBuffer(src, tmpdata, dstAddr >= 0 ? Rs485PayloadStart : 1);
    return SendOpcodeFrame(src, 3, Rs485PayloadStart + 2, tmpTxMode, dstAddr);
}

qint32 classComm::SendOpcodeAndLongMessage(qint16 tmpOpCode, double tmpdata, qint32 tmpTxMode, qint32 dstAddr)
{
    ByteValueArray src(0, SourceValues);
    src.Set(0, tmpOpCode);
    // The long fills four values, so a plain frame carries 5 values and an RS485 frame 9.
    PutLongInBuffer(src, tmpdata, dstAddr >= 0 ? Rs485PayloadStart : 1);
    return SendOpcodeFrame(src, 5, Rs485PayloadStart + 4, tmpTxMode, dstAddr);
}

qint32 classComm::SendOpcodeAndDataMessage(qint16 tmpOpCode, const ByteValueArray& data, int dataLength,
                                           qint32 tmpTxMode, qint32 dstAddr)
{
    ByteValueArray src(0, SourceValues);
    src.Set(0, tmpOpCode);
    const bool rs485 = dstAddr >= 0;
    const int payload = rs485 ? Rs485PayloadStart : 1;
    // A negative length sends no data, and a length that is too long is cut. For example, 20000
    // values on a plain frame become 10239, ending at index 10239, the last source slot.
    const int count = std::clamp(dataLength, 0, rs485 ? MaxRs485Data : MaxPlainData);
    for (int i = 0; i < count; ++i)
        src.Set(payload + i, data.Get(data.LowerBound() + i));
    return SendOpcodeFrame(src, count + 1, Rs485PayloadStart + count, tmpTxMode, dstAddr);
}

// --- DMP baud rates ----------------------------------------------------------------------------------------

void classComm::BuildDmpBaudList()
{
    // The list keeps three entries: the configured rate first, then the standard rates other than
    // it, in order. For example, 19200 gives {19200, 9600, 38400}, while 57600 gives {57600, 9600,
    // 19200}, because 38400 finds no free entry.
    dmpBaudList = {configured.dmpBaudRate, 0, 0};
    size_t next = 1;
    for (qint32 rate : {9600, 19200, 38400}) {
        if (next < dmpBaudList.size() && rate != configured.dmpBaudRate)
            dmpBaudList[next++] = rate;
    }
    // The index starts on the configured rate, which is entry 0.
    dmpBaudIndex = 0;
}

void classComm::OverrideDmpSettings()
{
    // Over OIP, DMP always uses 9600 8N1 with handshaking mode 1. On serial it uses mode 8 at the
    // configured DMP rate.
    if (workingUseOipPort) {
        OverrideHandshaking(1, true, 0);
        OverrideSettings(9600, extendedLengthMode, 8, 1, QStringLiteral("n"));
    } else {
        OverrideHandshaking(8, false, 0);
        OverrideSettings(configured.dmpBaudRate, extendedLengthMode, 8, 1, QStringLiteral("n"));
    }
}

void classComm::ApplyDmpBaud()
{
    OverrideSettings(configured.dmpBaudRate, extendedLengthMode, 8, 1, QStringLiteral("n"));
    // A forced opening in DMP mode follows the new rate.
    if (forceOpenActive && forcedTxMode == 8)
        ForceCommPortOpen(8, configured.dmpBaudRate, 8, 1, QStringLiteral("n"));
}

qint32 classComm::FindNextDmpBaud()
{
    if (WorkingTransport() != Transport::Serial || simulatedDmpProtocol)
        return 0;
    // Steps round the list. With {19200, 9600, 38400}, successive calls apply 9600 and 38400, then
    // 19200 again and return 0. A return of 0 means the list wrapped to its start, even though
    // that rate is still applied.
    dmpBaudIndex = (dmpBaudIndex + 1) % static_cast<int>(dmpBaudList.size());
    configured.dmpBaudRate = dmpBaudList[static_cast<size_t>(dmpBaudIndex)];
    ApplyDmpBaud();
    // The list itself is not rebuilt here, so it keeps the order built from the original
    // configured rate while configured.dmpBaudRate moves through it.
    return dmpBaudIndex == 0 ? 0 : configured.dmpBaudRate;
}

void classComm::SetDmpBaudRate(qint32 tmpBaudRate)
{
    configured.dmpBaudRate = tmpBaudRate;
    // The rate is always stored. It is applied at once only on a real serial link; otherwise it
    // waits for a later application.
    if (WorkingTransport() == Transport::Serial && !simulatedDmpProtocol)
        ApplyDmpBaud();
}
