/*
 * Checks the sync/escape frame codec. MessSyncEsc and MessSyncEscRS485 wrap values in a frame: a
 * sync character, a length, the opcode, optional addresses and data, with escapes and a checksum.
 * SyncEscDecoder hunts a byte stream for such frames under a FrameFormat, fills a ring of message
 * slots and counts bytes outside frames as dribble. Decode feeds a stream in chunks and reads each
 * message the moment it completes, because its slot is later reused. Worked byte vectors are
 * decoded, encoded and round-tripped. Any cutting of the stream must give the same messages and
 * dribble.
 */
#include "comm/SyncEscCodec.h"

#include <QTest>

#include <algorithm>

// Lets FrameFormat serve as a QTest data column.
Q_DECLARE_METATYPE(FrameFormat)

namespace {

using Form = SyncEscDecoder::Form;

// The defaults 186 and 218 are 0xBA and 0xDA, the sync and escape bytes the vectors below use.
FrameFormat Format(int dataBits = 8, bool extended = false, int sync = 186, int esc = 218)
{
    FrameFormat format;
    format.dataBits = dataBits;
    format.extendedLength = extended;
    format.syncChar = static_cast<quint16>(sync);
    format.escChar = static_cast<quint16>(esc);
    return format;
}

// A message as one line: "10:05 BA" (opcode, then the stored data values), for RS485 with
// "FFFF<0003 " (destination, source) in front, and "/n" after when the length is not the stored count.
QString Describe(const SyncEscMessage& message, Form form)
{
    QString text;
    if (form == Form::Rs485)
        text += QStringLiteral("%1<%2 ")
                    .arg(message.dstAddr, 4, 16, QLatin1Char('0'))
                    .arg(message.srcAddr, 4, 16, QLatin1Char('0'));
    // The opcode is shown as two hex digits; everything is upper-cased at the end.
    text += QStringLiteral("%1:").arg(message.opcode, 2, 16, QLatin1Char('0'));
    // The quint16 cast reads the length as unsigned, so a count beyond the stored values shows as
    // "/n" rather than being cut.
    const int length = static_cast<quint16>(message.length);
    const int stored = std::min(length, SyncEscMessage::MaxStoredValues);
    for (int i = 0; i < stored; ++i)
        text += QStringLiteral(" %1").arg(message.data.Get(i), 2, 16, QLatin1Char('0'));
    if (stored != length)
        text += QStringLiteral(" /%1").arg(length);
    return text.toUpper();
}

struct Decoded
{
    QStringList messages;
    qint64 dribble = 0;
};

// Feeds the stream in chunks of chunkSize bytes (0: all at once), looping on each chunk as the port does,
// and reads every message right when it completes.
Decoded Decode(SyncEscDecoder& decoder, Form form, const QByteArray& stream, qsizetype chunkSize = 0)
{
    Decoded result;
    // A chunk size of 0 makes the whole stream one chunk. The max with 1 keeps the step positive
    // for an empty stream, where the loop does nothing.
    const qsizetype step = chunkSize > 0 ? chunkSize : std::max<qsizetype>(stream.size(), 1);
    for (qsizetype start = 0; start < stream.size(); start += step) {
        const qsizetype size = std::min(step, stream.size() - start);
        qsizetype used = 0;
        // Feed may return after one completed frame with bytes of the chunk left, so each chunk is
        // fed until it is used up. Each message is described before the next Feed.
        while (used < size) {
            bool completed = false;
            const qsizetype n = decoder.Feed(stream.constData() + start + used, size - used, completed);
            if (n <= 0)
                return result; // no progress: reported by the caller's comparison
            used += n;
            if (completed)
                result.messages << Describe(decoder.Slot(decoder.LastIndex()), form);
        }
    }
    // Taken once per call. The padded rerun in decode expects only the new bytes, which shows the
    // count starts again after it is taken.
    result.dribble = decoder.TakeDribble();
    return result;
}

QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray ToBytes(const ByteValueArray& values, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(values.Get(i)));
    return bytes;
}

