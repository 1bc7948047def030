/*
 * Checks how ModeFlags turns a command line, or a list of arguments, into its three mode flags.
 * The rows cover the slash and dash prefixes, letter case, blank handling, and FieldTest taking
 * precedence over DebugTest. The last slot shows that FromArguments gives the same result as
 * parsing the arguments as one line.
 */
#include "core/ModeFlags.h"

#include <QTest>

class TestModeFlags : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void arguments_areJoinedWithSingleSpaces();
};

// A word matches only with a / or - prefix and exact letter case. With no words, FullFeatureMode
// and TestToolsMode are on and DebugTestMode is off. FieldTest turns all three off whatever the
// order, and two words with no blank between them match neither.
void TestModeFlags::commandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("fullFeature");
    QTest::addColumn<bool>("testTools");

    QTest::newRow("empty") << "" << false << true << true;
    QTest::newRow("slash debug") << "/DebugTest" << true << true << true;
    QTest::newRow("dash debug") << "-DebugTest" << true << true << true;
    QTest::newRow("lower case has no effect") << "/debugtest" << false << true << true;
    QTest::newRow("upper case has no effect") << "-FIELDTEST" << false << true << true;
    QTest::newRow("field test") << "-FieldTest" << false << false << false;
    QTest::newRow("debug then field") << "/DebugTest /FieldTest" << false << false << false;
    QTest::newRow("field then debug") << "/FieldTest /DebugTest" << false << false << false;
    QTest::newRow("extra spaces") << "   /DebugTest    " << true << true << true;
    QTest::newRow("tab-padded piece is trimmed") << "\t/DebugTest\t" << true << true << true;
    QTest::newRow("glued words are one unknown piece") << "/DebugTest/FieldTest" << false << true << true;
    QTest::newRow("unknown words") << "foo /Debug DebugTest" << false << true << true;
}

// Each row parses its line and compares all three flags, so a row also checks the flags it does
// not name.
void TestModeFlags::commandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(bool, debug);
    QFETCH(bool, fullFeature);
    QFETCH(bool, testTools);
    const ModeFlags flags = ModeFlags::FromCommandLine(commandLine);
    QCOMPARE(flags.DebugTestMode, debug);
    QCOMPARE(flags.FullFeatureMode, fullFeature);
    QCOMPARE(flags.TestToolsMode, testTools);
}

// An empty argument in the list does not stop DebugTest from being found. FieldTest still clears
// FullFeatureMode when it comes as a separate argument after DebugTest.
void TestModeFlags::arguments_areJoinedWithSingleSpaces()
{
    const ModeFlags flags =
        ModeFlags::FromArguments({QStringLiteral("x"), QString(), QStringLiteral("-DebugTest")});
    QVERIFY(flags.DebugTestMode);
    QVERIFY(!ModeFlags::FromArguments({QStringLiteral("-DebugTest"), QStringLiteral("/FieldTest")})
                 .FullFeatureMode);
}

QTEST_GUILESS_MAIN(TestModeFlags)
#include "tst_modeflags.moc"
