/*
 * Runs the built program as a child process against a settings file the test writes, then checks
 * what the program saved when it ended. ProgramCopy gives each test a private temporary folder
 * holding a copy of the executable and its settings file. Start launches that copy headless and
 * blocks until the program logs that its main window is up. Only then does each test stop the
 * program and read the file back.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Copies the program into a folder of its own, so the settings file it keeps beside itself is the test's.
class ProgramCopy
{
public:
    // The copy and its settings file go away with m_dir when the object is destroyed, so each test
    // gets a fresh folder.
    ProgramCopy()
    {
        m_program = m_dir.filePath(QStringLiteral("OrbexToolsField"));
        QFile::copy(QStringLiteral(OTF_PROGRAM_FILE), m_program);
    }
    QString Program() const { return m_program; }
    QString IniPath() const { return m_dir.filePath(QStringLiteral("OrbexToolsField.ini")); }

    void WriteIni(const QByteArray& bytes) const
    {
        QFile file(IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray ReadIni() const
    {
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program and waits until its main window is up.
    void Start(QProcess& process, const QStringList& arguments = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window come up with no display attached.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Enabling this logging category makes the program print the ready line that the wait
        // below looks for.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("otf.app.info=true"));
        process.setProcessEnvironment(environment);
        // Merging channels folds log output written to stderr into what readAll returns.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_program, arguments);
        QVERIFY(process.waitForStarted(10000));
        QByteArray output;
        // Output is kept across polls because the marker can arrive split over several reads. The
        // macro spins the event loop until the marker appears or 20 s pass.
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("main window ready"), 20000);
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
};

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void terminationSignal_closesLikeExitAndSaves_data();
    void terminationSignal_closesLikeExitAndSaves();
    void damagedSettingsFile_startsWithDefaultsAndKeepsFile();
};

// Runs the test once for each of the two termination signals.
void TestProgram::terminationSignal_closesLikeExitAndSaves_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestProgram::terminationSignal_closesLikeExitAndSaves()
{
    QFETCH(int, signalNumber);
    ProgramCopy copy;
    // A CRLF file with a comment, a section the program does not own and non-default values, so
    // the saved file shows what is kept and what is added.
    const QByteArray classic = "; kept\r\n[Someone Else]\r\nKey=Value\r\n[Main Window]\r\nWidth=9000\r\n"
                               "Height=6000\r\n[Primary Port Settings]\r\nComm Port=4\r\n";
    copy.WriteIni(classic);
    QProcess process;
    copy.Start(process, {QStringLiteral("/DebugTest"), QStringLiteral("unknown")});
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    // A signal left to its default action would be reported as a crash. NormalExit with code 0
    // shows the program caught it and closed the way its own exit does.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QByteArray written = copy.ReadIni();
    // The leading comment and the foreign section must come back first, byte for byte, CR LF
    // endings included.
    QVERIFY(written.startsWith("; kept\r\n[Someone Else]\r\nKey=Value\r\n[Main Window]\r\n"));
    QVERIFY(written.contains("Width=9000\r\n"));
    // Keys the input lacked, such as Maximized and the whole secondary port section, are added on
    // save.
    QVERIFY(written.contains("Maximized=False\r\n"));
    QVERIFY(written.contains("[Primary Port Settings]\r\nComm Port=4\r\n"));
    QVERIFY(written.contains("[Secondary Port Settings]\r\n"));
    // The loader the program made (and showed at start-up) saved its lists.
    QVERIFY(written.contains("[Orbex Loader Window]\r\n"));
    QVERIFY(written.contains("IP Address List="));
}

void TestProgram::damagedSettingsFile_startsWithDefaultsAndKeepsFile()
{
    ProgramCopy copy;
    QByteArray garbage;
    // A fixed, repeatable fill of 4096 bytes that is not a valid settings file.
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 7919) % 256));
    // Passing the length keeps the embedded NUL byte in the appended section-like text.
    garbage.append("[Main Window]\0Width=\xff\xfe", 20);
    copy.WriteIni(garbage);
    QProcess process;
    copy.Start(process);
    // terminate() sends SIGTERM on Unix, the same path the signal test covers.
    process.terminate();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray written = copy.ReadIni();
    // The damaged bytes stay untouched at the front, and the program's own sections are written
    // after them.
    QVERIFY(written.startsWith(garbage));
    QVERIFY(written.contains("[Primary Port Settings]"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