// The quint8 cast keeps bytes from 0x80 up as 128 to 255 rather than negative values.
ByteValueArray Values(const QByteArray& bytes)
{
    ByteValueArray values(0, static_cast<int>(bytes.size()) - 1);
    for (int i = 0; i < bytes.size(); ++i)
        values.Set(i, static_cast<quint8>(bytes[i]));
    return values;
}

} // namespace

class TestSyncEscCodec : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void decode_anySplitGivesSameMessages_data();
    void decode_anySplitGivesSameMessages();
    void decode_ringOfThirtyTwoSlots();
    void decode_longFrameKeepsFullLengthButStoresFirstValues();
    void decode_resetDropsPartialFrame();

    void encode_data();
    void encode();
    void encode_largestNStillDecodes_data();
    void encode_largestNStillDecodes();
    void encode_growsOutOnlyWhenTooShort();

    void compensatedCharacters_data();
    void compensatedCharacters();
};

void TestSyncEscCodec::decode_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<qint64>("dribble");

    const int plain = int(Form::Plain);
    const int rs485 = int(Form::Rs485);
    // Length 03 counts opcode, data and checksum. The checksum makes length, opcode and data sum
    // to zero modulo 256: 03 + 10 + 05 = 0x18, and 0x100 - 0x18 = 0xE8.
    QTest::newRow("worked frame") << plain << Format() << Bytes("BA 03 10 05 E8") << QStringList{"10: 05"}
                                  << qint64(0);
    // DA BA stands for a data BA and DA DA for a data DA. The checksum uses the unescaped values:
    // 04 + 10 + BA + DA = 0x1A8, giving 0x58.
    QTest::newRow("sync and escape in data")
        << plain << Format() << Bytes("BA 04 10 DA BA DA DA 58") << QStringList{"10: BA DA"} << qint64(0);
    // 03 + 10 + 33 = 0x46 makes the checksum BA, so the checksum too is sent escaped.
    QTest::newRow("escaped checksum")
        << plain << Format() << Bytes("BA 03 10 33 DA BA") << QStringList{"10: 33"} << qint64(0);
    QTest::newRow("opcode only") << plain << Format() << Bytes("BA 02 07 F7") << QStringList{"07:"}
                                 << qint64(0);
    // Dribble counts 00 11 22, 33 and 44: five bytes outside frames.
    QTest::newRow("bytes around frames are dribble")
        << plain << Format() << Bytes("00 11 22 BA 03 10 05 E8 33 BA 03 01 00 FC 44")
        << QStringList{"10: 05", "01: 00"} << qint64(5);
    // After an escape, a value that is neither sync nor escape abandons the frame and counts as
    // one dribble byte; bytes of the frame already taken do not count. In the length field this
    // makes 03 dribble, then 10 05 E8 are noise, four in all.
    QTest::newRow("bad escape abandons with one dribble byte")
        << plain << Format() << Bytes("BA 04 10 DA 41 BA 03 10 05 E8") << QStringList{"10: 05"} << qint64(1);
    QTest::newRow("bad escape in length")
        << plain << Format() << Bytes("BA DA 03 10 05 E8") << QStringList{} << qint64(4);
    // A sync that is not escaped inside a frame drops the partial frame and starts a new one at
    // that sync.
    QTest::newRow("unescaped sync restarts the frame")
        << plain << Format() << Bytes("BA 05 10 01 BA 03 10 05 E8") << QStringList{"10: 05"} << qint64(1);
    // A checksum mismatch drops the frame without adding to the dribble count.
    QTest::newRow("wrong checksum is dropped silently")
        << plain << Format() << Bytes("BA 03 10 05 E9 BA 03 10 05 E8") << QStringList{"10: 05"} << qint64(0);
    // Each rejected length value counts as one dribble byte, here 01 and 00.
    QTest::newRow("length 1 or 0 abandons")
        << plain << Format() << Bytes("BA 01 BA 00 BA 03 10 05 E8") << QStringList{"10: 05"} << qint64(2);
    // Extended length sends two length values, here 00 03 for a length of 3, and both enter the
    // checksum.
    QTest::newRow("extended length") << plain << Format(8, true) << Bytes("BA 00 03 10 05 E8")
                                     << QStringList{"10: 05"} << qint64(0);
    // With 7 data bits the sync 0xBA becomes 0x3A and sums wrap at 128: 0x80 - 0x18 = 0x68.
    QTest::newRow("7 bits") << plain << Format(7) << Bytes("3A 03 10 05 68") << QStringList{"10: 05"}
                            << qint64(0);
    // Input bytes are masked to 7 bits, so 83 90 85 read as 03 10 05 and E8 as the checksum 68.
    QTest::newRow("7 bits, values masked")
        << plain << Format(7) << Bytes("3A 83 90 85 E8") << QStringList{"10: 05"} << qint64(0);
    // Under 7 bits a raw BA is no sync but one dribble byte ahead of the frame.
    QTest::newRow("7 bits, BA is no sync")
        << plain << Format(7) << Bytes("BA 3A 03 10 05 68") << QStringList{"10: 05"} << qint64(1);
    QTest::newRow("7 bits, escapes") << plain << Format(7) << Bytes("3A 04 10 5A 3A 5A 5A 58")
                                     << QStringList{"10: 3A 5A"} << qint64(0);
    // Equal sync and escape values are moved apart, sync up by one and escape down, so 0x55 syncs
    // as 0x56.
    QTest::newRow("colliding characters move apart")
        << plain << Format(8, false, 0x55, 0x55) << Bytes("56 03 10 05 E8") << QStringList{"10: 05"}
        << qint64(0);
    // Under 5 bits, 0xBA and 0xDA both mask to 0x1A, so sync becomes 0x1B and escape 0x19.
    // Checksum: 04 + 10 + 1B + 05 = 0x34, masked 0x14, and 0x20 - 0x14 = 0x0C.
    QTest::newRow("5 bits, default characters collide")
        << plain << Format(5) << Bytes("1B 04 10 19 1B 05 0C") << QStringList{"10: 1B 05"} << qint64(0);

    // RS485 frames carry destination then source, two values each, after the opcode. Length 07
    // counts them together with the opcode, one data value and the checksum.
    QTest::newRow("rs485 to broadcast from 3") << rs485 << Format() << Bytes("BA 07 10 FF FF 00 03 05 E3")
                                               << QStringList{"FFFF<0003 10: 05"} << qint64(0);
    // The decoder does not filter on the destination address.
    QTest::newRow("rs485 to another station is decoded too")
        << rs485 << Format() << Bytes("BA 07 10 00 05 00 03 05 DC") << QStringList{"0005<0003 10: 05"}
        << qint64(0);
    QTest::newRow("rs485 opcode and addresses only")
        << rs485 << Format() << Bytes("BA 06 01 FF FE 00 01 FB") << QStringList{"FFFE<0001 01:"} << qint64(0);
    QTest::newRow("rs485 escaped addresses") << rs485 << Format() << Bytes("BA 07 10 DA BA DA DA FF FE 05 53")
                                             << QStringList{"BADA<FFFE 10: 05"} << qint64(0);
    // An RS485 length below 6 cannot hold opcode, both addresses and checksum, so it is abandoned
    // as one dribble byte.
    QTest::newRow("rs485 length below 6 abandons")
        << rs485 << Format() << Bytes("BA 05 BA 07 10 FF FF 00 03 05 E3") << QStringList{"FFFF<0003 10: 05"}
        << qint64(1);
    QTest::newRow("rs485 extended length")
        << rs485 << Format(8, true) << Bytes("BA 00 07 10 FF FF 00 03 05 E3")
        << QStringList{"FFFF<0003 10: 05"} << qint64(0);
    // Length 03 is rejected for RS485 as one dribble byte, and 10 05 E8 are then three bytes of
    // noise.
    QTest::newRow("plain frame is no rs485 frame")
        << rs485 << Format() << Bytes("BA 03 10 05 E8") << QStringList{} << qint64(1 + 3);
}

