/*
 * Checks the DMP framing both ways. MessDmp must produce exact byte strings. DmpDecoder must turn
 * byte streams back into messages, drop malformed ones without losing the next, give the same
 * result however the stream is split, and reuse a fixed ring of message slots. Decoded messages
 * are compared as one-line descriptions built by Describe, so a failing row shows every field.
 * Decode feeds a stream through FeedInChunks and collects a description for each completed slot,
 * or only the error text FeedInChunks returns. The simulation test shows a decoder mode where each
 * fed chunk becomes one message as it stands.
 */
#include "comm/DmpCodec.h"
#include "support/FeedInChunks.h"

#include <QTest>
#include <initializer_list>
#include <set>

namespace {

// ASCII control codes that the framing treats specially; as char they compare and append directly
// with QByteArray bytes.
constexpr char NUL = 0, SOH = 1, STX = 2, EOT = 4, ENQ = 5, ACK = 6, CR = 13, DLE = 16, DC3 = 19, NAK = 21;

// Truncates each integer code to a char, so tables can mix control codes, letters and raw byte
// values.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// Appends the check character, so that a malformed message fails only on the rule it breaks.
QByteArray WithCheck(std::initializer_list<int> values)
{
    QByteArray out = Bytes(values);
    char check = 0;
    // DLE bytes are left out of the exclusive-or; for Worked it runs 01^41^2E^30^77^02^41^42^0D^04
    // and comes to 21, its last byte.
    for (const char c : std::as_const(out))
        check ^= c == DLE ? 0 : c;
    return out + check;
}

// One message as one line, so that a table compares every field and a failure shows them all.
QString Describe(const DmpMessage& m)
{
    // Station is printed with no decimals, so 0x12345678 reads as a whole number; data is shown as
    // spaced hex so control bytes are visible.
    return QStringLiteral("station=%1 port=%2 function=%3 transparent=%4 data=%5")
        .arg(m.station, 0, 'f', 0)
        .arg(m.port)
        .arg(m.function)
        .arg(m.transparent ? 1 : 0)
        .arg(QString::fromLatin1(m.data.toHex(' ')));
}

// Port and function are narrowed to qint16 as the message fields hold them, so the text matches a
// decoded message exactly.
QString Expect(double station, int port, int function, bool transparent, const QByteArray& data)
{
    DmpMessage m;
    m.station = station;
    m.port = static_cast<qint16>(port);
    m.function = static_cast<qint16>(function);
    m.transparent = transparent;
    m.data = data;
    return Describe(m);
}

// What stream decodes to, fed in chunks of chunkSize (0: whole).
QStringList Decode(DmpDecoder& decoder, const QByteArray& stream, qsizetype chunkSize = 0)
{
    QStringList out;
    // The slot is described at once, since later messages reuse slots, as the ring test shows.
    const QString error =
        FeedInChunks(decoder, stream, chunkSize, [&](int slot) { out << Describe(decoder.Slot(slot)); });
    // A non-empty error replaces all messages, so any feeding failure shows up as its own text in
    // the comparison.
    return error.isEmpty() ? out : QStringList{error};
}

// A fresh decoder, so no half-read message from an earlier stream carries over.
QStringList Decode(const QByteArray& stream, qsizetype chunkSize = 0)
{
    DmpDecoder decoder;
    return Decode(decoder, stream, chunkSize);
}

// Station 1 as A, port 0 as dot and digit, function w, STX, data AB, the CR the encoder adds, EOT
// and the check 21.
const QByteArray Worked = Bytes({SOH, 'A', '.', '0', 'w', STX, 'A', 'B', CR, EOT, 0x21});

} // namespace

class TestDmpCodec : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();

    void decode_data();
    void decode();
    void decode_sameForEverySplit();
    void decode_encodedMessagesComeBack_data();
    void decode_encodedMessagesComeBack();
    void decode_checkCharacterEqualToDle();
    void decode_ringWrapsAndKeepsItsBuffers();

    void simulation_eachChunkIsOneMessage();
};

