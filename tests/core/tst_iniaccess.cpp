/*
 * Checks the INI helpers under a German number locale, so that any formatting or parsing that
 * produces or expects a decimal comma fails the text checks. Conversion and parsing helpers are
 * tested row by row. PortFields then carries thirteen typed fields through RestoreIniValue and
 * WriteIniValue to test defaults, exact file bytes, round trips and the handling of bad values.
 * Other slots cover the once-per-run failure prompt, the length and NUL limits of
 * ReadIniValueText, path splitting, and where the INI file and user config folder are placed.
 * initTestCase must run first: it sets both locales and checks the shared temporary folder that
 * several slots write into.
 */
#include "core/IniAccess.h"
#include "platform/AppLocations.h"
#include "platform/IniFile.h"
#include "support/RecordingPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <clocale>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Replaces the file's whole contents with the given bytes. A failed check here returns only from
// this helper, but QtTest still records the failure against the running slot.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Permission bits do not stop root, and the tests run as root. Root may take an unprivileged effective user
// for a while and give it back, so the checks that depend on permission bits run as that user.
class UnprivilegedScope
{
public:
    // Does nothing unless the effective user id is 0. It changes only the effective id, so the
    // saved id stays 0 and the destructor can switch back; dropped records whether the switch
    // worked.
    explicit UnprivilegedScope(const QString& folder)
    {
        if (::geteuid() != 0)
            return;
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)); // let the other user in
        dropped = ::seteuid(65534) == 0;
    }
    // Switches back only if the constructor switched. If switching back fails the process stops,
    // because later slots would otherwise run as the wrong user.
    ~UnprivilegedScope()
    {
        if (dropped && ::seteuid(0) != 0)
            qFatal("could not return to the original user");
    }
    // Copying is deleted so that exactly one object restores the user id.
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

private:
    bool dropped = false;
};

// The settings of one port object, as its restore and save move them.
struct PortFields
{
    // The initial values are the defaults that Restore must leave in place when a key is absent or
    // does not parse. counter starts at the quint32 maximum so that the top of the unsigned range
    // is written and read.
    qint16 commPort = 0;
    qint32 baudRate = 9600;
    qint16 dataBits = 8;
    QString parity = u"n"_s;
    bool dtrEnabled = false;
    qint32 modeValue = 1;
    bool ignoreDcd = true;
    double dcdTimeout = 1.0;
    qint16 syncChar = 186;
    double ctsTimeout = 1.0;
    float left = 1200.0f;
    QString remoteHost = u"127.0.0.1"_s;
    quint32 counter = 4294967295u;

    bool operator==(const PortFields&) const = default;

    // Reads each key into its field in turn, and the field's type chooses the parser. As
    // restoreKeepsFieldsOnBadValues expects, a missing or unparsable value leaves the field
    // unchanged.
    void Restore(const QString& file, const QString& section)
    {
        RestoreIniValue(file, section, u"Comm Port"_s, commPort);
        RestoreIniValue(file, section, u"Baud Rate"_s, baudRate);
        RestoreIniValue(file, section, u"Data Bits"_s, dataBits);
        RestoreIniValue(file, section, u"Parity"_s, parity);
        RestoreIniValue(file, section, u"DTR Enabled"_s, dtrEnabled);
        RestoreIniValue(file, section, u"Mode Value"_s, modeValue);
        RestoreIniValue(file, section, u"Ignore DCD"_s, ignoreDcd);
        RestoreIniValue(file, section, u"DCD Timeout"_s, dcdTimeout);
        RestoreIniValue(file, section, u"Sync Char"_s, syncChar);
        RestoreIniValue(file, section, u"CTS Timeout"_s, ctsTimeout);
        RestoreIniValue(file, section, u"Left"_s, left);
        RestoreIniValue(file, section, u"Remote Host"_s, remoteHost);
        RestoreIniValue(file, section, u"Counter"_s, counter);
    }