void TestSyncEscCodec::decode()
{
    QFETCH(int, form);
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, messages);
    QFETCH(qint64, dribble);

    SyncEscDecoder decoder{Form(form)};
    decoder.SetFormat(format);
    const Decoded decoded = Decode(decoder, Form(form), input);
    QCOMPARE(decoded.messages, messages);
    QCOMPARE(decoded.dribble, dribble);

    // Again with noise after it, so that data runs see enough bytes to be taken many at a time.
    const QByteArray noise(32, '\x11');
    // The same decoder is reused, so the second pass also checks that it is back to hunting after
    // the first input.
    const Decoded padded = Decode(decoder, Form(form), input + noise);
    QCOMPARE(padded.messages, messages);
    QCOMPARE(padded.dribble, dribble + noise.size());
}

void TestSyncEscCodec::decode_anySplitGivesSameMessages_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<QByteArray>("input");

    // Noise, frames with escapes in every field, broken frames and long runs of plain data values.
    QByteArray longData(300, '\x42');
    // A BA in the middle of the long data forces one escape inside a run of plain values.
    longData[150] = '\xBA';
    ByteValueArray source = Values(QByteArray("\x10", 1) + longData);
    ByteValueArray frame;
    // Extended length is needed, since 301 values plus the checksum exceed what one 8-bit length
    // value holds.
    const int longCount = MessSyncEsc(frame, source, static_cast<int>(source.Length()), Format(8, true));
    const QByteArray longFrame = ToBytes(frame, longCount);

    QTest::newRow("plain")
        << int(Form::Plain) << Format()
        << Bytes("00 11 BA 04 10 DA BA DA DA 58 22 BA 04 10 DA 41 BA 05 10 01 BA 03 10 33 DA BA "
                 "BA 03 10 05 E9 BA 01 DA BA 02 07 F7");
    // "BA 00 03 10 05" lacks its checksum, so the next long frame's sync restarts decoding.
    QTest::newRow("plain extended, long frame")
        << int(Form::Plain) << Format(8, true)
        << Bytes("33 BA 00 03 10 05 E8") + longFrame + Bytes("BA 00 03 10 05") + longFrame;
    QTest::newRow("rs485")
        << int(Form::Rs485) << Format()
        << Bytes("BA 07 10 DA BA DA DA FF FE 05 53 BA 07 10 FF BA 07 10 FF FF 00 03 05 E3 BA 05 44");
}