void TestDmpCodec::encode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("station");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("oip");
    QTest::addColumn<QByteArray>("expected");

    // Port 0 gives a dot, the digit and STX before the data, and function w gets a trailing CR.
    QTest::newRow("port, STX, CR end") << QByteArray("AB") << 1.0 << int('w') << 0 << false << Worked;
    // EOT in data switches to DLE STX ... DLE EOT framing; the data's own EOT, CR and letters pass
    // bare, the other listed controls each get a DLE in front, and no CR is added.
    QTest::newRow("EOT in data: DLE framing, specials escaped")
        << Bytes({EOT, NUL, SOH, STX, ENQ, ACK, DLE, DC3, NAK, CR, 'X'}) << 1.0 << int('w') << 0 << false
        << Bytes({SOH, 'A', '.', '0', 'w', DLE, STX, EOT, DLE, NUL, DLE, SOH, DLE, STX, DLE,
                  ENQ, DLE, ACK, DLE, DLE, DLE, DC3, DLE, NAK, CR,  'X', DLE, EOT, 'x'});
    // Port -1 leaves out dot, digit and STX; station 0 is the single letter P.
    QTest::newRow("no port: no dot, no STX") << QByteArray("hi") << 0.0 << int('s') << -1 << false
                                             << Bytes({SOH, 'P', 's', 'h', 'i', CR, EOT, '*'});
    // Function r gets no trailing CR even with empty data; station 496 (0x1F0) is written A O P,
    // one letter per hex digit with 0 as P.
    QTest::newRow("function r has no CR")
        << QByteArray() << 496.0 << int('r') << -1 << false << Bytes({SOH, 'A', 'O', 'P', 'r', EOT, 0x29});
    // Port 12 is written as its last digit, 2.
    QTest::newRow("port above 9 keeps its last digit")
        << QByteArray("hi") << 2.0 << int('s') << 12 << false
        << Bytes({SOH, 'B', '.', '2', 's', STX, 'h', 'i', CR, EOT, '&'});
    // A negative station writes no letters; dot, port and STX still follow.
    QTest::newRow("negative station has no letters")
        << QByteArray() << -1.0 << int('w') << 0 << false << Bytes({SOH, '.', '0', 'w', STX, CR, EOT, 'c'});
    // OIP mode sends only the data and CR LF, without SOH, letters or check.
    QTest::newRow("OIP: text and CR LF")
        << QByteArray("AB") << 1.0 << int('w') << 0 << true << QByteArray("AB\r\n");
}

void TestDmpCodec::encode()
{
    QFETCH(QByteArray, data);
    QFETCH(double, station);
    QFETCH(int, function);
    QFETCH(int, port);
    QFETCH(bool, oip);
    QFETCH(QByteArray, expected);
    // Compared as hex so a failure shows control bytes readably.
    QCOMPARE(MessDmp(data, station, static_cast<qint16>(function), static_cast<qint16>(port), oip).toHex(' '),
             expected.toHex(' '));
}