    // Writes the thirteen keys in the same order as the expected file text in
    // emptyFileKeepsDefaultsAndSavingWritesEveryKey. The batch lives until the function returns,
    // so every write happens inside its scope. The results of WriteIniValue are ignored here.
    void Save(const QString& file, const QString& section) const
    {
        IniFile::WriteBatch batch;
        WriteIniValue(file, section, u"Comm Port"_s, commPort);
        WriteIniValue(file, section, u"Baud Rate"_s, baudRate);
        WriteIniValue(file, section, u"Data Bits"_s, dataBits);
        WriteIniValue(file, section, u"Parity"_s, parity);
        WriteIniValue(file, section, u"DTR Enabled"_s, dtrEnabled);
        WriteIniValue(file, section, u"Mode Value"_s, modeValue);
        WriteIniValue(file, section, u"Ignore DCD"_s, ignoreDcd);
        WriteIniValue(file, section, u"DCD Timeout"_s, dcdTimeout);
        WriteIniValue(file, section, u"Sync Char"_s, syncChar);
        WriteIniValue(file, section, u"CTS Timeout"_s, ctsTimeout);
        WriteIniValue(file, section, u"Left"_s, left);
        WriteIniValue(file, section, u"Remote Host"_s, remoteHost);
        WriteIniValue(file, section, u"Counter"_s, counter);
    }
};

} // namespace

class TestIniAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stripToAlphaNum_data();
    void stripToAlphaNum();
    void iniText_data();
    void iniText();
    void iniToDouble_data();
    void iniToDouble();
    void iniToBool_data();
    void iniToBool();
    void iniToIntegerRangesAndRounding();
    void emptyFileKeepsDefaultsAndSavingWritesEveryKey();
    void savedValuesRestoreUnchanged();
    void restoreKeepsFieldsOnBadValues();
    void failedSavesAreToldOncePerRun();
    void readIniValue_data();
    void readIniValue();
    void pathSplitting_data();
    void pathSplitting();
    void iniFileNameBesideTheProgram();
    void iniFileNameInTheUserFolderOtherwise();
    void userConfigFolder();
    void folderWritable();

private:
    // Shared temporary folder for the slots' INI files; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir dir;
    // Set only when setlocale accepted one of the German names.
    bool cLocaleGerman = false;
};

// Sets Qt's default locale, and the C library's numeric locale where the system has it, to German.
// A decimal comma from either source would then break the text checks. The three names are tried
// in order and the first one accepted wins.
void TestIniAccess::initTestCase()
{
    // Everything here runs where the decimal separator is a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            cLocaleGerman = true;
            break;
        }
    }
    if (cLocaleGerman)
        QCOMPARE(std::localeconv()->decimal_point, ",");
    else
        qInfo("No German C locale here; only Qt's default locale is German.");
    // Qt's side must be German even when the C locale could not be set.
    QCOMPARE(QLocale().decimalPoint(), u","_s);
    QVERIFY(dir.isValid());
}

// Puts both locales back to C so that nothing after the test inherits the comma.
void TestIniAccess::cleanupTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

// The filter keeps ASCII letters, digits, the point and the minus sign, and drops everything else:
// blanks, the colon, the comma (so 1,5 becomes 15) and non-ASCII letters and digits.
void TestIniAccess::stripToAlphaNum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("port name") << u"COM 1:"_s << u"COM1"_s;
    QTest::newRow("fraction kept") << u"1.5"_s << u"1.5"_s;
    QTest::newRow("minus kept") << u" -2 "_s << u"-2"_s;
    QTest::newRow("unit") << u"1.5 s"_s << u"1.5s"_s;
    QTest::newRow("comma dropped") << u"1,5"_s << u"15"_s;
    QTest::newRow("non-ASCII letters dropped") << u"\u00e41\u0661"_s << u"1"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestIniAccess::stripToAlphaNum()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(StripToAlphaNum(text), expected);
}