void TestSyncEscCodec::decode_anySplitGivesSameMessages()
{
    QFETCH(int, form);
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, input);

    SyncEscDecoder whole{Form(form)};
    whole.SetFormat(format);
    const Decoded expected = Decode(whole, Form(form), input);
    // Enough messages and dribble are required for a split mismatch to be able to show.
    QVERIFY(expected.messages.size() >= 2);
    QVERIFY(expected.dribble > 0);

    const auto check = [&](const Decoded& got, const char* how) {
        if (got.messages != expected.messages || got.dribble != expected.dribble)
            QFAIL(qPrintable(QStringLiteral("%1: %2 dribble %3, whole %4 dribble %5")
                                 .arg(QLatin1String(how), got.messages.join(QLatin1Char('|')))
                                 .arg(got.dribble)
                                 .arg(expected.messages.join(QLatin1Char('|')))
                                 .arg(expected.dribble)));
    };
    // Every chunk size from 1 to 33 and every single cut point, each with a fresh decoder, must
    // match one whole feed. For a cut, the dribble of the two Decode calls is added.
    for (qsizetype chunk = 1; chunk <= 33; ++chunk) {
        SyncEscDecoder decoder{Form(form)};
        decoder.SetFormat(format);
        check(Decode(decoder, Form(form), input, chunk),
              qPrintable(QStringLiteral("chunks of %1").arg(chunk)));
    }
    for (qsizetype at = 1; at < input.size(); ++at) {
        SyncEscDecoder decoder{Form(form)};
        decoder.SetFormat(format);
        Decoded got = Decode(decoder, Form(form), input.left(at));
        const Decoded rest = Decode(decoder, Form(form), input.mid(at));
        got.messages += rest.messages;
        got.dribble += rest.dribble;
        check(got, qPrintable(QStringLiteral("split at %1").arg(at)));
    }
}

