/*
 * Tests the loader's text parsers alone: radio address parsing and printing, splitting of the
 * address list, station reset detection in scripts, reading the Ethernet and RF addresses out of a
 * radio's interface listing, the telnet filter and the secret masker. The filter and masker tests
 * feed their input cut at every possible point, so state carried between calls is exercised as
 * well as the plain result. Address report rows are built from label constants and Line, so each
 * row shows which layout it covers.
 */
#include "loader/AddressList.h"
#include "loader/AddressReport.h"
#include "loader/RadioAddress.h"
#include "loader/SecretMasker.h"
#include "loader/TelnetFilter.h"

#include <QTest>

namespace {

const QByteArray kEth = "200-Ethernet Interface 1\r\n";
const QByteArray kRf = "200-RF Interface\r\n";
// Short and long labels differ only in their count of dots.
const QByteArray kShortIp = "IP Address.......: ";
const QByteArray kShortMac = "MAC Address......: ";
const QByteArray kLongIp = "IP Address..........: ";
const QByteArray kLongMac = "MAC Address.........: ";

QByteArray Line(const QByteArray& label, const QByteArray& value)
{
    return "200-  " + label + value + "\r\n";
}

} // namespace

// Lets an optional report be a data column, with an empty optional meaning no report expected.
Q_DECLARE_METATYPE(std::optional<AddressReport>)

class TestLoaderParsers : public QObject
{
    Q_OBJECT
private slots:
    void radioAddress_data();
    void radioAddress();
    void radioAddress_toStringRoundTrips();
    void addressList_data();
    void addressList();
    void addressList_largeInputs();
    void stationReset();
    void addressReport_data();
    void addressReport();
    void telnetFilter_splitAnywhere();
    void secretMasker_splitEchoes();
};

void TestLoaderParsers::radioAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("errorPart"); // a piece of the error sentence

    // Without a port the telnet default 23 is used.
    QTest::newRow("plain") << "192.168.205.1" << true << "192.168.205.1" << 23 << "";
    QTest::newRow("blanks around") << "  radio-7.local \t" << true << "radio-7.local" << 23 << "";
    QTest::newRow("host:port") << "127.0.0.1:2323" << true << "127.0.0.1" << 2323 << "";
    QTest::newRow("v6 plain") << "fe80::1" << true << "fe80::1" << 23 << "";
    QTest::newRow("v6 bracketed port") << "[::1]:2324" << true << "::1" << 2324 << "";
    QTest::newRow("v6 bracketed no port") << "[::1]" << true << "::1" << 23 << "";
    QTest::newRow("highest port") << "h:65535" << true << "h" << 65535 << "";
    // Blanks only count as empty once trimmed.
    QTest::newRow("empty") << "   " << false << "" << 0 << "empty";
    QTest::newRow("port 0") << "h:0" << false << "" << 0 << "1 to 65535";
    QTest::newRow("port too big") << "h:65536" << false << "" << 0 << "1 to 65535";
    // "+23" is refused although it would read as a number, so only plain digits are taken.
    QTest::newRow("port signed") << "h:+23" << false << "" << 0 << "1 to 65535";
    QTest::newRow("port missing") << "h:" << false << "" << 0 << "1 to 65535";
    QTest::newRow("no host") << ":23" << false << "" << 0 << "no host";
    QTest::newRow("blank inside") << "192.168 .1.1" << false << "" << 0 << "blanks";
    QTest::newRow("control char") << QString("radio\x01") << false << "" << 0 << "control";
    QTest::newRow("v6 unclosed") << "[::1:23" << false << "" << 0 << "]";
    QTest::newRow("v6 junk after") << "[::1]x" << false << "" << 0 << "after";
    QTest::newRow("brackets not v6") << "[radio]:23" << false << "" << 0 << "IPv6";
    QTest::newRow("colons not v6") << "a:b:c" << false << "" << 0 << "IPv6";
    // 253 characters are still taken as a host.
    QTest::newRow("longest host name")
        << QString(253, u'h') + ":2323" << true << QString(253, u'h') << 2323 << "";
    // The error gives the line's length, here 100000 characters.
    QTest::newRow("a line no host name is")
        << QString(100000, u'h') << false << "" << 0 << "100000 characters";
}

