// Receive processing: every transport hands its chunks to ProcessRx, which passes them to the raw-data
// observers and to each decoder that has observers, and delivers what the decoders completed.
#include "comm/classComm.h"

namespace {
constexpr int Enq = 5;
} // namespace

template <typename Decoder, typename Deliver>
void classComm::RunDecoder(Decoder& decoder, const QByteArray& chunk, Deliver&& deliver)
{
    // Decode the whole chunk first (at most 32 items; the rest of the chunk is not examined), then deliver
    // the items in the order they completed, so the ring holds every item until it is delivered.
    std::array<int, MaxItemsPerChunk> completedSlots{};
    int completedCount = 0;
    const char* data = chunk.constData();
    qsizetype left = chunk.size();
    // The loop stops when 32 items have completed, the chunk is used up, or the decoder takes
    // nothing without completing. That last case keeps a stuck decoder from looping forever.
    while (left > 0 && completedCount < MaxItemsPerChunk) {
        bool completed = false;
        const qsizetype used = decoder.Feed(data, left, completed);
        data += used;
        left -= used;
        if (completed)
            completedSlots[static_cast<size_t>(completedCount++)] = decoder.LastIndex();
        else if (used == 0)
            break;
    }
    for (int i = 0; i < completedCount; ++i)
        deliver(completedSlots[static_cast<size_t>(i)]);
}

void classComm::ProcessRx(const QByteArray& rxStr)
{
    // Empty chunks are dropped before any observer sees them.
    if (rxStr.isEmpty())
        return;
    // Raw observers get each chunk before any decoding, and they get it whether or not any decoder
    // runs.
    observers.Deliver(CommEvent::RawData, [&](CommObserver& window) { window.RxRawData(rxStr); });

    if (!observers.IsEmpty(CommEvent::DecodedData)) {
        // The frame format is taken again for each chunk, so changed sync or escape characters or
        // data bits apply to the next chunk.
        syncEscDecoder.SetFormat(CurrentFrameFormat());
        RunDecoder(syncEscDecoder, rxStr, [this](int slot) {
            const SyncEscMessage& message = syncEscDecoder.Slot(slot);
            observers.Deliver(CommEvent::DecodedData, [&](CommObserver& window) {
                window.RxDecodedData(message.opcode, message.length, message.data);
            });
        });
        // Bytes the decoder discarded outside frames are counted once per chunk, after delivery.
        CountDribbleBytes(static_cast<double>(syncEscDecoder.TakeDribble()));
    }

    if (!observers.IsEmpty(CommEvent::DecodedDataRS485)) {
        rs485Decoder.SetFormat(CurrentFrameFormat());
        RunDecoder(rs485Decoder, rxStr, [this](int slot) {
            const SyncEscMessage& message = rs485Decoder.Slot(slot);
            // Only frames for this station or for all, and never this station's own.
            if ((message.dstAddr != 65534 && message.dstAddr != 65535) || message.srcAddr == 65534)
                return;
            observers.Deliver(CommEvent::DecodedDataRS485, [&](CommObserver& window) {
                window.RxDecodedDataRS485(message.opcode, message.length, message.data, message.srcAddr);
            });
        });
        CountDribbleBytes(static_cast<double>(rs485Decoder.TakeDribble()));
    }

    if (!observers.IsEmpty(CommEvent::DmpData)) {
        dmpDecoder.SetSimulation(simulatedDmpProtocol, simulatedDmpFunction);
        RunDecoder(dmpDecoder, rxStr, [this](int slot) {
            const qint16 function = dmpDecoder.Slot(slot).function;
            const bool wantsAck =
                function == 'q' || function == 's' || function == 't' || function == 'g' || function == Enq;
            // The single 0x06 byte is sent for those functions only on a real link that is not
            // OIP, and it goes out before the observers are told.
            if (wantsAck && !simulatedDmpProtocol && !workingUseOipPort) {
                static const QByteArray ack(1, '\x06');
                SendString(ack, workingTxMode);
            }
            // Observers receive the slot shifted by opcodeOffset; GetDmpMessage and GetSRecord
            // subtract it again.
            const qint16 index = static_cast<qint16>(opcodeOffset + slot);
            observers.Deliver(CommEvent::DmpData, [&](CommObserver& window) { window.RxDmpData(index); });
        });
    }

    if (!observers.IsEmpty(CommEvent::RxCrLf)) {
        RunDecoder(crLfDecoder, rxStr, [this](int slot) {
            const QByteArray& line = crLfDecoder.Line(slot);
            observers.Deliver(CommEvent::RxCrLf, [&](CommObserver& window) { window.RxCrLfData(line); });
        });
    }

    if (!observers.IsEmpty(CommEvent::SRecord)) {
        RunDecoder(sRecordDecoder, rxStr, [this](int slot) {
            const qint16 index = static_cast<qint16>(opcodeOffset + slot);
            observers.Deliver(CommEvent::SRecord, [&](CommObserver& window) { window.RxSRecordData(index); });
        });
    }
}

const DmpMessage& classComm::GetDmpMessage(int rxDmpIndex) const
{
    static const DmpMessage empty;
    // For example, with an opcodeOffset of 100, index 103 reads slot 3. An index outside the ring
    // returns a shared empty message rather than failing.
    const int slot = rxDmpIndex - opcodeOffset;
    return (slot >= 0 && slot < DmpDecoder::RingSize) ? dmpDecoder.Slot(slot) : empty;
}

const SRecord& classComm::GetSRecord(int rxSRecordIndex) const
{
    static const SRecord empty;
    const int slot = rxSRecordIndex - opcodeOffset;
    return (slot >= 0 && slot < SRecordDecoder::RingSize) ? sRecordDecoder.Slot(slot) : empty;
}
