/*
 * Checks CrLfDecoder, which splits a byte stream into lines. Any CR or LF ends a line, and empty
 * lines are dropped. A control or non-ASCII byte throws away the line built so far, and a line
 * over 8192 characters is dropped whole. Feed consumes input up to and including the end of one
 * line and reports whether a line completed. That line then sits in one of RingSize reused
 * buffers, read through Line and LastIndex. The Decode helpers drive the decoder through
 * FeedInChunks and collect copies of each line.
 */
#include "comm/CrLfDecoder.h"
#include "support/FeedInChunks.h"

#include <QTest>
#include <set>

namespace {

// The lines of stream fed in chunks of chunkSize (0: whole). Lines are copied out deeply, so that the
// decoder's buffers stay its own.
QByteArrayList Decode(CrLfDecoder& decoder, const QByteArray& stream, qsizetype chunkSize = 0)
{
    QByteArrayList out;
    const QString error = FeedInChunks(decoder, stream, chunkSize, [&](int slot) {
        const QByteArray& line = decoder.Line(slot);
        out << QByteArray(line.constData(), line.size());
    });
    // A non-empty error from FeedInChunks replaces the lines, so the comparison fails showing that
    // text.
    return error.isEmpty() ? out : QByteArrayList{error.toLatin1()};
}

QByteArrayList Decode(const QByteArray& stream, qsizetype chunkSize = 0)
{
    // A fresh decoder per call keeps rows from sharing state.
    CrLfDecoder decoder;
    return Decode(decoder, stream, chunkSize);
}

} // namespace

class TestCrLfDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void decode_sameForEverySplit();
    void decode_lineWaitsForItsEndAcrossChunks();
    void decode_ringWrapsAndKeepsItsBuffers();
};

void TestCrLfDecoder::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("expected");

    QByteArray everyPrintable;
    for (char c = ' '; c <= '~'; ++c)
        everyPrintable += c;

    QTest::newRow("CR LF and LF") << QByteArray("ab\r\ncd\n") << QByteArrayList{"ab", "cd"};
    // CR and LF each end a line, so LF then CR yields an empty line that is dropped.
    QTest::newRow("CR alone, LF CR") << QByteArray("ab\rcd\n\ref\r") << QByteArrayList{"ab", "cd", "ef"};
    QTest::newRow("empty lines skipped") << QByteArray("\r\n\n\r\r\nx\r\n\r\n") << QByteArrayList{"x"};
    QTest::newRow("every printable") << everyPrintable + "\n" << QByteArrayList{everyPrintable};
    QTest::newRow("no end, no line") << QByteArray("ab\r\ncd") << QByteArrayList{"ab"};
    // The TAB throws away ab and ef; cd survives because the TAB came before it.
    QTest::newRow("TAB discards the line so far") << QByteArray("ab\tcd\r\nef\t\r\n") << QByteArrayList{"cd"};
    // The explicit length keeps the NUL. NUL, DEL and a high byte each discard what came before
    // them on the line, so only b and f survive.
    QTest::newRow("NUL, DEL and high bytes")
        << QByteArray("a\0b\n", 4) + "c\x7f\n" + "d\x80\n" + "e\xff" + "f\n"
        << QByteArrayList{"b", "f"};
    QTest::newRow("noise outside lines") << QByteArray("\x01\x02\x1b\xfe"
                                                       "ab\n\x00\x7f",
                                                       9)
                                         << QByteArrayList{"ab"};
    QTest::newRow("8192 characters") << QByteArray(8192, 'x') + "\r\nok\n"
                                     << QByteArrayList{QByteArray(8192, 'x'), "ok"};
    // One past the limit drops the line, but decoding resumes at the next line.
    QTest::newRow("8193 characters: the whole line goes") << QByteArray(8193, 'x') + "\r\nok\n"
                                                          << QByteArrayList{"ok"};
    QTest::newRow("overlong line ended by a control") << QByteArray(9000, 'y') + "\tz\n"
                                                      << QByteArrayList{"z"};
}

void TestCrLfDecoder::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, expected);
    QCOMPARE(Decode(stream), expected);
}

void TestCrLfDecoder::decode_sameForEverySplit()
{
    // SOH cuts off "sec", 8192 m's fit exactly, and 8200 o's are dropped. The chunk sizes cut
    // lines at many points, with 8191 just short of the limit.
    const QByteArray stream = QByteArray("first\r\n\r\nsec\x01ond\n") + QByteArray(8192, 'm') + "\n" +
                              QByteArray(8200, 'o') + "\r" + "last\r";
    const QByteArrayList whole = Decode(stream);
    QCOMPARE(whole, (QByteArrayList{"first", "ond", QByteArray(8192, 'm'), "last"}));
    for (const qsizetype chunk : {1, 2, 3, 7, 4096, 8191})
        QCOMPARE(Decode(stream, chunk), whole);
}

void TestCrLfDecoder::decode_lineWaitsForItsEndAcrossChunks()
{
    // Feed stops right after each completed line and reports what it took; the caller resumes from there.
    CrLfDecoder decoder;
    bool completed = true;
    // Without a line end, Feed takes all 3 bytes and sets completed to false, though it started
    // true.
    QCOMPARE(decoder.Feed("par", 3, completed), 3);
    QVERIFY(!completed);
    const QByteArray rest = "tial\nnext\n";
    // Feed stops after "tial" and its LF, the 5 bytes that finish "partial", leaving "next" and
    // its LF for the caller's next call.
    QCOMPARE(decoder.Feed(rest.constData(), rest.size(), completed), 5);
    QVERIFY(completed);
    QCOMPARE(decoder.Line(decoder.LastIndex()), QByteArray("partial"));

    // Reset drops a partial line.
    QCOMPARE(decoder.Feed("dropped", 7, completed), 7);
    decoder.Reset();
    QCOMPARE(Decode(decoder, "kept\n"), QByteArrayList{"kept"});
}

void TestCrLfDecoder::decode_ringWrapsAndKeepsItsBuffers()
{
    // Lines are built in buffers reserved once that only change places: a cleared (freed) buffer would
    // show up as a small capacity, a fresh allocation as a new address.
    CrLfDecoder decoder;
    QByteArray stream;
    for (int i = 0; i < 100; ++i)
        stream += "line " + QByteArray::number(i) + "\r\n";
    std::set<const char*> buffers;
    int count = 0;
    const char* at = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        bool completed = false;
        const qsizetype used = decoder.Feed(at, left, completed);
        at += used;
        left -= used;
        if (!completed)
            continue;
        // Each completed line moves to the next slot, wrapping after RingSize.
        QCOMPARE(decoder.LastIndex(), count % CrLfDecoder::RingSize);
        const QByteArray& line = decoder.Line(decoder.LastIndex());
        QCOMPARE(line, "line " + QByteArray::number(count));
        // A capacity of at least MaxLine shows the buffer was reserved up front and not shrunk by
        // clearing.
        QVERIFY(line.capacity() >= CrLfDecoder::MaxLine);
        buffers.insert(line.constData());
        ++count;
    }
    QCOMPARE(count, 100);
    QVERIFY(buffers.size() <= CrLfDecoder::RingSize + 1);
    // The ring holds the last 32 lines.
    QCOMPARE(decoder.Line(decoder.LastIndex() + 1), QByteArray("line 68"));
}

QTEST_GUILESS_MAIN(TestCrLfDecoder)
#include "tst_crlfdecoder.moc"
