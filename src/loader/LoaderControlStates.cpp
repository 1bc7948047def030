#include "loader/LoaderControlStates.h"

LoaderControlStates ControlStatesFor(const LoaderFlags& flags)
{
    const bool connected = flags.ftpOpen || flags.telnetOpen;
    const bool ftp = flags.ftpOpen && flags.ftpWorkAvailable;
    const bool security = flags.securityWorkAvailable;
    const bool fleet = flags.fleetWorkAvailable;

    LoaderControlStates states;
    states.loginFields = !connected;
    states.sessionButtons = connected;
    states.commandSubmit = connected || flags.proxyConnected;

    states.ftpButtons = ftp;
    states.revealShowFiles = !flags.ftpOpen;

    // The caption follows the flag even while the page waits for its work: it says what a click would do.
    states.securityLoginCaption = flags.securityLogin ? "Logout" : "Login";
    states.securityLogin = security && connected;
    states.securityParameters = security && connected && flags.securityLogin;
    states.securityHelp = security;
    states.restoreHvpDefaults = security && connected && !flags.securityLogin;
    states.restoreFactoryDefaults = security && connected;
    states.createCheckpoint = security && connected;
    // The checkpoint transfers go over FTP.
    states.checkpointFtpButtons = security && ftp;
    states.prefix = security && ftp && flags.modFilenameTicked;

    // A run works through its radios one session at a time; between two of them nothing is connected, so the
    // run flag keeps the start buttons off for the whole run.
    states.executeAll = !connected && !flags.executeAllRunning;
    states.uploadToAll = states.executeAll && flags.ftpWorkAvailable;
    states.abortAndSkip = flags.executeAllRunning;
    states.fleetAbortAndSkip = fleet && flags.executeAllRunning;
    states.fleetControls = fleet && !connected && !flags.fleetRunning;
    states.fleetLists = fleet;

    // The proxy and a radio share one connection: a proxy is reached only while no radio's session is open
    // and no run is working through its radios.
    states.proxyConnect = !flags.proxyConnected && !connected && !flags.executeAllRunning;
    states.proxyDisconnect = flags.proxyConnected;
    return states;
}
