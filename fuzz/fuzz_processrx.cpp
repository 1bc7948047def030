// The receive entry of a port object, ProcessRx, with a window registered for raw data and for every
// decoder at once, fed received bytes in chunks.
//
// Input: options, the sync and escape characters, the simulated DMP function, two seed bytes, the stream.
//   options bits 0-1: data bits 5 to 8; bit 2: extended length frames; bit 3: simulated DMP; bit 4: port
//   number 0 (opcode offset 0) instead of 1.
// Properties:
//   - each chunk reaches the raw-data window whole, before any item decoded from it;
//   - every decoder delivers exactly what a decoder of its own, fed the same chunks in the same way (at
//     most 32 items a chunk), completes: Sync/Esc messages, RS485 messages for this station or all and
//     not its own, DMP messages and S-records read back through the index the callback passed, lines; so
//     the decoders do not disturb each other and no item is overwritten before it is delivered;
//   - a DMP message that asks for an answer (and only such a one) is answered with one ACK before the
//     window hears of it, and the dribble count is the Sync/Esc decoders' dribble.
#include "FuzzInput.h"

#include "comm/CrLfDecoder.h"
#include "comm/DmpCodec.h"
#include "comm/SRecordCodec.h"
#include "comm/SyncEscCodec.h"
#include "comm/classComm.h"
#include "platform/Prompter.h"
#include "platform/SerialDevice.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

class NoPrompts : public Prompter
{
public:
    Answer MessageBox(const QString&, const QString&, Icon, Buttons) override
    {
        ++count;
        return Answer::Ok;
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> OpenFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<QString> SaveFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
    int count = 0;
};

// A serial line that opens, takes every write and has its modem lines down.
class Line : public SerialDevice
{
public:
    void SetPortNumber(int number) override { portNumber = number; }
    int PortNumber() const override { return portNumber; }
    QString DevicePath() const override { return QStringLiteral("/dev/null"); }
    bool SetSettings(const QString& text) override
    {
        settings = text;
        return true;
    }
    QString Settings() const override { return settings; }
    bool Open() override { return open = true; }
    bool Close() override { return !(open = false); }
    bool IsOpen() const override { return open; }
    bool SetHandshaking(Handshaking) override { return true; }
    bool SetRts(bool on) override { return (rts = on), true; }
    bool Rts() const override { return rts; }
    bool SetDtr(bool on) override { return (dtr = on), true; }
    bool Dtr() const override { return dtr; }
    bool CarrierDetect() const override { return false; }
    bool Cts() const override { return false; }
    bool Dsr() const override { return false; }
    bool SetBreak(bool) override { return true; }
    void SetBufferSizes(int, int) override {}
    int OutputBufferSize() const override { return classComm::DeviceBufferBytes; }
    int OutputBufferCount() const override { return 0; }
    void SetReceiveThreshold(int) override {}
    qint64 Write(const QByteArray& data) override
    {
        written += data;
        return data.size();
    }
    QByteArray ReadAll() override { return {}; }
    QString LastErrorDescription() const override { return {}; }
    void ClearError() override {}

    QByteArray written;

private:
    int portNumber = 0;
    QString settings;
    bool open = false, rts = false, dtr = false;
};

// --- Items in a form that compares ----------------------------------------------------------------------

struct Message
{
    int opcode = 0;
    int length = 0;
    qint32 srcAddr = 0;
    std::vector<qint16> data;
    bool operator==(const Message&) const = default;
};

Message FromSlot(qint16 opcode, qint16 length, const ByteValueArray& data, qint32 srcAddr)
{
    Message message{opcode, length, srcAddr, {}};
    const int stored = std::min<int>(quint16(length), SyncEscMessage::MaxStoredValues);
    message.data.assign(data.Data(), data.Data() + stored);
    return message;
}

struct Dmp
{
    double station = 0;
    int port = 0;
    int function = 0;
    bool transparent = false;
    std::string data;
    bool operator==(const Dmp&) const = default;
};

Dmp FromDmp(const DmpMessage& m)
{
    return {m.station, m.port, m.function, m.transparent,
            std::string(m.data.constData(), size_t(m.data.size()))};
}

struct Record
{
    int type = 0;
    qint32 address = 0;
    std::vector<qint16> data;
    bool operator==(const Record&) const = default;
};

Record FromRecord(const SRecord& r)
{
    Record record{r.type, r.address, {}};
    record.data.assign(r.data.begin(), r.data.begin() + std::clamp<int>(r.dataCount, 0, SRecord::MaxData));
    return record;
}

// What one chunk brought, in the order it was delivered.
struct Delivered
{
    std::string raw;
    std::vector<Message> decoded;
    std::vector<Message> rs485;
    std::vector<Dmp> dmp;
    std::vector<std::string> lines;
    std::vector<Record> records;
    bool operator==(const Delivered&) const = default;
};

class Window : public CommObserver
{
public:
    Window(classComm& port, Line& line) : m_port(port), m_line(line) {}
    std::vector<Delivered> chunks;
    QByteArray acksExpected; // what the line must have received by each DMP delivery