// IniText is called while the rows are built, so it runs under the German locale from
// initTestCase. Numbers come out with a point and no exponent, in a short form: 0.1f gives 0.1,
// and 1e20 gives all 21 digits. Booleans become True and False, and a byte-string argument is
// decoded as UTF-8.
void TestIniAccess::iniText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double 1.0") << IniText(1.0) << u"1"_s;
    QTest::newRow("double 1.5") << IniText(1.5) << u"1.5"_s;
    QTest::newRow("double 0.1") << IniText(0.1) << u"0.1"_s;
    QTest::newRow("double -2.25") << IniText(-2.25) << u"-2.25"_s;
    QTest::newRow("double 1e20, no exponent") << IniText(1e20) << u"100000000000000000000"_s;
    QTest::newRow("double 1e-7, no exponent") << IniText(1e-7) << u"0.0000001"_s;
    QTest::newRow("double 4294967295") << IniText(4294967295.0) << u"4294967295"_s;
    QTest::newRow("float 0.1") << IniText(0.1f) << u"0.1"_s;
    QTest::newRow("float 1234.5") << IniText(1234.5f) << u"1234.5"_s;
    QTest::newRow("float 16777216") << IniText(16777216.0f) << u"16777216"_s;
    QTest::newRow("true") << IniText(true) << u"True"_s;
    QTest::newRow("false") << IniText(false) << u"False"_s;
    QTest::newRow("int16 minimum") << IniText(qint16(-32768)) << u"-32768"_s;
    QTest::newRow("uint32 maximum") << IniText(quint32(4294967295u)) << u"4294967295"_s;
    QTest::newRow("int64 minimum") << IniText(std::numeric_limits<qint64>::min())
                                   << u"-9223372036854775808"_s;
    QTest::newRow("byte") << IniText(quint8(218)) << u"218"_s;
    QTest::newRow("text") << IniText(u"Even"_s) << u"Even"_s;
    QTest::newRow("UTF-8 text") << IniText("Gr\303\266\303\237e") << u"Gr\u00f6\u00dfe"_s;
    QTest::newRow("empty text") << IniText(QString()) << QString();
}

void TestIniAccess::iniText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The accepted rows allow blanks around the number, a sign, a point at either end and leading
// zeros. The loop adds one rejected row per string, covering exponents, nan and inf, a comma, hex,
// inner blanks and trailing units.
void TestIniAccess::iniToDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");
    QTest::newRow("fraction") << u"1.5"_s << true << 1.5;
    QTest::newRow("blanks around") << u" \t2 "_s << true << 2.0;
    QTest::newRow("negative") << u"-3"_s << true << -3.0;
    QTest::newRow("plus sign") << u"+4"_s << true << 4.0;
    QTest::newRow("leading point") << u".5"_s << true << 0.5;
    QTest::newRow("trailing point") << u"5."_s << true << 5.0;
    QTest::newRow("leading zeros") << u"0009600"_s << true << 9600.0;
    QTest::newRow("shortest float text") << u"0.1"_s << true << 0.1;
    for (const QString& bad : {u""_s, u"  "_s, u"abc"_s, u"1e3"_s, u"1.5.2"_s, u"nan"_s, u"NaN"_s, u"inf"_s,
                               u"-inf"_s, u"-"_s, u"."_s, u"+-1"_s, u"1,5"_s, u"0x10"_s, u"1 2"_s, u"12s"_s})
        QTest::addRow("rejects \"%s\"", qPrintable(bad)) << bad << false << 0.0;
    // A 1 followed by 400 zeros is beyond the largest double, so the parse must report no value.
    QTest::newRow("rejects beyond double range") << u"1"_s + QString(400, u'0') << false << 0.0;
}

void TestIniAccess::iniToDouble()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    // An empty optional means the text was rejected; the number is compared only when a value was
    // expected.
    const std::optional<double> value = IniToDouble(text);
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, expected);
}

// True and False match in any letter case and with blanks around them. Other text is read as a
// number: zero is false and any other value, including -1 and 0.5, is true. Other words and the
// empty string give no value.
void TestIniAccess::iniToBool_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << u"True"_s << true << true;
    QTest::newRow("lower case") << u"true"_s << true << true;
    QTest::newRow("upper case, blanks") << u" FALSE "_s << true << false;
    QTest::newRow("mixed case") << u"fAlSe"_s << true << false;
    QTest::newRow("zero") << u"0"_s << true << false;
    QTest::newRow("zero with point") << u"0.0"_s << true << false;
    QTest::newRow("minus one") << u"-1"_s << true << true;
    QTest::newRow("fraction") << u"0.5"_s << true << true;
    QTest::newRow("other word") << u"yes"_s << false << false;
    QTest::newRow("longer word") << u"Truee"_s << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestIniAccess::iniToBool()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, expected);
    const std::optional<bool> value = IniToBool(text);
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, expected);
}