void TestLoaderParsers::radioAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    // Seeded so the test proves a success clears the error and a failure replaces it.
    QString error = "stale";
    const std::optional<RadioAddress> address = ParseRadioAddress(text, &error);
    QCOMPARE(address.has_value(), ok);
    if (ok) {
        QFETCH(QString, host);
        QFETCH(int, port);
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
        QVERIFY(error.isEmpty());
    } else {
        QFETCH(QString, errorPart);
        // Every error must also be a full sentence ending in a period.
        QVERIFY2(error.contains(errorPart) && error.endsWith(u'.'), qPrintable(error));
    }
}

void TestLoaderParsers::radioAddress_toStringRoundTrips()
{
    // Port 23 is left out when printed, and an IPv6 host with a port gets its brackets back.
    for (const char* text : {"192.168.205.1", "127.0.0.1:2323", "[::1]:2324", "fe80::1"}) {
        const std::optional<RadioAddress> address = ParseRadioAddress(text);
        QVERIFY(address);
        QCOMPARE(address->ToString(), QString(text));
    }
    // IPv6 with the default port prints without brackets, matching how it parses.
    QCOMPARE((RadioAddress{"::1", 23}).ToString(), QString("::1"));
}

void TestLoaderParsers::addressList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("no final break") << "a\r\nb" << QStringList{"a", "b"};
    QTest::newRow("lone lf") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("blank lines skipped") << "\r\n\r\na\r\n\r\n\nb\r\n\r\n" << QStringList{"a", "b"};
    QTest::newRow("only blank lines") << "\r\n\n\r\n" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    // Only empty lines are dropped; blanks stay, even on a line holding nothing else.
    QTest::newRow("spaces kept") << " 10.0.0.1 \r\n   \r\n" << QStringList{" 10.0.0.1 ", "   "};
    // Only LF splits; a CR just before it is dropped, any other CR stays in the line.
    QTest::newRow("lone cr kept in line") << "a\rb\r\nc\r" << QStringList{"a\rb", "c\r"};
    QTest::newRow("host:port") << "127.0.0.1:2323\r\n[::1]:2324"
                               << QStringList{"127.0.0.1:2323", "[::1]:2324"};
}

void TestLoaderParsers::addressList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QCOMPARE(ParseAddressList(text), addresses);
}

void TestLoaderParsers::addressList_largeInputs()
{
    QString many;
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral("10.0.%1.%2\r\n\r\n").arg(i / 256).arg(i % 256);
    const QStringList parsed = ParseAddressList(many);
    QCOMPARE(parsed.size(), 10000);
    QCOMPARE(parsed.last(), QString("10.0.39.15"));

    const QString longLine(100000, u'x');
    // A 100000-character line passes through whole between its neighbours.
    QCOMPARE(ParseAddressList("a\r\n" + longLine + "\r\nb"), (QStringList{"a", longLine, "b"}));
}

void TestLoaderParsers::stationReset()
{
    QVERIFY(ScriptContainsStationReset("get id.stationName\r\nStationReset\r\n"));
    QVERIFY(ScriptContainsStationReset("x stationresetnow"));
    // With a blank between the two words it is not a station reset.
    QVERIFY(!ScriptContainsStationReset("station reset\r\nsave\r\n"));
}