void TestSyncEscCodec::decode_ringOfThirtyTwoSlots()
{
    // 40 frames in one chunk; the decoder stops after each one, so the caller sees every slot while it holds
    // its message, and the ring wraps after 32.
    QByteArray stream;
    // The array holds two values, opcode and one data value, so each frame is BA 03 op data
    // checksum, five bytes.
    ByteValueArray source(0, 1), frame;
    for (int i = 0; i < 40; ++i) {
        source.Set(0, static_cast<qint16>(0x20 + i));
        source.Set(1, static_cast<qint16>(i));
        stream += ToBytes(frame, MessSyncEsc(frame, source, 2, Format()));
    }
    SyncEscDecoder decoder;
    qsizetype used = 0;
    for (int i = 0; i < 40; ++i) {
        bool completed = false;
        // One Feed over all remaining bytes stops right after a frame, so used grows by exactly
        // five each time.
        used += decoder.Feed(stream.constData() + used, stream.size() - used, completed);
        QVERIFY(completed);
        QCOMPARE(used, (i + 1) * 5);
        QCOMPARE(decoder.LastIndex(), i % 32);
        QCOMPARE(decoder.Slot(decoder.LastIndex()).opcode, 0x20 + i);
        QCOMPARE(decoder.Slot(decoder.LastIndex()).data.Get(0), i);
    }
    // Slots not yet reused keep their messages.
    QCOMPARE(decoder.Slot(8).opcode, 0x20 + 8);
    // Slot 7 was last written by frame 39, since 39 mod 32 = 7, while slot 8 still holds frame 8.
    QCOMPARE(decoder.Slot(7).opcode, 0x20 + 39);
}

void TestSyncEscCodec::decode_longFrameKeepsFullLengthButStoresFirstValues()
{
    // 12000 data values: the table keeps the first 10241, the length all of them, and the checksum covers
    // the dropped ones too.
    const int dataCount = 12000;
    // Index 0 is the opcode and 1 to 12000 are data, so the array spans 12001 values.
    ByteValueArray source(0, dataCount);
    source.Set(0, 0x33);
    for (int i = 1; i <= dataCount; ++i)
        source.Set(i, static_cast<qint16>((i * 7) & 0xFF));
    ByteValueArray frame;
    // Extended length is required past 255 values; 12001 stays under the 16383 cap.
    const int count = MessSyncEsc(frame, source, dataCount + 1, Format(8, true));

    for (const Form form : {Form::Plain, Form::Rs485}) {
        SyncEscDecoder decoder{form};
        decoder.SetFormat(Format(8, true));
        bool completed = false;
        const QByteArray bytes = ToBytes(frame, count);
        QCOMPARE(decoder.Feed(bytes.constData(), bytes.size(), completed), bytes.size());
        QVERIFY(completed);
        const SyncEscMessage& message = decoder.Slot(decoder.LastIndex());
        // For RS485 the first four data values are the addresses, so the length and the stored
        // values start four later.
        const int addressValues = form == Form::Rs485 ? 4 : 0;
        QCOMPARE(message.length, dataCount - addressValues);
        // The stored table stops at MaxStoredValues while length keeps the full count.
        QCOMPARE(message.data.Length(), SyncEscMessage::MaxStoredValues);
        for (int i = 0; i < SyncEscMessage::MaxStoredValues; ++i) {
            if (message.data.Get(i) != source.Get(1 + addressValues + i))
                QFAIL(qPrintable(QStringLiteral("value %1 differs").arg(i)));
        }
    }
}

void TestSyncEscCodec::decode_resetDropsPartialFrame()
{
    SyncEscDecoder decoder;
    QVERIFY(Decode(decoder, Form::Plain, Bytes("BA 03 10")).messages.isEmpty());
    // Reset drops the partial "BA 03 10", so 05 E8 become two dribble bytes.
    decoder.Reset();
    // Hunting again: the rest of the old frame is noise, although it would have completed it.
    const Decoded decoded = Decode(decoder, Form::Plain, Bytes("05 E8 BA 03 01 00 FC"));
    QCOMPARE(decoded.messages, QStringList{"01: 00"});
    QCOMPARE(decoded.dribble, 2);
}

