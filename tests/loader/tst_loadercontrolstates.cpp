/*
 * Table-driven tests of two pure mappings: ControlStatesFor, from LoaderFlags to which controls
 * are enabled plus the security login caption, and ListTextToSetting with SettingToListText,
 * between multi-line text and one semicolon-joined setting. Rows write flags and expected states
 * as space-separated names. FlagsOf turns the names into a flags value and OnStates turns the
 * result back into the names that are on, in one fixed order. So a row fails on any extra or
 * missing state, and its expected list must follow that order.
 */
#include "loader/ListSettingText.h"
#include "loader/LoaderControlStates.h"

#include <QTest>

namespace {

// The flags a row sets, by name.
LoaderFlags FlagsOf(const QStringList& names)
{
    // Each of the ten flags listed below is assigned, so none keeps a default.
    LoaderFlags flags;
    // Member pointers let one loop set each flag by its name.
    const std::pair<const char*, bool LoaderFlags::*> all[] = {
        {"ftpOpen", &LoaderFlags::ftpOpen},
        {"telnetOpen", &LoaderFlags::telnetOpen},
        {"proxyConnected", &LoaderFlags::proxyConnected},
        {"securityLogin", &LoaderFlags::securityLogin},
        {"executeAllRunning", &LoaderFlags::executeAllRunning},
        {"fleetRunning", &LoaderFlags::fleetRunning},
        {"modFilenameTicked", &LoaderFlags::modFilenameTicked},
        {"ftpWorkAvailable", &LoaderFlags::ftpWorkAvailable},
        {"securityWorkAvailable", &LoaderFlags::securityWorkAvailable},
        {"fleetWorkAvailable", &LoaderFlags::fleetWorkAvailable}};
    // True only when the name appears; a name not in this table is ignored, so a misspelt flag in
    // a row simply stays off.
    for (const auto& [name, member] : all)
        flags.*member = names.contains(QString::fromLatin1(name));
    return flags;
}

// The names of the states that are on, so that a row states every one of them.
QStringList OnStates(const LoaderControlStates& states)
{
    // This order fixes the order of the returned names, so each row's expected list must be
    // written in it.
    const std::pair<const char*, bool LoaderControlStates::*> all[] = {
        {"loginFields", &LoaderControlStates::loginFields},
        {"sessionButtons", &LoaderControlStates::sessionButtons},
        {"commandSubmit", &LoaderControlStates::commandSubmit},
        {"ftpButtons", &LoaderControlStates::ftpButtons},
        {"revealShowFiles", &LoaderControlStates::revealShowFiles},
        {"securityLogin", &LoaderControlStates::securityLogin},
        {"securityParameters", &LoaderControlStates::securityParameters},
        {"securityHelp", &LoaderControlStates::securityHelp},
        {"restoreHvpDefaults", &LoaderControlStates::restoreHvpDefaults},
        {"restoreFactoryDefaults", &LoaderControlStates::restoreFactoryDefaults},
        {"checkpointFtpButtons", &LoaderControlStates::checkpointFtpButtons},
        {"createCheckpoint", &LoaderControlStates::createCheckpoint},
        {"prefix", &LoaderControlStates::prefix},
        {"executeAll", &LoaderControlStates::executeAll},
        {"uploadToAll", &LoaderControlStates::uploadToAll},
        {"abortAndSkip", &LoaderControlStates::abortAndSkip},
        {"fleetAbortAndSkip", &LoaderControlStates::fleetAbortAndSkip},
        {"fleetControls", &LoaderControlStates::fleetControls},
        {"fleetLists", &LoaderControlStates::fleetLists},
        {"proxyConnect", &LoaderControlStates::proxyConnect},
        {"proxyDisconnect", &LoaderControlStates::proxyDisconnect}};
    // Only the states that are on are listed, so an empty list means every control is off.
    QStringList on;
    for (const auto& [name, member] : all) {
        if (states.*member)
            on << QString::fromLatin1(name);
    }
    return on;
}

QStringList Words(const char* text)
{
    // Empty parts are skipped, so "" gives no names and a trailing blank adds none.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class TestLoaderControlStates : public QObject
{
    Q_OBJECT
private slots:
    void controlStates_data();
    void controlStates();
    void listSettingText_data();
    void listSettingText();
};

void TestLoaderControlStates::controlStates_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("on");
    QTest::addColumn<QString>("loginCaption");

    // Ends with a blank so more flag names can be appended straight after it.
    const char* allStages = "ftpWorkAvailable securityWorkAvailable fleetWorkAvailable ";
    // With no flag set, only four controls are on.
    QTest::newRow("idle, later stages not built")
        << Words("") << Words("loginFields revealShowFiles executeAll proxyConnect") << "Login";
    QTest::newRow("idle, every stage")
        << Words(allStages)
        << Words("loginFields revealShowFiles securityHelp executeAll uploadToAll fleetControls fleetLists "
                 "proxyConnect")
        << "Login";
    // Without FTP the prefix stays off even with its box ticked.
    QTest::newRow("telnet only")
        << Words((QByteArray(allStages) + "telnetOpen modFilenameTicked").constData())
        << Words("sessionButtons commandSubmit revealShowFiles securityLogin securityHelp restoreHvpDefaults "
                 "restoreFactoryDefaults createCheckpoint fleetLists")
        << "Login";
    // Compared with the next row, the security login flag turns restoreHvpDefaults off, turns
    // securityParameters on and changes the caption to Logout.
    QTest::newRow("FTP and telnet, security login, prefix ticked")
        << Words((QByteArray(allStages) + "ftpOpen telnetOpen securityLogin modFilenameTicked").constData())
        << Words("sessionButtons commandSubmit ftpButtons securityLogin securityParameters securityHelp "
                 "restoreFactoryDefaults checkpointFtpButtons createCheckpoint prefix fleetLists")
        << "Logout";
    // Same as the row above without the security login, and the prefix stays off because its box
    // is not ticked.
    QTest::newRow("FTP open, prefix not ticked")
        << Words((QByteArray(allStages) + "ftpOpen").constData())
        << Words("sessionButtons commandSubmit ftpButtons securityLogin securityHelp restoreHvpDefaults "
                 "restoreFactoryDefaults checkpointFtpButtons createCheckpoint fleetLists")
        << "Login";
    // With only the FTP stage built, the security, fleet and checkpoint controls stay off, and the
    // prefix stays off though its box is ticked.
    QTest::newRow("FTP open, only the FTP stage built")
        << Words("ftpWorkAvailable ftpOpen modFilenameTicked")
        << Words("sessionButtons commandSubmit ftpButtons") << "Login";
    // The caption says what a click would do even while the security work is not there.
    QTest::newRow("security login flag, security stage not built")
        << Words("telnetOpen securityLogin") << Words("sessionButtons commandSubmit revealShowFiles")
        << "Logout";
    // The proxy link enables loginFields and commandSubmit but not sessionButtons, and swaps
    // proxyConnect for proxyDisconnect.
    QTest::newRow("proxy connected")
        << Words((QByteArray(allStages) + "proxyConnected").constData())
        << Words(
               "loginFields commandSubmit revealShowFiles securityHelp executeAll uploadToAll fleetControls "
               "fleetLists proxyDisconnect")
        << "Login";
    // Between two radios of a run nothing is connected: only the run flag keeps the start buttons off.
    QTest::newRow("run between radios")
        << Words((QByteArray(allStages) + "executeAllRunning").constData())
        << Words("loginFields revealShowFiles securityHelp abortAndSkip fleetAbortAndSkip fleetControls "
                 "fleetLists")
        << "Login";
    // During a fleet run the fleet controls go off while both abort buttons and the lists stay on.
    QTest::newRow("fleet run on a radio")
        << Words("fleetWorkAvailable telnetOpen executeAllRunning fleetRunning")
        << Words("sessionButtons commandSubmit revealShowFiles abortAndSkip fleetAbortAndSkip fleetLists")
        << "Login";
    QTest::newRow("fleet run between radios")
        << Words("fleetWorkAvailable executeAllRunning fleetRunning")
        << Words("loginFields revealShowFiles abortAndSkip fleetAbortAndSkip fleetLists") << "Login";
    // Without the fleet stage, the run turns on only the plain abort button.
    QTest::newRow("run, fleet stage not built")
        << Words("telnetOpen executeAllRunning")
        << Words("sessionButtons commandSubmit revealShowFiles abortAndSkip") << "Login";
}

void TestLoaderControlStates::controlStates()
{
    QFETCH(QStringList, flags);
    QFETCH(QStringList, on);
    QFETCH(QString, loginCaption);
    // A pure function of the flags, so each row needs no setup beyond them.
    const LoaderControlStates states = ControlStatesFor(FlagsOf(flags));
    QCOMPARE(OnStates(states), on);
    // The caption is held as a plain character string, hence the Latin-1 conversion.
    QCOMPARE(QString::fromLatin1(states.securityLoginCaption), loginCaption);
}

void TestLoaderControlStates::listSettingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("restored");