void TestLoaderParsers::addressReport_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<AddressReport>>("expected");

    const QByteArray echo = "ipconfig\r\n";
    // The listing ends with a completion line and a prompt character after the echoed command.
    const QByteArray end = "200 ipconfig complete\r\n>";
    const QByteArray mask = Line("Subnet Mask......: ", "255.255.255.0");
    const QByteArray ethMac = "00:11:22:33:44:55";

    // Without an RF section both RF fields read "N/A".
    QTest::newRow("short, no RF") << echo + kEth + Line(kShortIp, "10.1.1.1") + mask +
                                         Line(kShortMac, ethMac) + end
                                  << std::optional(AddressReport{"10.1.1.1", ethMac, "N/A", "N/A"});
    QTest::newRow("long MAC, no RF") << echo + kEth + Line(kShortIp, "10.1.1.2") + Line(kLongMac, ethMac) +
                                            end
                                     << std::optional(AddressReport{"10.1.1.2", ethMac, "N/A", "N/A"});
    // Our choice: the long IP label is read in that layout too.
    QTest::newRow("long labels, no RF")
        << echo + kEth + Line(kLongIp, "10.1.1.3") + Line(kLongMac, ethMac) + end
        << std::optional(AddressReport{"10.1.1.3", ethMac, "N/A", "N/A"});
    QTest::newRow("long, RF") << echo + kEth + Line(kLongIp, "10.1.1.4") + Line(kLongMac, ethMac) + kRf +
                                     Line(kLongIp, "172.16.0.4") + Line(kLongMac, "AC100004") + end
                              << std::optional(AddressReport{"10.1.1.4", ethMac, "172.16.0.4", "AC100004"});
    // The short IP label is 19 characters (10 for "IP Address", 7 dots, colon and blank), so the
    // value starts right after it; the long label has three more dots, which the next row reads
    // into the RF IP.
    QTest::newRow("short, RF") << echo + kEth + Line(kShortIp, "10.1.1.5") + Line(kShortMac, ethMac) + kRf +
                                      Line(kShortIp, "172.16.0.5") + Line(kShortMac, "AC100005") + end
                               << std::optional(AddressReport{"10.1.1.5", ethMac, "172.16.0.5", "AC100005"});
    // The RF IP sits 19 characters after "IP Address", whatever the dots.
    QTest::newRow("short MAC, RF IP with other dots")
        << kEth + Line(kShortIp, "10.1.1.6") + Line(kShortMac, ethMac) + kRf + Line(kLongIp, "172.16.0.6") +
               Line(kShortMac, "AC100006")
        << std::optional(AddressReport{"10.1.1.6", ethMac, ".: 172.16.0.6", "AC100006"});
    // The whole text is upper-cased; labels still match, and the values hold no letters to change.
    QTest::newRow("capitals")
        << (echo + kEth + Line(kShortIp, "10.1.1.7") + Line(kShortMac, ethMac) + end).toUpper()
        << std::optional(AddressReport{"10.1.1.7", ethMac, "N/A", "N/A"});
    // The MAC label searched after the IP label: an earlier MAC line is not the Ethernet one.
    QTest::newRow("MAC before IP skipped")
        << "x" + Line(kShortMac, "FF:FF:FF:FF:FF:FF") + Line(kShortIp, "10.1.1.8") + Line(kShortMac, ethMac)
        << std::optional(AddressReport{"10.1.1.8", ethMac, "N/A", "N/A"});
    // Fixed widths stop at the end of the text instead of reading past it; an IP without CR LF runs to the
    // end.
    QTest::newRow("ends inside MACs") << kEth + Line(kShortIp, "10.1.1.9") + "200-  " + kShortMac + "00:11"
                                      << std::optional(AddressReport{"10.1.1.9", "00:11", "N/A", "N/A"});
    // The RF MAC is cut short at the end of the text and kept as far as it goes.
    QTest::newRow("RF MAC cut") << kEth + Line(kShortIp, "1.1.1.1") + Line(kShortMac, ethMac) + kRf +
                                       Line(kShortIp, "2.2.2.2") + "200-  " + kShortMac + "AC1"
                                << std::optional(AddressReport{"1.1.1.1", ethMac, "2.2.2.2", "AC1"});
    // With only LF after it, the IP runs to the end of the text and takes the MAC line with it.
    QTest::newRow("IP to the end") << "x" + kShortIp + "10.0.0.1\n" + kShortMac + ethMac
                                   << std::optional(AddressReport{"10.0.0.1\n" + kShortMac + ethMac, ethMac,
                                                                  "N/A", "N/A"});
    // A label at the very first character gives no report, which is why the other rows start with
    // a line or an "x".
    QTest::newRow("label at the very start") << kShortMac + ethMac << std::optional<AddressReport>();
    QTest::newRow("no labels") << echo + "500-Unknown command\r\n>" << std::optional<AddressReport>();
    QTest::newRow("empty") << QByteArray() << std::optional<AddressReport>();
    // An RF section with no MAC label after it gives no report at all, though the Ethernet IP was
    // found.
    QTest::newRow("RF, no MAC label")
        << kEth + Line(kShortIp, "1.1.1.1") + kRf << std::optional<AddressReport>();
    QTest::newRow("long MAC, RF, short IP")
        << kEth + Line(kShortIp, "1.1.1.1") + Line(kLongMac, ethMac) + kRf + Line(kShortIp, "2.2.2.2") +
               Line(kLongMac, "AC100002")
        << std::optional<AddressReport>();
    QTest::newRow("no IP label") << "x" + Line(kShortMac, ethMac) << std::optional<AddressReport>();
}