void TestSyncEscCodec::encode_data()
{
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<int>("dstAddr"); // -1: plain frame
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("opcode and byte") << Format() << -1 << Bytes("10 05") << Bytes("BA 03 10 05 E8");
    QTest::newRow("opcode only, data 0") << Format() << -1 << Bytes("01 00") << Bytes("BA 03 01 00 FC");
    QTest::newRow("sync and escape in data")
        << Format() << -1 << Bytes("10 BA DA") << Bytes("BA 04 10 DA BA DA DA 58");
    QTest::newRow("checksum escaped") << Format() << -1 << Bytes("10 33") << Bytes("BA 03 10 33 DA BA");
    QTest::newRow("extended length") << Format(8, true) << -1 << Bytes("10 05") << Bytes("BA 00 03 10 05 E8");
    QTest::newRow("7 bits") << Format(7) << -1 << Bytes("10 05") << Bytes("3A 03 10 05 68");
    QTest::newRow("7 bits, values masked") << Format(7) << -1 << Bytes("90 85") << Bytes("3A 03 10 05 68");
    QTest::newRow("7 bits, BA is sent as escaped 3A")
        << Format(7) << -1 << Bytes("10 BA DA") << Bytes("3A 04 10 5A 3A 5A 5A 58");
    QTest::newRow("5 bits, collision")
        << Format(5) << -1 << Bytes("10 1B 05") << Bytes("1B 04 10 19 1B 05 0C");
    // The encoder writes the destination and FFFE into the four values after the opcode and
    // ignores what the source holds there, as 00 00 00 00 and 11 22 33 44 show.
    QTest::newRow("rs485 broadcast") << Format() << 0xFFFF << Bytes("10 00 00 00 00 05")
                                     << Bytes("BA 07 10 FF FF FF FE 05 E9");
    // 0xBADA puts both a sync and an escape value into the address, and each is sent escaped.
    QTest::newRow("rs485 escaped address")
        << Format() << 0xBADA << Bytes("10 11 22 33 44 05") << Bytes("BA 07 10 DA BA DA DA FF FE 05 53");
    QTest::newRow("rs485 opcode only")
        << Format() << 3 << Bytes("01 00 00 00 00") << Bytes("BA 06 01 00 03 FF FE F9");
}

void TestSyncEscCodec::encode()
{
    QFETCH(FrameFormat, format);
    QFETCH(int, dstAddr);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);

    ByteValueArray out;
    const ByteValueArray src = Values(source);
    const int srcLen = static_cast<int>(source.size());
    // Both encoders return the number of values written to out, which ToBytes then reads.
    const int count = dstAddr < 0 ? MessSyncEsc(out, src, srcLen, format)
                                  : MessSyncEscRS485(out, dstAddr, src, srcLen, format);
    QCOMPARE(ToBytes(out, count).toHex(' ').toUpper(), expected.toHex(' ').toUpper());

    // What the encoder sends, the decoder reads back.
    const Form form = dstAddr < 0 ? Form::Plain : Form::Rs485;
    SyncEscDecoder decoder{form};
    decoder.SetFormat(format);
    // Feeding the expected bytes back must yield the one frame with no dribble.
    const Decoded decoded = Decode(decoder, form, expected);
    QCOMPARE(decoded.messages.size(), 1);
    QCOMPARE(decoded.dribble, 0);
}

void TestSyncEscCodec::encode_largestNStillDecodes_data()
{
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<int>("srcLen");
    QTest::addColumn<int>("sentN");

    // With one length value, N = mask would need a length of mask + 1: one value less is sent. The same
    // holds for two length values below 8 bits, where the 16383 cap does not apply.
    QTest::newRow("8 bits, 300 asked") << Format() << 300 << 254;
    QTest::newRow("8 bits, mask asked") << Format() << 255 << 254;
    QTest::newRow("8 bits, fits") << Format() << 254 << 254;
    // The 7-bit mask is 127, leaving room for 126 values.
    QTest::newRow("7 bits") << Format(7) << 200 << 126;
    // Two 5-bit length values give 10 bits, at most 1023, so 1022 values.
    QTest::newRow("5 bits extended") << Format(5, true) << 5000 << 1022;
    QTest::newRow("8 bits extended, capped") << Format(8, true) << 20000 << 16383;
    // 185 values give a length of 186 = 0xBA, which is sent escaped and still decodes.
    QTest::newRow("length value equal to sync") << Format() << 185 << 185;
}