// Each width rejects a value one past either limit instead of wrapping, and quint32 rejects -1.
// Fractions are rounded: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and 2.6 gives 3.
void TestIniAccess::iniToIntegerRangesAndRounding()
{
    QCOMPARE(IniToInteger<qint16>(u"32767"_s), std::optional<qint16>(32767));
    QCOMPARE(IniToInteger<qint16>(u"32768"_s), std::nullopt);
    QCOMPARE(IniToInteger<qint16>(u"-32768"_s), std::optional<qint16>(-32768));
    QCOMPARE(IniToInteger<qint16>(u"-32769"_s), std::nullopt);
    QCOMPARE(IniToInteger<quint32>(u"4294967295"_s), std::optional<quint32>(4294967295u));
    QCOMPARE(IniToInteger<quint32>(u"4294967296"_s), std::nullopt);
    QCOMPARE(IniToInteger<quint32>(u"-1"_s), std::nullopt);
    QCOMPARE(IniToInteger<qint64>(u"-9223372036854775808"_s), std::optional<qint64>(INT64_MIN));
    QCOMPARE(IniToInteger<qint64>(u"9223372036854775808"_s), std::nullopt);
    QCOMPARE(IniToInteger<quint64>(u"18446744073709551616"_s), std::nullopt);
    QCOMPARE(IniToInteger<quint8>(u"255"_s), std::optional<quint8>(255));
    QCOMPARE(IniToInteger<quint8>(u"256"_s), std::nullopt);
    // Half-way values go to the even neighbour.
    QCOMPARE(IniToInteger<int>(u"2.5"_s), std::optional<int>(2));
    QCOMPARE(IniToInteger<int>(u"3.5"_s), std::optional<int>(4));
    QCOMPARE(IniToInteger<int>(u"-2.5"_s), std::optional<int>(-2));
    QCOMPARE(IniToInteger<int>(u"2.6"_s), std::optional<int>(3));
    // Text that is not a number gives no value rather than zero.
    QCOMPARE(IniToInteger<int>(u"COM1"_s), std::nullopt);
}

// An empty file has no section, so every lookup in Restore misses and all fields keep their
// initial values. Saving then creates the section and writes every key with CRLF line ends. A
// double such as 1.0 is written as 1, and booleans as True or False.
void TestIniAccess::emptyFileKeepsDefaultsAndSavingWritesEveryKey()
{
    const QString file = dir.filePath(u"empty.ini"_s);
    WriteBytes(file, QByteArray());
    const PortFields defaults;
    PortFields fields;
    fields.Restore(file, u"Primary Port Settings"_s);
    QVERIFY(fields == defaults);

    fields.Save(file, u"Primary Port Settings"_s);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("[Primary Port Settings]\r\n"
                                         "Comm Port=0\r\n"
                                         "Baud Rate=9600\r\n"
                                         "Data Bits=8\r\n"
                                         "Parity=n\r\n"
                                         "DTR Enabled=False\r\n"
                                         "Mode Value=1\r\n"
                                         "Ignore DCD=True\r\n"
                                         "DCD Timeout=1\r\n"
                                         "Sync Char=186\r\n"
                                         "CTS Timeout=1\r\n"
                                         "Left=1200\r\n"
                                         "Remote Host=127.0.0.1\r\n"
                                         "Counter=4294967295\r\n"));
}

// Every field except dataBits is moved off its default, so each one's round trip is actually
// checked.
void TestIniAccess::savedValuesRestoreUnchanged()
{
    const QString file = dir.filePath(u"roundtrip.ini"_s);
    PortFields saved;
    saved.commPort = 4;
    saved.baudRate = 115200;
    saved.parity = u"e"_s;
    saved.dtrEnabled = true;
    saved.modeValue = -7;
    saved.ignoreDcd = false;
    saved.dcdTimeout = 1.5; // a filter that drops the point would read 15
    // A negative value in a signed 16-bit field must come back with its sign.
    saved.syncChar = -2;
    saved.ctsTimeout = 0.1;
    saved.left = 0.1f;
    // Blanks around text must survive both the write and the read; only numeric reads are
    // filtered.
    saved.remoteHost = u" 10.0.0.1 "_s;
    saved.counter = 4294967294u;
    saved.Save(file, u"Secondary Port Settings"_s);

    PortFields restored;
    // The section name differs only in letter case, and the test expects it to find the saved
    // section.
    restored.Restore(file, u"secondary port settings"_s);
    QCOMPARE(restored.dcdTimeout, 1.5);
    QCOMPARE(restored.left, 0.1f);
    QCOMPARE(restored.remoteHost, u" 10.0.0.1 "_s);
    QVERIFY(restored == saved);
}