void TestDmpCodec::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    // The encoder's CR comes back as the last data byte.
    const QString worked = Expect(1, 0, 'w', false, "AB\r");

    QTest::newRow("message") << Worked << QStringList{worked};
    // With no letters the station reads as 0 and, with no dot, the port as -1; the check is built
    // inline.
    QTest::newRow("no station letters read as 0")
        << Bytes({SOH, 'w', EOT, 'w' ^ SOH ^ EOT}) << QStringList{Expect(0, -1, 'w', false, {})};
    // Eight letters is the most accepted; the ninth-letter row below is refused.
    QTest::newRow("eight letters") << MessDmp("", 0x12345678, 'q', 3, false)
                                   << QStringList{Expect(0x12345678, 3, 'q', false, "\r")};
    // Each control outside a message decodes alone, with station and port -1 and the control as
    // function.
    QTest::newRow("lone controls") << Bytes({ENQ, ACK, NAK, DC3})
                                   << QStringList{
                                          Expect(-1, -1, ENQ, false, {}), Expect(-1, -1, ACK, false, {}),
                                          Expect(-1, -1, NAK, false, {}), Expect(-1, -1, DC3, false, {})};
    // Bytes before SOH, CR LF and 0xFF among them, are dropped without a message.
    QTest::newRow("noise between messages is skipped")
        << QByteArray("xyz\r\n" + Worked + "\xff" + Worked) << QStringList{worked, worked};
    // Inside STX data these controls are ordinary bytes and neither end nor restart the message.
    QTest::newRow("controls inside data are data")
        << MessDmp(Bytes({ENQ, ACK, SOH}), 1, 'w', 0, false)
        << QStringList{Expect(1, 0, 'w', false, Bytes({ENQ, ACK, SOH, CR}))};

    // Each broken message is followed by a good one, which must still come through alone.
    QByteArray badCheck = Worked;
    // Worked's check is 21, so 22 is wrong.
    badCheck[badCheck.size() - 1] = 0x22;
    QTest::newRow("wrong check") << badCheck + Worked << QStringList{worked};
    QByteArray nineLetters = MessDmp("", 0x12345678, 'w', 0, false);
    // XORing the inserted A into the check keeps the check right, so the message fails only for
    // its ninth letter.
    nineLetters.insert(1, 'A');
    nineLetters.back() = static_cast<char>(nineLetters.back() ^ 'A');
    QTest::newRow("ninth station letter") << nineLetters + Worked << QStringList{worked};
    // Unlike a lone ENQ, one inside a header produces no control message.
    QTest::newRow("ENQ inside the header abandons, no control")
        << WithCheck({SOH, 'A', ENQ, '.', '0', 'w', STX, CR, EOT}) + Worked << QStringList{worked};
    QTest::newRow("port not a digit")
        << WithCheck({SOH, 'A', '.', 'x', 'w', STX, CR, EOT}) + Worked << QStringList{worked};
    QTest::newRow("second dot") << WithCheck({SOH, 'A', '.', '1', '.', 'w', STX, CR, EOT}) + Worked
                                << QStringList{worked};
    QTest::newRow("upper-case function")
        << WithCheck({SOH, 'A', '.', '1', 'W', STX, CR, EOT}) + Worked << QStringList{worked};
    QTest::newRow("STX before the function")
        << WithCheck({SOH, 'A', STX, 'w', CR, EOT}) + Worked << QStringList{worked};
    // Port -1 sends no STX, so data follows the function directly and the message is dropped.
    QTest::newRow("data without STX") << MessDmp("AB", 1, 'w', -1, false) + Worked << QStringList{worked};
    // With no EOT the data goes in plain form, so the DLE is bare and the decoder refuses it.
    QTest::newRow("DLE in plain data")
        << MessDmp(Bytes({'A', DLE, 'B'}), 1, 'w', 0, false) + Worked << QStringList{worked};
    // 1023 bytes plus the added CR make 1024 data bytes, which still decode.
    QTest::newRow("1024 data characters")
        << MessDmp(QByteArray(1023, 'd'), 1, 'w', 0, false)
        << QStringList{Expect(1, 0, 'w', false, QByteArray(1023, 'd') + "\r")};
    // 1024 plus CR is 1025, one over, so the message is dropped and the next still arrives.
    QTest::newRow("1025 data characters")
        << MessDmp(QByteArray(1024, 'd'), 1, 'w', 0, false) + Worked << QStringList{worked};
    // The EOTs make it transparent, so no CR is added; the escaped DLE is the 1025th data byte.
    QTest::newRow("1025 transparent, the last escaped")
        << MessDmp(QByteArray(1024, EOT) + Bytes({DLE}), 1, 'w', 0, false) + Worked << QStringList{worked};
}

void TestDmpCodec::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QCOMPARE(Decode(stream), expected);
}

void TestDmpCodec::decode_sameForEverySplit()
{
    // Every state boundary falls inside some chunk size: transparent escapes, the check, controls.
    const QByteArray stream = Worked + Bytes({ENQ}) +
                              MessDmp(Bytes({EOT, DLE, SOH, 'z'}), 0xABC, 'g', 7, false) +
                              Bytes({SOH, 'A', '.', 'x'}) + MessDmp("", 5, 'r', -1, false) + "noise" + Worked;
    // Five messages: Worked, the lone ENQ, the transparent message, the r message and the last
    // Worked; the broken SOH A . x header and the noise give nothing.
    const QStringList whole = Decode(stream);
    QCOMPARE(whole.size(), 5);
    // Prime chunk sizes make the splits fall at many different offsets.
    for (const qsizetype chunk : {1, 2, 3, 5, 7, 11})
        QCOMPARE(Decode(stream, chunk), whole);
}

void TestDmpCodec::decode_encodedMessagesComeBack_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("station");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("transparent");

    // All 256 byte values, so the transparent path must escape and restore every special control.
    QByteArray everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    QTest::newRow("plain") << QByteArray("status?") << 3.0 << int('t') << 1 << QByteArray("status?\r")
                           << false;
    // 4294967295 (0xFFFFFFFF) needs all eight letters; r data comes back without a CR.
    QTest::newRow("function r") << QByteArray("raw") << 4294967295.0 << int('r') << 9 << QByteArray("raw")
                                << false;
    // Data holding EOT is sent transparent and comes back unchanged with the flag set.
    QTest::newRow("every byte, transparent") << everyByte << 16.0 << int('a') << 0 << everyByte << true;
    // 1024 transparent bytes is exactly the limit, one under the 1025 refused in decode_data.
    QTest::newRow("transparent, 1024")
        << QByteArray(1024, EOT) << 1.0 << int('z') << 2 << QByteArray(1024, EOT) << true;
}