void TestSyncEscCodec::encode_largestNStillDecodes()
{
    QFETCH(FrameFormat, format);
    QFETCH(int, srcLen);
    QFETCH(int, sentN);

    ByteValueArray source(0, srcLen - 1);
    for (int i = 0; i < srcLen; ++i)
        source.Set(i, static_cast<qint16>(i * 13 + 1));
    ByteValueArray out;
    const int count = MessSyncEsc(out, source, srcLen, format);

    SyncEscDecoder decoder;
    decoder.SetFormat(format);
    bool completed = false;
    const QByteArray bytes = ToBytes(out, count);
    QCOMPARE(decoder.Feed(bytes.constData(), bytes.size(), completed), bytes.size());
    QVERIFY(completed);
    const SyncEscMessage& message = decoder.Slot(decoder.LastIndex());
    // Length holds data values only, one fewer than were sent, because the opcode is not counted.
    QCOMPARE(message.length, sentN - 1);
    QCOMPARE(message.opcode, source.Get(0) & format.Mask());
    // Only stored values can be compared, up to MaxStoredValues.
    for (int i = 0; i < std::min(sentN - 1, SyncEscMessage::MaxStoredValues); ++i) {
        if (message.data.Get(i) != (source.Get(i + 1) & format.Mask()))
            QFAIL(qPrintable(QStringLiteral("value %1 differs").arg(i)));
    }
}

void TestSyncEscCodec::encode_growsOutOnlyWhenTooShort()
{
    const ByteValueArray source = Values(Bytes("10 BA"));
    ByteValueArray large(0, 99);
    for (int i = 0; i < 100; ++i)
        large.Set(i, 7);
    // An out array that is already long enough keeps its length of 100. Only six values are
    // written, so the seventh still holds 7. The checksum 03 + 10 + BA = 0xCD gives 0x33.
    QCOMPARE(MessSyncEsc(large, source, 2, Format()), 6);
    QCOMPARE(large.Length(), 100);
    QCOMPARE(ToBytes(large, 7), Bytes("BA 03 10 DA BA 33 07"));

    ByteValueArray small(0, 1);
    // A two-value array grows to exactly the six values written.
    QCOMPARE(MessSyncEsc(small, source, 2, Format()), 6);
    QCOMPARE(ToBytes(small, static_cast<int>(small.Length())), Bytes("BA 03 10 DA BA 33"));
}

void TestSyncEscCodec::compensatedCharacters_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("sync");
    QTest::addColumn<int>("esc");
    QTest::addColumn<int>("compensatedSync");
    QTest::addColumn<int>("compensatedEsc");
    QTest::newRow("defaults") << 8 << 186 << 218 << 186 << 218;
    QTest::newRow("7 bits") << 7 << 186 << 218 << 58 << 90;
    // A data width of 0 is treated as 8 bits.
    QTest::newRow("no width yet means 8 bits") << 0 << 186 << 218 << 186 << 218;
    // On a collision, sync moves up by one and escape down, both wrapping within the mask: 255
    // gives sync 0 and escape 254, and 0 gives 1 and 255.
    QTest::newRow("collide") << 8 << 100 << 100 << 101 << 99;
    QTest::newRow("collide at the top wraps") << 8 << 255 << 255 << 0 << 254;
    QTest::newRow("collide at zero wraps") << 8 << 0 << 0 << 1 << 255;
    // Under 7 bits 0x80 masks to 0, which collides with escape 0, so they become 1 and 127.
    QTest::newRow("collide after masking") << 7 << 0x80 << 0x00 << 1 << 127;
}

void TestSyncEscCodec::compensatedCharacters()
{
    QFETCH(int, dataBits);
    QFETCH(int, sync);
    QFETCH(int, esc);
    QFETCH(int, compensatedSync);
    QFETCH(int, compensatedEsc);
    FrameFormat format;
    format.dataBits = dataBits;
    format.syncChar = static_cast<quint16>(sync);
    format.escChar = static_cast<quint16>(esc);
    QCOMPARE(int(format.CompensatedSync()), compensatedSync);
    QCOMPARE(int(format.CompensatedEsc()), compensatedEsc);
}

QTEST_APPLESS_MAIN(TestSyncEscCodec)

#include "tst_syncesccodec.moc"