void TestLoaderParsers::addressReport()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<AddressReport>, expected);
    const std::optional<AddressReport> report = ParseAddressReport(text);
    // Presence is compared first; fields are compared only when a report exists.
    QCOMPARE(report.has_value(), expected.has_value());
    if (report) {
        QCOMPARE(report->ethIp, expected->ethIp);
        QCOMPARE(report->ethMac, expected->ethMac);
        QCOMPARE(report->rfIp, expected->rfIp);
        QCOMPARE(report->rfMac, expected->rfMac);
    }
}

void TestLoaderParsers::telnetFilter_splitAnywhere()
{
    // DO 24, WILL 1, a subnegotiation holding IAC IAC and an SE-looking byte, IAC IAC as data, NOP,
    // DONT and WONT (no answer).
    const QByteArray stream("ab\xff\xfd\x18"
                            "c\xff\xfb\x01"
                            "d\xff\xfa\x18\x01\xff\xff\xf0x\xff\xf0"
                            "e\xff\xff"
                            "f\xff\xf1g\xff\xfe\x05\xff\xfc\x06h",
                            34);
    // The doubled byte in the stream comes out once as data; the commands and the subnegotiation
    // leave nothing.
    const QByteArray data("abcde\xff"
                          "fgh",
                          9);
    // Two three-byte answers, one for each command the comment above says is answered.
    const QByteArray answers("\xff\xfc\x18\xff\xfe\x01", 6);
    // Every pair of cut points, 630 in all for 34 bytes, so every command and the subnegotiation
    // are split at every place.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        for (qsizetype second = split; second <= stream.size(); ++second) {
            // A fresh filter each time, so no state leaks between cases.
            TelnetFilter filter;
            QByteArray gotData;
            QByteArray gotAnswers;
            filter.Feed(stream.left(split), gotData, gotAnswers);
            filter.Feed(stream.mid(split, second - split), gotData, gotAnswers);
            filter.Feed(stream.mid(second), gotData, gotAnswers);
            QCOMPARE(gotData, data);
            QCOMPARE(gotAnswers, answers);
        }
    }
}

void TestLoaderParsers::secretMasker_splitEchoes()
{
    SecretMasker masker;
    // The empty secret must match nothing; each secret is replaced by eight asterisks whatever its
    // length, as "key" shows.
    masker.SetSecrets({"TZSBDFTBHIPQK", "", "key"});
    // The lower-case echo is masked too, while ">TZSB", only the start of the secret, passes
    // unchanged.
    const QByteArray text = "Password: TZSBDFTBHIPQK\r\n>set key=tzsbdftbhipqk\r\n>TZSB\r\n";
    const QByteArray masked = "Password: ********\r\n>set ********=********\r\n>TZSB\r\n";
    // Cut at every point, the two halves plus Flush must give the masked text, so a partial secret
    // held at a cut is either masked or released later.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        QByteArray out = masker.Pass(text.left(split));
        out += masker.Pass(text.mid(split));
        out += masker.Flush();
        QCOMPARE(out, masked);
    }
    // A held start of a secret is given up as it is when nothing more comes.
    QCOMPARE(masker.Pass("abc TZSBDF"), QByteArray("abc "));
    // Holding stays true while a possible start of a secret is kept back, and Flush clears it.
    QVERIFY(masker.Holding());
    QCOMPARE(masker.Flush(), QByteArray("TZSBDF"));
    QVERIFY(!masker.Holding());
}

QTEST_GUILESS_MAIN(TestLoaderParsers)
#include "tst_loaderparsers.moc"