// Each bad value must leave its field at the initial value, except where the text still parses:
// Mode Value 2.5 rounds to 2 and Ignore DCD 0 reads as false. Data Bits 99999 is beyond qint16,
// CTS Timeout filtered to 2.5s still carries a unit, Left 1e3 uses an exponent, and Counter -1 is
// negative for quint32. Sync Char is present but empty, so it is read as empty text rather than
// the default, and that text fails to parse.
void TestIniAccess::restoreKeepsFieldsOnBadValues()
{
    const QString file = dir.filePath(u"bad.ini"_s);
    WriteBytes(file, "[Primary Port Settings]\r\n"
                     "Comm Port=COM 1:\r\n"
                     "Baud Rate=fast\r\n"
                     "Data Bits=99999\r\n"
                     "DTR Enabled=maybe\r\n"
                     "Mode Value=2.5\r\n"
                     "Ignore DCD=0\r\n"
                     "CTS Timeout= 2.5 s\r\n"
                     "Sync Char=\r\n"
                     "Left=1e3\r\n"
                     "Counter=-1\r\n");
    PortFields fields;
    fields.Restore(file, u"Primary Port Settings"_s);
    // With an integer field, the read applies the alphanumeric filter, so the stored COM 1: comes
    // back as COM1. That text still fails the integer parse, which is why commPort stays 0.
    QCOMPARE(ReadIniValue(file, u"Primary Port Settings"_s, u"Comm Port"_s, fields.commPort), u"COM1"_s);

    PortFields expected;
    expected.modeValue = 2;
    expected.ignoreDcd = false;
    QCOMPARE(fields.commPort, expected.commPort);
    QCOMPARE(fields.baudRate, expected.baudRate);
    QCOMPARE(fields.dataBits, expected.dataBits);
    QCOMPARE(fields.dtrEnabled, expected.dtrEnabled);
    QCOMPARE(fields.modeValue, expected.modeValue);
    QCOMPARE(fields.ignoreDcd, expected.ignoreDcd);
    QCOMPARE(fields.ctsTimeout, expected.ctsTimeout);
    QCOMPARE(fields.syncChar, expected.syncChar);
    QCOMPARE(fields.left, expected.left);
    QCOMPARE(fields.counter, expected.counter);
}

// The lost path lies in a folder that does not exist and is never created, so every write to it
// fails. The scope guard clears the registration on any exit, so it never points at this slot's
// local prompter after the slot returns.
void TestIniAccess::failedSavesAreToldOncePerRun()
{
    QTemporaryDir folder;
    const QString lost = folder.filePath(u"missing/OrbexToolsField.ini"_s); // folders are never created
    const QString good = folder.filePath(u"OrbexToolsField.ini"_s);
    RecordingPrompter prompter;
    const auto tellNobody = qScopeGuard([] { TellIniFailuresTo(nullptr); });

    TellIniFailuresTo(&prompter);
    // A successful write shows nothing.
    QVERIFY(WriteIniValue(good, u"Main Window"_s, u"Left"_s, 1200));
    QVERIFY(prompter.prompts.isEmpty());
    // Single writes and a closing batch of many keys: one box in all.
    QVERIFY(!WriteIniValue(lost, u"Main Window"_s, u"Left"_s, 1200));
    QVERIFY(!WriteIniValue(lost, u"Main Window"_s, u"Top"_s, 900));
    {
        // Twenty failing writes across ten section names, all inside one batch, add no prompt
        // beyond the first.
        IniFile::WriteBatch batch;
        for (int i = 0; i < 20; ++i)
            WriteIniValue(lost, u"Throughput Test Window %1"_s.arg(i % 10), u"Left"_s, i);
    }
    // Only the first failure of the run prompted.
    QCOMPARE(prompter.prompts.size(), 1);
    const RecordingPrompter::Prompt& prompt = prompter.prompts.first();
    QCOMPARE(prompt.title, u"Orbex Tools Field"_s);
    QCOMPARE(prompt.icon, Prompter::Icon::Exclamation);
    // The message starts with the path in native separators and a CRLF, followed by the system's
    // error text.
    QVERIFY2(
        prompt.text.startsWith(u"Could Not Save Settings to "_s + QDir::toNativeSeparators(lost) + u"\r\n"_s),
        qPrintable(prompt.text));
    QVERIFY2(prompt.text.contains(u"No such file or directory"_s), qPrintable(prompt.text));

    // The next run tells again; without a prompter nobody is told.
    TellIniFailuresTo(&prompter);
    // Registering the prompter again starts a new run, so this failure produces the second prompt.
    QVERIFY(!WriteIniValue(lost, u"Main Window"_s, u"Left"_s, 1200));
    QCOMPARE(prompter.prompts.size(), 2);
    TellIniFailuresTo(nullptr);
    // With no prompter registered, the failure is still returned, but no prompt is recorded.
    QVERIFY(!WriteIniValue(lost, u"Main Window"_s, u"Left"_s, 1200));
    QCOMPARE(prompter.prompts.size(), 2);
}