    void RxRawData(const QByteArray& rxStr) override
    {
        chunks.emplace_back();
        chunks.back().raw.assign(rxStr.constData(), size_t(rxStr.size()));
    }
    void RxDecodedData(qint16 opcode, qint16 length, const ByteValueArray& data) override
    {
        Current().decoded.push_back(FromSlot(opcode, length, data, 0));
    }
    void RxDecodedDataRS485(qint16 opcode, qint16 length, const ByteValueArray& data, qint32 srcAddr) override
    {
        Current().rs485.push_back(FromSlot(opcode, length, data, srcAddr));
    }
    void RxDmpData(qint16 index) override
    {
        const DmpMessage& message = m_port.GetDmpMessage(index);
        Current().dmp.push_back(FromDmp(message));
        const int f = message.function;
        if (!m_port.GetSimulatedDmpProtocol() && (f == 'q' || f == 's' || f == 't' || f == 'g' || f == 5))
            acksExpected += '\x06';
        Check(m_line.written == acksExpected); // answered before the window hears of it, and only then
    }
    void RxCrLfData(const QByteArray& line) override
    {
        Current().lines.emplace_back(line.constData(), size_t(line.size()));
    }
    void RxSRecordData(qint16 index) override
    {
        Current().records.push_back(FromRecord(m_port.GetSRecord(index)));
    }

private:
    Delivered& Current()
    {
        Check(!chunks.empty()); // the raw data came first
        return chunks.back();
    }
    classComm& m_port;
    Line& m_line;
};

// --- Decoders of their own ------------------------------------------------------------------------------

// Feeds a chunk as the port object does: until the chunk ends or 32 items completed.
template <typename Decoder, typename Take>
void FeedChunk(Decoder& decoder, const QByteArray& chunk, Take&& take)
{
    const char* data = chunk.constData();
    qsizetype left = chunk.size();
    std::vector<int> completedSlots;
    while (left > 0 && completedSlots.size() < size_t(classComm::MaxItemsPerChunk)) {
        bool completed = false;
        const qsizetype used = decoder.Feed(data, left, completed);
        Check(used > 0 && used <= left);
        data += used;
        left -= used;
        if (completed)
            completedSlots.push_back(decoder.LastIndex());
    }
    for (const int slot : completedSlots)
        take(slot);
}

struct Own
{
    SyncEscDecoder plain{SyncEscDecoder::Form::Plain};
    SyncEscDecoder rs485{SyncEscDecoder::Form::Rs485};
    DmpDecoder dmp;
    CrLfDecoder crLf;
    SRecordDecoder sRecord;

    void Reset(const FrameFormat& format, bool simulated, qint16 function)
    {
        for (SyncEscDecoder* decoder : {&plain, &rs485}) {
            decoder->Reset();
            decoder->TakeDribble();
            decoder->SetFormat(format);
        }
        dmp.Reset();
        dmp.SetSimulation(simulated, function);
        crLf.Reset();
        sRecord.Reset();
    }

    Delivered Decode(const QByteArray& chunk, double& dribble)
    {
        Delivered out;
        out.raw.assign(chunk.constData(), size_t(chunk.size()));
        FeedChunk(plain, chunk, [&](int slot) {
            const SyncEscMessage& m = plain.Slot(slot);
            out.decoded.push_back(FromSlot(m.opcode, m.length, m.data, 0));
        });
        dribble += double(plain.TakeDribble());
        FeedChunk(rs485, chunk, [&](int slot) {
            const SyncEscMessage& m = rs485.Slot(slot);
            if ((m.dstAddr == 65534 || m.dstAddr == 65535) && m.srcAddr != 65534)
                out.rs485.push_back(FromSlot(m.opcode, m.length, m.data, m.srcAddr));
        });
        dribble += double(rs485.TakeDribble());
        FeedChunk(dmp, chunk, [&](int slot) { out.dmp.push_back(FromDmp(dmp.Slot(slot))); });
        FeedChunk(crLf, chunk, [&](int slot) {
            const QByteArray& line = crLf.Line(slot);
            out.lines.emplace_back(line.constData(), size_t(line.size()));
        });
        FeedChunk(sRecord, chunk, [&](int slot) { out.records.push_back(FromRecord(sRecord.Slot(slot))); });
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const uint8_t sync = input.TakeByte();
    const uint8_t esc = input.TakeByte();
    const uint8_t function = input.TakeByte();
    uint32_t seed = input.TakeByte();
    seed |= uint32_t(input.TakeByte()) << 8;
    const char* stream = input.RestData();
    const size_t streamSize = input.RestSize();

    const qint16 dataBits = qint16(5 + (options & 3));
    const bool extended = (options & 4) != 0;
    const bool simulated = (options & 8) != 0;

    NoPrompts prompter;
    Line line;
    classComm port(prompter);
    port.InitCommCtrl(&line, (options & 16) ? 0 : 1, 1, nullptr);
    port.SetDataBits(dataBits);
    port.SetTxModeValue(1);
    port.SetSyncChar(sync);
    port.SetEscChar(esc);
    port.SetExtendedLengthMode(extended);
    Window window(port, line);
    Check(port.RegisterForRawData(&window) && port.RegisterForDecodedData(&window) &&
          port.RegisterForDecodedDataRS485(&window) && port.RegisterForDmpData(&window) &&
          port.RegisterForRxCrLf(&window) && port.RegisterForSRecord(&window));
    if (simulated)
        port.OverrideHandshaking(1, true, function);

    FrameFormat format;
    format.dataBits = dataBits;
    format.extendedLength = extended;
    format.syncChar = sync;
    format.escChar = esc;
    if (sync == 0 && esc == 0) {
        format.syncChar = 186; // a port with no frame characters set uses the usual ones
        format.escChar = 218;
    }
    static Own own;
    own.Reset(format, simulated, function);

    std::vector<Delivered> expected;
    double dribble = 0;
    size_t at = 0;
    for (const size_t chunkSize : ChunkSizes(seed, streamSize)) {
        const QByteArray chunk(stream + at, qsizetype(chunkSize));
        at += chunkSize;
        expected.push_back(own.Decode(chunk, dribble));
        port.ProcessRx(chunk);
    }
    Check(window.chunks == expected);
    Check(port.GetDribbleBytes() == dribble);
    Check(line.written == window.acksExpected);
    Check(prompter.count == 0);
    port.DeRegisterForAll(&window);
    return 0;
}