void TestDmpCodec::decode_encodedMessagesComeBack()
{
    QFETCH(QByteArray, data);
    QFETCH(double, station);
    QFETCH(int, function);
    QFETCH(int, port);
    QFETCH(QByteArray, received);
    QFETCH(bool, transparent);
    const QByteArray message =
        MessDmp(data, station, static_cast<qint16>(function), static_cast<qint16>(port), false);
    const QStringList expected{Expect(station, port, function, transparent, received)};
    QCOMPARE(Decode(message), expected);
    // Byte-by-byte feeding must give the same message as feeding the whole.
    QCOMPARE(Decode(message, 1), expected);
}

void TestDmpCodec::decode_checkCharacterEqualToDle()
{
    // The check is never a framing DLE, even when the exclusive-or comes to 16.
    const QByteArray message = MessDmp("As", 1, 'w', 0, false);
    // Confirms the exclusive-or really is 16 here, so the case named is actually covered.
    QCOMPARE(message.back(), DLE);
    QCOMPARE(Decode(message), QStringList{Expect(1, 0, 'w', false, "As\r")});
}

void TestDmpCodec::decode_ringWrapsAndKeepsItsBuffers()
{
    // The slots' data buffers are reserved once and only change places; a cleared (freed) buffer would
    // show up as a small capacity, a fresh allocation as a new address.
    DmpDecoder decoder;
    QByteArray stream;
    for (int i = 0; i < 100; ++i)
        stream += MessDmp(QByteArray::number(i), 1, 'w', 0, false) + Bytes({ENQ});
    std::set<const char*> buffers;
    int count = 0;
    const char* at = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        bool completed = false;
        // The loop resumes at the first byte Feed did not consume, so each completion is seen
        // before the next message goes in.
        const qsizetype used = decoder.Feed(at, left, completed);
        at += used;
        left -= used;
        if (!completed)
            continue;
        // Slots are filled in turn and wrap at RingSize.
        QCOMPARE(decoder.LastIndex(), count % DmpDecoder::RingSize);
        const DmpMessage& m = decoder.Slot(decoder.LastIndex());
        // Even counts are message count/2 with that number plus CR as data; odd counts are the ENQ
        // after it.
        QCOMPARE(m.function, count % 2 ? qint16(ENQ) : qint16('w'));
        if (m.function == 'w')
            QCOMPARE(m.data, QByteArray::number(count / 2) + "\r");
        // A large capacity after ENQ messages with empty data shows the buffer was not freed.
        QVERIFY(m.data.capacity() >= DmpDecoder::MaxData);
        buffers.insert(m.data.constData());
        ++count;
    }
    // Each of the 100 messages and its ENQ completed once.
    QCOMPARE(count, 200);
    // RingSize slots plus one spare buffer are the most distinct addresses allowed.
    QVERIFY(buffers.size() <= DmpDecoder::RingSize + 1);
    // A message completed 32 deliveries ago is overwritten by the newest.
    QCOMPARE(decoder.Slot(decoder.LastIndex() + 1).data, QByteArray::number(84) + "\r");
}

void TestDmpCodec::simulation_eachChunkIsOneMessage()
{
    DmpDecoder decoder;
    // Each fed chunk becomes one message as it stands: station 1, port 1, function k and the chunk
    // as data, with framing ignored.
    decoder.SetSimulation(true, 'k');
    const QByteArray chunk = Worked + Bytes({ENQ, 0, 0xFF});
    const QString asIs = Expect(1, 1, 'k', false, chunk);
    QCOMPARE(Decode(decoder, chunk), QStringList{asIs});
    // Two chunks fed at once still make a single message.
    QCOMPARE(Decode(decoder, chunk + chunk), QStringList{Expect(1, 1, 'k', false, chunk + chunk)});
    // The 14-byte chunk in 5-byte pieces gives ceil(14/5) = 3 messages.
    QCOMPARE(Decode(decoder, chunk, 5).size(), (chunk.size() + 4) / 5);

    // Half a message before simulation does not leak into the first message after it.
    DmpDecoder switching;
    // Six bytes of Worked stop after STX, leaving the decoder inside a message.
    QCOMPARE(Decode(switching, Worked.left(6)), QStringList{});
    switching.SetSimulation(true, 'k');
    // Turning simulation on drops the half message, so the chunk comes back alone.
    QCOMPARE(Decode(switching, chunk), QStringList{asIs});
    switching.SetSimulation(false, 0);
    // The rest of the first Worked (A B CR EOT check) has no SOH and is skipped, so only the
    // second Worked decodes.
    QCOMPARE(Decode(switching, Worked.mid(6) + Worked), QStringList{Expect(1, 0, 'w', false, "AB\r")});
}

QTEST_GUILESS_MAIN(TestDmpCodec)
#include "tst_dmpcodec.moc"