// Each row stores one line under section S and reads key K. The result is cut to at most 1023
// UTF-16 units.
void TestIniAccess::readIniValue_data()
{
    QTest::addColumn<QByteArray>("stored"); // the line under [S], or nothing for an absent key
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QString>("expected");

    // 1022 letters, then one character that takes two UTF-16 units, then b: 1025 units in all.
    // Cutting at 1023 would split that character, so the expected result is the 1022 letters
    // alone.
    const QString high = QString(1022, u'a') + u"\U0001F600"_s + u"b"_s;
    QTest::newRow("2000 characters") << "K=" + QByteArray(2000, 'x') << QString() << false
                                     << QString(1023, u'x');
    QTest::newRow("1023 characters") << "K=" + QByteArray(1023, 'x') << QString() << false
                                     << QString(1023, u'x');
    QTest::newRow("no half character at the cut")
        << "K=" + high.toUtf8() << QString() << false << QString(1022, u'a');
    QTest::newRow("long number") << "K=" + QByteArray(2000, '7') << u"0"_s << true << QString(1023, u'7');
    // The explicit length keeps the NUL byte in the stored line, and the value ends at that byte.
    QTest::newRow("cut at NUL") << QByteArray("K=ab\0cd", 7) << QString() << false << u"ab"_s;
    // A missing key returns the default text, and the next row shows the default is cut to 1023
    // units as well.
    QTest::newRow("absent key gives the default") << QByteArray() << u"1.5"_s << true << u"1.5"_s;
    QTest::newRow("long default is cut too")
        << QByteArray() << QString(2000, u'd') << false << QString(1023, u'd');
    QTest::newRow("numeric filter") << QByteArray("K=COM 1:") << u"0"_s << true << u"COM1"_s;
    QTest::newRow("text not filtered") << QByteArray("K=COM 1:") << QString() << false << u"COM 1:"_s;
    // A key with nothing after = returns empty text, not the default.
    QTest::newRow("empty value is not absent") << QByteArray("K=") << u"9600"_s << true << QString();
}

void TestIniAccess::readIniValue()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, defaultText);
    QFETCH(bool, numeric);
    QFETCH(QString, expected);

    const QString file = dir.filePath(u"read.ini"_s);
    // The file is rewritten for every row, so rows never see each other's keys.
    WriteBytes(file, "[S]\r\n" + stored + "\r\n");
    QCOMPARE(ReadIniValueText(file, u"S"_s, u"K"_s, defaultText, numeric), expected);
}

