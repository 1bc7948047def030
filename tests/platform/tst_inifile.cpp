/*
 * Checks a settings file reader and writer that works on raw bytes, against real files in
 * temporary folders. Each test writes a file's bytes itself, calls IniFile::Read or
 * IniFile::Write, and compares the bytes on disk afterward, so every line the writer did not mean
 * to change must survive byte for byte. IniFile::WriteBatch objects hold stored writes back until
 * the outermost one ends, and Read is expected to see the pending values in the meantime. Tests
 * that rely on permission bits drop root to another effective user through UnprivilegedScope and
 * skip when that is not possible. A failure handler set with SetFailureHandler is process-wide, so
 * the test that installs one clears it again.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Byte texts may hold NULs, which the plain QByteArray constructor would stop at.
template <std::size_t N> QByteArray Bytes(const char (&text)[N])
{
    // N counts the literal's closing terminator, so one byte is dropped: Bytes("a\0b") has N = 4
    // and gives the 3 bytes a, NUL, b.
    return QByteArray(text, qsizetype(N - 1));
}

// Returns a marker text instead of an empty array on failure, so a missing file cannot pass as an
// expected empty content.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// QVERIFY and QCOMPARE here only return from this helper; the failure is still recorded against
// the running test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden and system entries are listed so that a leftover temporary file, whatever its name, shows
// up; the names are sorted so lists compare directly.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Gives 0 when stat fails, so two failed lookups compare equal and a later "inode changed" check
// would fail.
quint64 InodeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Permission bits do not stop root, and the tests run as root. Root may take an unprivileged effective user
// for a while and give it back, so the checks that depend on permission bits run as that user.
class UnprivilegedScope
{
public:
    // Outside root there is nothing to drop: permission bits already apply, so the scope is usable
    // as it stands.
    explicit UnprivilegedScope(const QString& folder)
    {
        if (::geteuid() != 0) {
            usable = true;
            return;
        }
        // 0x7777 sets every Qt permission flag for owner, user, group and other, so the other user
        // can enter the folder and create or replace files in it.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)); // let the other user in
        dropped = ::seteuid(65534) == 0;
        // When seteuid fails, usable stays false and the callers skip, because the checks would
        // run as root and prove nothing.
        usable = dropped;
    }
    ~UnprivilegedScope()
    {
        // Only a scope that really dropped gives root back; if that fails, the rest of the run
        // would go on as the wrong user, so the process stops.
        if (dropped && ::seteuid(0) != 0)
            qFatal("could not return to the original user");
    }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    bool usable = false;

private:
    bool dropped = false;
};

// The sample holds CR LF lines, comment lines with ; and #, two sections whose names differ only
// in letter case, keys repeated in different case, quoted and mismatched-quote values, a value
// holding =, an empty value, a line with control and high bytes, the same word in Latin-1 and in
// UTF-8, and a line without =.
const QByteArray ClassicFile = Bytes("; Orbex Tools Field settings\r\n"
                                     "[Main Window]\r\n"
                                     "Maximized=False\r\n"
                                     "LEFT = 1200 \r\n"
                                     "Top=900\r\n"
                                     "\r\n"
                                     "[other program]\r\n"
                                     "# its own comment\r\n"
                                     "Path=\"C:\\Program Files\\Other\"\r\n"
                                     "Name='single quoted'\r\n"
                                     "Odd=\"mismatched'\r\n"
                                     "Blob=\x01\x02\xff\xfe\x00\x7f\r\n"
                                     "\r\n"
                                     "[Throughput Test Window 3]\r\n"
                                     "Remote Host=10.0.0.7\r\n"
                                     ";Remote Port=99\r\n"
                                     "Remote Port=5001\r\n"
                                     "remote port=5002\r\n"
                                     "Equation = a=b \r\n"
                                     "Empty=\r\n"
                                     "Latin=Gr\366\337e\r\n"
                                     "Utf8=Gr\303\266\303\237e\r\n"
                                     "NoEquals\r\n"
                                     "\r\n"
                                     "[MAIN WINDOW]\r\n"
                                     "Width=7000\r\n");

} // namespace

namespace QTest {
// Lets failure messages print an optional: a found value in double quotes, so empty or blank
// values stay visible, and "nothing" for nullopt; qstrdup is used because QTest frees the returned
// text.
template <> char* toString(const std::optional<QString>& value)
{
    return value ? QTest::toString(u'"' + *value + u'"') : qstrdup("nothing");
}
} // namespace QTest

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void readsClassicFile_data();
    void readsClassicFile();
    void classicFileKeepsEveryByteButTheWrittenLines();
    void writeChangesOnlyItsLine_data();
    void writeChangesOnlyItsLine();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void unusableNamesAreRefused();
    void emptyAndBinaryFiles_data();
    void emptyAndBinaryFiles();
    void unreadableFileIsNeverReplaced();
    void oversizedFileIsNeverReplaced();
    void readOnlyFileIsNotReplaced();
    void unwritableFolderFailsAndKeepsTheFile();
    void writeReplacesTheFileAtomically();
    void replacingKeepsOwnerAndMode_data();
    void replacingKeepsOwnerAndMode();
    void failedSavesAreReported_data();
    void failedSavesAreReported();
    void cacheSeesExternalChanges_data();
    void cacheSeesExternalChanges();
    void batchStoresOnceWhenTheOutermostEnds();
    void largeFile();
};

void TestIniFile::readsClassicFile_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<QString>>("expected");

    // nullopt in the expected column means the key must be reported as absent, which is different
    // from an empty value.
    auto row = [](const char* name, const QString& section, const QString& key,
                  std::optional<QString> value) { QTest::newRow(name) << section << key << value; };
    row("exact names", u"Main Window"_s, u"Maximized"_s, u"False"_s);
    row("any letter case, blanks trimmed", u"main WINDOW"_s, u"left"_s, u"1200"_s);
    // Width only appears in the second, upper-case [MAIN WINDOW] section, so this row shows that
    // only the first section of a name is searched.
    row("first of two same-named sections", u"Main Window"_s, u"Width"_s, std::nullopt);
    row("double quotes removed", u"OTHER PROGRAM"_s, u"path"_s, u"C:\\Program Files\\Other"_s);
    row("single quotes removed", u"other program"_s, u"Name"_s, u"single quoted"_s);
    row("mismatched quotes kept", u"other program"_s, u"Odd"_s, u"\"mismatched'"_s);
    row("section name with spaces", u"Throughput Test Window 3"_s, u"Remote Host"_s, u"10.0.0.7"_s);
    // The ";Remote Port=99" line comes first and the "remote port=5002" line last, and neither is
    // taken.
    row("comment is no key, first key wins", u"Throughput Test Window 3"_s, u"Remote Port"_s, u"5001"_s);
    row("comment line is never a key", u"other program"_s, u"# its own comment"_s, std::nullopt);
    row("value holding =", u"Throughput Test Window 3"_s, u"Equation"_s, u"a=b"_s);
    row("empty value is present", u"Throughput Test Window 3"_s, u"Empty"_s, u""_s);
    // Two different byte spellings of the same word are expected to read back as the same text.
    row("Latin-1 bytes", u"Throughput Test Window 3"_s, u"Latin"_s, u"Gr\u00f6\u00dfe"_s);
    row("UTF-8 bytes", u"Throughput Test Window 3"_s, u"Utf8"_s, u"Gr\u00f6\u00dfe"_s);
    row("line without =", u"Throughput Test Window 3"_s, u"NoEquals"_s, std::nullopt);
    // Section and key names must match whole: the "3" section and the "Remote Port" key do not
    // answer for longer or shorter names.
    row("no prefix match of sections", u"Throughput Test Window 30"_s, u"Remote Host"_s, std::nullopt);
    row("no prefix match of keys", u"Throughput Test Window 3"_s, u"Remote"_s, std::nullopt);
    row("missing section", u"Nowhere"_s, u"Key"_s, std::nullopt);
}

void TestIniFile::readsClassicFile()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, ClassicFile);
    QCOMPARE(IniFile::Read(path, section, key), expected);
    // The same lookup against a file that does not exist must also give nothing rather than fail.
    QCOMPARE(IniFile::Read(dir.filePath(u"absent.ini"_s), section, key), std::nullopt);
}

void TestIniFile::classicFileKeepsEveryByteButTheWrittenLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, ClassicFile);

    // The file spells the key "LEFT" with blanks around it; the name is matched in any case and
    // kept as it stands.
    QVERIFY(IniFile::Write(path, u"main window"_s, u"Left"_s, u"1500"_s));
    QVERIFY(IniFile::Write(path, u"Throughput Test Window 3"_s, u"Local Port"_s, u"23"_s));
    // The key written just before is found again in any letter case, so 24 replaces 23 rather than
    // adding a second line.
    QVERIFY(IniFile::Write(path, u"Throughput Test Window 3"_s, u"local port"_s, u"24"_s));
    // No section of this name exists, so the section and its key go at the end of the file.
    QVERIFY(IniFile::Write(path, u"Throughput Test Window 4"_s, u"Remote Port"_s, u"5004"_s));
    // Goes into the first Main Window section, after its last non-blank line Top=900, not into the
    // later [MAIN WINDOW].
    QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Height"_s, u"6000"_s));

    QByteArray expected = ClassicFile;
    expected.replace("LEFT = 1200 \r\n", "LEFT = 1500\r\n");
    // NoEquals is the last non-blank line of its section, so the new key goes right after it,
    // before the blank line.
    expected.replace("NoEquals\r\n", "NoEquals\r\nLocal Port=24\r\n");
    expected.replace("Top=900\r\n", "Top=900\r\nHeight=6000\r\n");
    expected.append("[Throughput Test Window 4]\r\nRemote Port=5004\r\n");
    QCOMPARE(ReadBytes(path), expected);
}

void TestIniFile::writeChangesOnlyItsLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Each row gives the bytes before a single write and the exact bytes expected after it.
    QTest::newRow("value replaced, key spelling and blanks kept")
        << Bytes("[a]\r\nKEY = \"old\" \r\nx=1\r\n") << u"A"_s << u"key"_s << u"new"_s
        << Bytes("[a]\r\nKEY = new\r\nx=1\r\n");
    QTest::newRow("replaced line keeps its own line end")
        << Bytes("[A]\r\nk=1\nj=2\r\n") << u"A"_s << u"k"_s << u"3"_s << Bytes("[A]\r\nk=3\nj=2\r\n");
    // A last line without a line end stays without one after its value is replaced.
    QTest::newRow("replaced last line stays without line end")
        << Bytes("[A]\r\nk=1") << u"A"_s << u"k"_s << u"2"_s << Bytes("[A]\r\nk=2");
    QTest::newRow("new key after the last non-blank line")
        << Bytes("[A]\r\nk=1\r\n; about k\r\n\r\n\r\n[B]\r\nx=1\r\n") << u"A"_s << u"new"_s << u"v"_s
        << Bytes("[A]\r\nk=1\r\n; about k\r\nnew=v\r\n\r\n\r\n[B]\r\nx=1\r\n");
    QTest::newRow("new key in a section of its header only")
        << Bytes("[A]\r\n[B]\r\n") << u"A"_s << u"k"_s << u"v"_s << Bytes("[A]\r\nk=v\r\n[B]\r\n");
    QTest::newRow("new key after a last line without line end")
        << Bytes("[A]\r\nk=1") << u"A"_s << u"j"_s << u"2"_s << Bytes("[A]\r\nk=1\r\nj=2\r\n");
    // A key behind ; is a comment, so a real key line is added after it.
    QTest::newRow("commented key is not replaced")
        << Bytes("[A]\r\n;k=1\r\n") << u"A"_s << u"k"_s << u"2"_s << Bytes("[A]\r\n;k=1\r\nk=2\r\n");
    QTest::newRow("first of duplicate sections and keys")
        << Bytes("[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\n") << u"a"_s << u"K"_s << u"9"_s
        << Bytes("[A]\r\nk=9\r\nK=2\r\n[a]\r\nk=3\r\n");
    QTest::newRow("new section in an LF file")
        << Bytes("[A]\nk=1\n") << u"Throughput Test Window 3"_s << u"Remote Port"_s << u"5001"_s
        << Bytes("[A]\nk=1\n[Throughput Test Window 3]\nRemote Port=5001\n");
    // The first line end in the file is a lone LF, so new lines use LF even though the next line
    // ends in CR LF.
    QTest::newRow("the first line end decides")
        << Bytes("[A]\nk=1\r\n") << u"B"_s << u"x"_s << u"y"_s << Bytes("[A]\nk=1\r\n[B]\nx=y\n");
    QTest::newRow("new section ends the last line first")
        << Bytes("[A]\r\nk=1") << u"B"_s << u"x"_s << u"y"_s << Bytes("[A]\r\nk=1\r\n[B]\r\nx=y\r\n");
    QTest::newRow("empty file gets CR LF") << QByteArray() << u"Main Window"_s << u"Left"_s << u"1200"_s
                                           << Bytes("[Main Window]\r\nLeft=1200\r\n");
    QTest::newRow("bytes that are not text are kept")
        << Bytes("[Bin]\r\nb=\x00\xff\x80\r\n\xfe\r\n[A]\r\nk=1\r\n") << u"A"_s << u"k"_s << u"2"_s
        << Bytes("[Bin]\r\nb=\x00\xff\x80\r\n\xfe\r\n[A]\r\nk=2\r\n");
    // CR and LF each become one space, so the CR LF between a and b gives two spaces and the lone
    // LF gives one.
    QTest::newRow("line breaks in a value become spaces")
        << QByteArray() << u"S"_s << u"K"_s << u"a\r\nb\nc"_s << Bytes("[S]\r\nK=a  b c\r\n");
    QTest::newRow("value that reading would trim goes in quotes")
        << QByteArray() << u"S"_s << u"K"_s << u" padded "_s << Bytes("[S]\r\nK=\" padded \"\r\n");
    QTest::newRow("value written as UTF-8")
        << Bytes("[S]\r\nK=x\r\n") << u"S"_s << u"K"_s << u"Gr\u00f6\u00dfe"_s
        << Bytes("[S]\r\nK=Gr\303\266\303\237e\r\n");
}

void TestIniFile::writeChangesOnlyItsLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, before);
    QVERIFY(IniFile::Write(path, section, key, value));
    QCOMPARE(ReadBytes(path), after);
}

void TestIniFile::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("2000 characters") << QString(2000, u'x');
    QTest::newRow("blanks at the ends") << u"  padded\t"_s;
    QTest::newRow("in double quotes") << u"\"quoted\""_s;
    QTest::newRow("in single quotes") << u"'quoted'"_s;
    QTest::newRow("a lone quote") << u"\""_s;
    QTest::newRow("file syntax inside") << u"a=b;c#d[e]"_s;
    QTest::newRow("beyond Latin-1") << u"Gr\u00f6\u00dfe \u2713 \U0001F600"_s;
    // Text pasted from a file that starts with one; the rest of the value must not be read as Latin-1.
    QTest::newRow("a byte order mark first") << u"\ufeffGr\u00f6\u00dfe"_s;
}

// Each value is written to a file that does not exist yet, so the write also creates the file.
void TestIniFile::valuesRoundTrip()
{
    QFETCH(QString, value);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    QVERIFY(IniFile::Write(path, u"Texts"_s, u"Value"_s, value));
    QCOMPARE(IniFile::Read(path, u"Texts"_s, u"Value"_s), value);
    // A copy is parsed from disk, so this also checks what was stored, not only the cached copy.
    const QString copy = dir.filePath(u"copy.ini"_s);
    QVERIFY(QFile::copy(path, copy));
    QCOMPARE(IniFile::Read(copy, u"Texts"_s, u"Value"_s), value);
}

// Section names that are empty, blank, or hold ] or a line break, and key names that are empty,
// hold = or a break, or begin with ;, # or [ are expected to be refused for both writing and
// reading.
void TestIniFile::unusableNamesAreRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QList<std::pair<QString, QString>> names = {
        {u""_s, u"Key"_s},       {u"  "_s, u"Key"_s},       {u"a]b"_s, u"Key"_s},    {u"a\nb"_s, u"Key"_s},
        {u"Section"_s, u""_s},   {u"Section"_s, u"k=v"_s},  {u"Section"_s, u";k"_s}, {u"Section"_s, u"#k"_s},
        {u"Section"_s, u"[k"_s}, {u"Section"_s, u"a\rb"_s},
    };
    for (const auto& [section, key] : names) {
        QVERIFY2(!IniFile::Write(path, section, key, u"v"_s), qPrintable(section + u'/' + key));
        QCOMPARE(IniFile::Read(path, section, key), std::nullopt);
    }
    // Every write was refused, so the file was never created.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!IniFile::Write(QString(), u"Section"_s, u"Key"_s, u"v"_s));
}

void TestIniFile::emptyAndBinaryFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("lineEnd");

    // 64 KiB of random bytes from a fixed seed, so every run gets the same content.
    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    for (char& c : random) {
        c = char(generator.bounded(256));
        // LF bytes are replaced by NUL, so the block holds no line end at all, as the row name
        // says.
        if (c == '\n')
            c = '\0';
    }
    QTest::newRow("empty") << QByteArray() << Bytes("\r\n");
    QTest::newRow("NULs only") << QByteArray(4096, '\0') << Bytes("\r\n");
    QTest::newRow("random bytes, no line end") << random << Bytes("\r\n");
    // Read as bytes, its first line end is a lone LF (the byte before it is a NUL).
    QTest::newRow("UTF-16 text") << Bytes("\xff\xfe[\0S\0]\0\r\0\n\0K\0=\0v\0\r\0\n\0") << Bytes("\n");
}

void TestIniFile::emptyAndBinaryFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, lineEnd);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, content);
    QCOMPARE(IniFile::Read(path, u"S"_s, u"K"_s), std::nullopt);

    QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1200"_s));
    QByteArray expected = content;
    // Content that does not end in LF gets the row's line end before the new section; the random
    // block, with no LF in it, gets CR LF.
    if (!expected.isEmpty() && !expected.endsWith('\n'))
        expected.append(lineEnd);
    expected.append("[Main Window]" + lineEnd + "Left=1200" + lineEnd);
    QCOMPARE(ReadBytes(path), expected);
    QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
}

void TestIniFile::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QByteArray original = Bytes("[Main Window]\r\nLeft=1200\r\n");
    WriteBytes(path, original);
    // Write-only, so that only its being unreadable keeps it from being replaced.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x2222)));
    {
        UnprivilegedScope scope(dir.path());
        if (!scope.usable)
            QSKIP("running as root without the right to take another user, so no file is unreadable");
        QFile probe(path);
        // Confirms the setup really took: as root, or with the flags ignored, the file could still
        // be read and the test would prove nothing.
        QVERIFY2(!probe.open(QIODevice::ReadOnly), "the test file is readable after all");

        QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), std::nullopt);
        QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
        // Inside a batch the write must still fail at once, not succeed now and fail later when
        // the batch is stored.
        IniFile::WriteBatch batch;
        QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Top"_s, u"900"_s));
    }
    // Read permission is given back so the check below can read the bytes.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(ReadBytes(path), original);
    // No temporary or backup file may be left beside the settings file.
    QCOMPARE(FilesIn(dir.path()), QStringList{u"settings.ini"_s});
}

void TestIniFile::oversizedFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QByteArray start = Bytes("[Main Window]\r\nLeft=1200\r\n");
    WriteBytes(path, start);
    QFile file(path);
    // One byte over the limit is enough to make Read and Write give up.
    QVERIFY(file.resize(IniFile::MaxFileBytes + 1)); // sparse: takes no room on disk

    QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), std::nullopt);
    QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
    // The refused write must not have cut the file down or replaced it; its size and its first
    // bytes are checked.
    QCOMPARE(QFileInfo(path).size(), IniFile::MaxFileBytes + 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(start.size()), start);
}

// This runs without UnprivilegedScope, so the write is expected to be refused even when the test
// runs as root.
void TestIniFile::readOnlyFileIsNotReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QByteArray original = Bytes("[Main Window]\r\nLeft=1200\r\n");
    WriteBytes(path, original);
    QVERIFY(QFile::setPermissions(path,
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
    QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
    QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
    QCOMPARE(ReadBytes(path), original);
    QCOMPARE(FilesIn(dir.path()), QStringList{u"settings.ini"_s});
}

void TestIniFile::unwritableFolderFailsAndKeepsTheFile()
{
    QTemporaryDir dir;
    // Not even root may create files here.
    QVERIFY(!IniFile::Write(u"/proc/settings-test.ini"_s, u"Main Window"_s, u"Left"_s, u"1"_s));
    QCOMPARE(IniFile::Read(u"/proc/settings-test.ini"_s, u"Main Window"_s, u"Left"_s), std::nullopt);
    // Folders are never created.
    QVERIFY(!IniFile::Write(dir.filePath(u"missing/settings.ini"_s), u"Main Window"_s, u"Left"_s, u"1"_s));
    // The missing parent folder is checked as well as the file: a failed write must not have
    // created it.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"missing"_s)));

    const QString locked = dir.filePath(u"locked"_s);
    const QString path = locked + u"/settings.ini"_s;
    const QByteArray original = Bytes("[Main Window]\r\nLeft=1200\r\n");
    QVERIFY(QDir().mkpath(locked));
    WriteBytes(path, original);
    // 0x6666 gives read and write to everyone, so only the folder can stop the write.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666))); // the file itself is writable
    // 0x5555 gives read and search but no write on the folder, so no new file can be created
    // beside the settings file.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions(0x5555)));
    // Gives the owner full rights on the folder again on any exit, including a skip, so that
    // QTemporaryDir can delete it.
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFileDevice::Permissions(0x7700)); });
    {
        UnprivilegedScope scope(dir.path());
        if (!scope.usable)
            QSKIP("running as root without the right to take another user, so every folder is writable");
        QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
        QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
        // The failed write must not change what reads return afterward either.
        QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
    }
    QCOMPARE(ReadBytes(path), original);
    QCOMPARE(FilesIn(locked), QStringList{u"settings.ini"_s});
}

void TestIniFile::writeReplacesTheFileAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QByteArray original = Bytes("[Main Window]\r\nLeft=1200\r\n");
    WriteBytes(path, original);
    const QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));
    const quint64 inodeBefore = InodeOf(path);

    // A reader that had the old file open still sees all of it: the new file replaced it whole.
    QFile oldReader(path);
    QVERIFY(oldReader.open(QIODevice::ReadOnly));
    QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
    QCOMPARE(oldReader.readAll(), original);

    // A new inode shows the content went into a new file that took the old name, rather than being
    // written into the old file.
    QVERIFY(InodeOf(path) != inodeBefore);
    QCOMPARE(ReadBytes(path), Bytes("[Main Window]\r\nLeft=1500\r\n"));
    // The 0x0700 User flags are left out, since Qt derives them from the running user; the owner,
    // group and other flags are the file's own.
    QCOMPARE(QFileInfo(path).permissions() & 0x7077, permissions); // the bits, not what they mean for us
    QCOMPARE(FilesIn(dir.path()), QStringList{u"settings.ini"_s});
}

void TestIniFile::replacingKeepsOwnerAndMode_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("batch");
    // Each row gives a file's owner, group and octal mode, and whether the two writes go through a
    // batch; 65534 is only an id other than root.
    QTest::newRow("a user's file") << 65534u << 65534u << 0640u << false;
    QTest::newRow("a user's file, stored at the end of a batch") << 65534u << 65534u << 0604u << true;
    // 02664 includes the set-group-ID bit, which the mask 07777 below also compares.
    QTest::newRow("root's file of a shared group") << 0u << 65534u << 02664u << false;
}

void TestIniFile::replacingKeepsOwnerAndMode()
{
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    QFETCH(bool, batch);
    // chown to another user needs root, so there is nothing to set up without it.
    if (::geteuid() != 0)
        QSKIP("only root may give a file to another user");

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, Bytes("[Main Window]\r\nLeft=1200\r\n"));
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), uid, gid), 0);
    QCOMPARE(::chmod(name.constData(), mode), 0);
    const quint64 inodeBefore = InodeOf(path);
    QFile oldFile(path); // held open, so that its inode cannot come back for the new file
    QVERIFY(oldFile.open(QIODevice::ReadOnly));

    if (batch) {
        IniFile::WriteBatch writes;
        QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
        QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Top"_s, u"900"_s));
    } else {
        QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
        QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Top"_s, u"900"_s));
    }

    QVERIFY(InodeOf(path) != inodeBefore); // replaced, not rewritten in place
    QCOMPARE(ReadBytes(path), Bytes("[Main Window]\r\nLeft=1500\r\nTop=900\r\n"));
    struct stat info;
    QCOMPARE(::stat(name.constData(), &info), 0);
    QCOMPARE(uint(info.st_uid), uid);
    QCOMPARE(uint(info.st_gid), gid);
    QCOMPARE(uint(info.st_mode & 07777), mode);
    QCOMPARE(FilesIn(dir.path()), QStringList{u"settings.ini"_s});
}

void TestIniFile::failedSavesAreReported_data()
{
    // how chooses the setup, reason is text the failure report must contain, and unprivileged says
    // whether the write runs as the other user.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unprivileged");
    // The fault this guards against: a run as root left a root-owned file, and the user's runs after it
    // saved nothing without a word.
    QTest::newRow("a file of root's, for a user") << u"rootsfile"_s << u"Permission denied"_s << true;
    QTest::newRow("a read-only file") << u"readonly"_s << u"The file is read-only."_s << false;
    QTest::newRow("an unreadable file") << u"unreadable"_s << u"It cannot be read"_s << true;
    QTest::newRow("a folder that does not exist") << u"nofolder"_s << u"No such file or directory"_s << false;
    QTest::newRow("a folder closed to the user") << u"lockedfolder"_s << u"Permission denied"_s << true;
}

void TestIniFile::failedSavesAreReported()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QFETCH(bool, unprivileged);

    QTemporaryDir dir;
    QString path = dir.filePath(u"settings.ini"_s);
    const QByteArray original = Bytes("[Main Window]\r\nLeft=1200\r\n");
    WriteBytes(path, original);
    const QString locked = dir.filePath(u"locked"_s);
    // The guard only matters for the locked-folder row; it gives the folder back to its owner so
    // the temporary folder can be removed.
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFileDevice::Permissions(0x7700)); });
    if (how == u"rootsfile") {
        // The file stays root's, so once the test drops to the other user it can read the file but
        // not write it.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6444))); // 0644
    } else if (how == u"readonly") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x4444)));
    } else if (how == u"unreadable") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x2222)));
    } else if (how == u"nofolder") {
        // The path points into a folder that does not exist, so there is no file to set up.
        path = dir.filePath(u"missing/settings.ini"_s);
    } else {
        QVERIFY(QDir().mkpath(locked));
        path = locked + u"/settings.ini"_s;
        WriteBytes(path, original);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions(0x5555)));
    }

    QList<QPair<QString, QString>> reports;
    // The handler gets the file's path and a reason text; here each call is kept so its count and
    // contents can be checked.
    IniFile::SetFailureHandler([&reports](const QString& file, const QString& why) {
        reports.append({file, why});
    });
    // The lambda holds a reference to reports, a local; without the guard a later failure in
    // another test would write into a dead list.
    const auto noHandler = qScopeGuard([] { IniFile::SetFailureHandler({}); });

    // The scope lives in an optional so it is only made for rows that need it and can be ended
    // early with reset.
    std::optional<UnprivilegedScope> scope;
    if (unprivileged) {
        scope.emplace(dir.path());
        if (!scope->usable)
            QSKIP("running as root without the right to take another user");
    }
    // A name no file can hold is the caller's mistake, not the file's: refused without a report.
    QVERIFY(!IniFile::Write(path, u"Main]Window"_s, u"Left"_s, u"1"_s));
    QVERIFY(reports.isEmpty());

    // Exactly one report per failed write, naming the path as given.
    QVERIFY(!IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].first, path);
    QVERIFY2(reports[0].second.contains(reason), qPrintable(reports[0].second));

    // A batch reports its file when it ends, after it has been stored or not.
    reports.clear();
    {
        IniFile::WriteBatch batch;
        IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s);
        IniFile::Write(path, u"Main Window"_s, u"Top"_s, u"900"_s);
    }
    // The batch may report once or more; each report must name this file and give this reason.
    QVERIFY(!reports.isEmpty());
    for (const auto& [file, why] : std::as_const(reports)) {
        QCOMPARE(file, path);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
    // Back to root first, so the permissions below can be changed whatever the row did.
    scope.reset();
    // 0x6600 gives read and write to the owner, so the unreadable row's file can be read for the
    // byte check.
    QVERIFY(QFile::setPermissions(dir.filePath(u"settings.ini"_s), QFileDevice::Permissions(0x6600)));
    // The no-folder row has no file to compare.
    if (how != u"nofolder")
        QCOMPARE(ReadBytes(path), original);

    // A write that reaches the disk is no failure.
    reports.clear();
    const QString good = dir.filePath(u"good.ini"_s);
    // good.ini does not exist yet, so this write also creates it.
    QVERIFY(IniFile::Write(good, u"Main Window"_s, u"Left"_s, u"1"_s));
    {
        IniFile::WriteBatch batch;
        QVERIFY(IniFile::Write(good, u"Main Window"_s, u"Top"_s, u"2"_s));
    }
    QVERIFY(reports.isEmpty());
}

void TestIniFile::cacheSeesExternalChanges_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten with another size") << u"resize"_s;
    QTest::newRow("replaced by a file of the same size") << u"replace"_s;
    QTest::newRow("rewritten in place, same size, later time") << u"inplace"_s;
    QTest::newRow("removed") << u"remove"_s;
}

// Each row changes the file behind the reader's back after a first Read, then checks that Read and
// Write both see the change.
void TestIniFile::cacheSeesExternalChanges()
{
    QFETCH(QString, how);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, Bytes("[S]\r\nK=1\r\n"));
    QCOMPARE(IniFile::Read(path, u"S"_s, u"K"_s), u"1"_s);

    QByteArray changed = Bytes("[S]\r\nK=2\r\n");
    if (how == u"resize") {
        changed = Bytes("[S]\r\nK=2\r\nOther=x\r\n");
        // Same name and inode, but a different size.
        WriteBytes(path, changed);
    } else if (how == u"replace") {
        // Same size, but a new file under the old name.
        WriteBytes(path + u".new"_s, changed);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + u".new"_s, path));
    } else if (how == u"inplace") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(changed), changed.size());
        // Same inode and size; only the modification time, set 5 seconds ahead, shows the change.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    } else {
        QVERIFY(QFile::remove(path));
        // An empty changed marks the removed row: Read must then give nothing and Write must start
        // a new file.
        changed.clear();
    }

    QCOMPARE(IniFile::Read(path, u"S"_s, u"K"_s),
             changed.isEmpty() ? std::nullopt : std::optional<QString>(u"2"_s));
    // A write builds on what is on disk now, not on the stale copy.
    QVERIFY(IniFile::Write(path, u"S"_s, u"New"_s, u"n"_s));
    QCOMPARE(ReadBytes(path), changed.isEmpty() ? Bytes("[S]\r\nNew=n\r\n") : changed + "New=n\r\n");
}

// Nested batches over three files: an existing one, one that does not exist yet and a read-only
// one.
void TestIniFile::batchStoresOnceWhenTheOutermostEnds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    const QString fresh = dir.filePath(u"fresh.ini"_s);
    const QString readOnly = dir.filePath(u"readonly.ini"_s);
    const QByteArray original = Bytes("[S]\r\nK=1\r\n");
    WriteBytes(path, original);
    WriteBytes(readOnly, original);
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    {
        IniFile::WriteBatch outer;
        QVERIFY(IniFile::Write(path, u"S"_s, u"K"_s, u"2"_s));
        {
            IniFile::WriteBatch inner;
            QVERIFY(IniFile::Write(path, u"T"_s, u"X"_s, u"y"_s));
            QVERIFY(IniFile::Write(fresh, u"S"_s, u"K"_s, u"1"_s));
            // A write to the read-only file fails at once even inside a batch, and must not stop
            // the other files from being stored.
            QVERIFY(!IniFile::Write(readOnly, u"S"_s, u"K"_s, u"2"_s));
        }
        // The inner batch has ended, but the outer one still holds the writes, so the disk is
        // unchanged and fresh.ini does not exist yet.
        QCOMPARE(ReadBytes(path), original);
        QVERIFY(!QFile::exists(fresh));
        // Reads during the batch already see the pending values.
        QCOMPARE(IniFile::Read(path, u"S"_s, u"K"_s), u"2"_s);
        QCOMPARE(IniFile::Read(fresh, u"S"_s, u"K"_s), u"1"_s);

        // Another program changes the file before the batch is stored: its change survives.
        WriteBytes(path, Bytes("[S]\r\nK=1\r\nExternal=1\r\n"));
        QCOMPARE(IniFile::Read(path, u"S"_s, u"External"_s), u"1"_s);
        // The pending K=2 is laid over the changed file rather than being lost.
        QCOMPARE(IniFile::Read(path, u"S"_s, u"K"_s), u"2"_s);
    }
    // After the outer batch ends, the file holds the external line and both batch writes, in that
    // order.
    QCOMPARE(ReadBytes(path), Bytes("[S]\r\nK=2\r\nExternal=1\r\n[T]\r\nX=y\r\n"));
    QCOMPARE(ReadBytes(fresh), Bytes("[S]\r\nK=1\r\n"));
    QCOMPARE(ReadBytes(readOnly), original);
    QCOMPARE(FilesIn(dir.path()), (QStringList{u"fresh.ini"_s, u"readonly.ini"_s, u"settings.ini"_s}));
}

void TestIniFile::largeFile()
{
    // Another program's big section and a blob of random bytes around our sections, 50 MB in all: every
    // byte of them survives a batch of writes. (How long this takes is measured by bench/bench_inifile.)
    const QByteArray head = Bytes("[Main Window]\r\n");
    const QByteArray left = Bytes("Left=1200\r\n");
    QByteArray middle = Bytes("Top=900\r\n\r\n[Other Program]\r\n");
    // About 25 MiB of keys of another program; the reads below reach keys up to Key199000, well
    // inside this range.
    for (int i = 0; middle.size() < 25 * 1024 * 1024; ++i)
        middle +=
            "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + " of another program\r\n";
    // Sections for windows 0 to 5 come after the big section, each with its own port, 5000 plus
    // the window number.
    for (int window = 0; window <= 5; ++window)
        middle += "\r\n[Throughput Test Window " + QByteArray::number(window) +
                  "]\r\nRemote Port=" + QByteArray::number(5000 + window) + "\r\n";
    // Another 25 MiB of random bytes from a fixed seed, so every run gets the same content.
    QByteArray tail(25 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : tail) {
        c = char(generator.bounded(256));
        if (c == '[')
            c = ' '; // no header can hide ours
    }
    // The random block sits in a [Log] section of its own, after two blank lines, and ends with a
    // line end.
    tail = "\r\n\r\n[Log]\r\n" + tail + "\r\n";

    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteBytes(path, head + left + middle + tail);

    QCOMPARE(IniFile::Read(path, u"Main Window"_s, u"Left"_s), u"1200"_s);
    // 200 reads that alternate between the six window sections and keys spread through the big
    // section.
    for (int i = 0; i < 200; ++i) {
        const int window = i % 6;
        QCOMPARE(
            IniFile::Read(path, u"Throughput Test Window "_s + QString::number(window), u"remote port"_s),
            QString::number(5000 + window));
        QCOMPARE(IniFile::Read(path, u"Other Program"_s, u"Key"_s + QString::number(i * 1000)),
                 u"value %1 of another program"_s.arg(i * 1000));
    }

    QByteArray added;
    QByteArray newSection = Bytes("[Throughput Test Window 6]\r\n");
    {
        IniFile::WriteBatch batch;
        QVERIFY(IniFile::Write(path, u"Main Window"_s, u"Left"_s, u"1500"_s));
        for (int i = 0; i < 100; ++i) {
            // Window 5 exists, so its keys go after its last non-blank line, Remote Port=5005,
            // which is before the blank lines that start the tail.
            QVERIFY(
                IniFile::Write(path, u"Throughput Test Window 5"_s, u"Key"_s + QString::number(i), u"v"_s));
            added += "Key" + QByteArray::number(i) + "=v\r\n";
            // Window 6 does not exist, so it becomes a new section after the tail.
            QVERIFY(
                IniFile::Write(path, u"Throughput Test Window 6"_s, u"Key"_s + QString::number(i), u"w"_s));
            newSection += "Key" + QByteArray::number(i) + "=w\r\n";
        }
    }

    // Everything outside the changed line and the two added blocks must match byte for byte.
    QVERIFY(ReadBytes(path) == head + "Left=1500\r\n" + middle + added + tail + newSection);
    QCOMPARE(IniFile::Read(path, u"Throughput Test Window 6"_s, u"Key99"_s), u"w"_s);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