    // Each line break becomes one ";", so a final CR LF leaves a final ";" and the text comes back
    // exactly.
    QTest::newRow("CR LF lines") << "10.0.0.1\r\n10.0.0.2\r\n"
                                 << "10.0.0.1;10.0.0.2;"
                                 << "10.0.0.1\r\n10.0.0.2\r\n";
    // LF lines come back with CR LF, the form restored text always takes.
    QTest::newRow("text box lines (LF)") << "get a\nget b"
                                         << "get a;get b"
                                         << "get a\r\nget b";
    // A lone CR counts as a line break too.
    QTest::newRow("lone CR") << "a\rb"
                             << "a;b"
                             << "a\r\nb";
    // An empty line survives as ";;".
    QTest::newRow("empty line kept") << "a\r\n\r\nb"
                                     << "a;;b"
                                     << "a\r\n\r\nb";
    // A ";" typed inside a line cannot be told from a line break once stored.
    QTest::newRow("semicolon inside a line") << "set x;y\r\nz"
                                             << "set x;y;z"
                                             << "set x\r\ny\r\nz";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestLoaderControlStates::listSettingText()
{
    QFETCH(QString, text);
    QFETCH(QString, setting);
    QFETCH(QString, restored);
    // Each direction is checked on its own: the restore starts from the expected setting, not from
    // the computed one.
    QCOMPARE(ListTextToSetting(text), setting);
    QCOMPARE(SettingToListText(setting), restored);
}

// No GUI objects are needed, so a core application is enough.
QTEST_GUILESS_MAIN(TestLoaderControlStates)
#include "tst_loadercontrolstates.moc"