// Either slash splits the path, and the folder comes back without a trailing separator. A path
// with no separator, including the empty one, gets the program folder as its folder.
void TestIniAccess::pathSplitting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("platform path") << u"/home/tech/OrbexToolsField.ini"_s << u"/home/tech"_s
                                   << u"OrbexToolsField.ini"_s;
    QTest::newRow("classic path") << u"C:\\Orbex\\Scripts\\radio.txt"_s << u"C:\\Orbex\\Scripts"_s
                                  << u"radio.txt"_s;
    QTest::newRow("mixed separators")
        << u"C:\\Orbex/logs\\ping.txt"_s << u"C:\\Orbex/logs"_s << u"ping.txt"_s;
    QTest::newRow("folder only") << u"logs/"_s << u"logs"_s << QString();
    QTest::newRow("name only") << u"radio.txt"_s << AppLocations::ProgramFolder() << u"radio.txt"_s;
    QTest::newRow("empty") << QString() << AppLocations::ProgramFolder() << QString();
}

void TestIniAccess::pathSplitting()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(GetPathOfFile(path), folder);
    QCOMPARE(GetNameOfFile(path), name);
}

// The INI file takes the program's folder and base name when that folder is writable.
void TestIniAccess::iniFileNameBesideTheProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QCOMPARE(AppLocations::ProgramFolder(), folder);
    // The expected base name is the test binary's own name.
    QCOMPARE(AppLocations::ProgramBaseName(), u"core_tst_iniaccess"_s);
    if (!AppLocations::IsFolderWritable(folder))
        QSKIP("the test program's folder is not writable");
    QCOMPARE(GetIniFileName(), folder + u"/core_tst_iniaccess.ini"_s);
    // The writability probe must leave no .write-probe file behind.
    QCOMPARE(QDir(folder).entryList({u".write-probe*"_s}, QDir::Files | QDir::Hidden), QStringList());
}

// XDG_CONFIG_HOME points into a fresh temporary folder, and when running as root the slot then
// runs as the other user. GetIniFileName must fall back to the user config folder and create it.
// Locals are destroyed in reverse order: the user id is restored first, then the variable, and
// only then is the temporary folder removed.
void TestIniAccess::iniFileNameInTheUserFolderOtherwise()
{
    QTemporaryDir home;
    const QString configHome = home.filePath(u"config"_s);
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));

    UnprivilegedScope scope(home.path());
    // When the tests do not run as root nothing is dropped, so the slot is skipped if the program
    // folder is writable for the current user.
    if (AppLocations::IsFolderWritable(QCoreApplication::applicationDirPath()))
        QSKIP("the test program's folder is writable for this user");
    QCOMPARE(GetIniFileName(), configHome + u"/OrbexToolsField/core_tst_iniaccess.ini"_s);
    QVERIFY(QFileInfo(configHome + u"/OrbexToolsField"_s).isDir());
}

// With an absolute XDG_CONFIG_HOME, UserConfigFolder appends the application's folder name. It
// only computes the path and creates nothing.
void TestIniAccess::userConfigFolder()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    QCOMPARE(AppLocations::UserConfigFolder(), dir.filePath(u"config/OrbexToolsField"_s));
    // Looking up the path did not create the config folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"config"_s)));
    // A relative setting is not valid and is ignored, as is an empty one.
    for (const QByteArray& value : {QByteArray("relative/config"), QByteArray()}) {
        qputenv("XDG_CONFIG_HOME", value);
        // A relative or empty value falls back to .config under the home folder.
        QCOMPARE(AppLocations::UserConfigFolder(), QDir::homePath() + u"/.config/OrbexToolsField"_s);
    }
}

// A writable temporary folder gives true and leaves no probe file behind. A missing folder, an
// empty path, /proc and a plain file all give false.
void TestIniAccess::folderWritable()
{
    QVERIFY(AppLocations::IsFolderWritable(dir.path()));
    QCOMPARE(QDir(dir.path()).entryList({u".write-probe*"_s}, QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!AppLocations::IsFolderWritable(dir.filePath(u"missing"_s)));
    QVERIFY(!AppLocations::IsFolderWritable(QString()));
    QVERIFY(!AppLocations::IsFolderWritable(u"/proc"_s)); // not even root creates files there
    const QString file = dir.filePath(u"plain.txt"_s);
    WriteBytes(file, "x");
    QVERIFY(!AppLocations::IsFolderWritable(file));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, so applicationDirPath in the slots above is the
// test binary's folder.
QTEST_GUILESS_MAIN(TestIniAccess)
#include "tst_iniaccess.moc"
