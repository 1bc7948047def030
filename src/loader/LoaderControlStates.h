#pragma once

// The loader's session and run flags, and the enabled state of its controls that follows from them. The
// window applies ControlStatesFor(flags) after every operation that changes a flag.
struct LoaderFlags
{
    bool ftpOpen = false;
    bool telnetOpen = false;
    bool proxyConnected = false;
    bool securityLogin = false;
    bool executeAllRunning = false;
    bool fleetRunning = false;
    // chkModFilename is ticked (txtPrefix follows it while FTP is open; ticking it refreshes the controls).
    bool modFilenameTicked = false;
    // The FTP work (file tree, file and firmware buttons and runs) and the security, checkpoint and fleet
    // work are built in stages; until a stage is there its controls stay disabled.
    bool ftpWorkAvailable = false;
    bool securityWorkAvailable = false;
    bool fleetWorkAvailable = false;
};

struct LoaderControlStates
{
    // Login frame: txtServer, TxtUser, txtPassword, cmdConnect, chkPassive, chkTelnetOnly.
    bool loginFields = true;
    // cmdDisconnect, CommandStationReset, cmdFlashLEDs.
    bool sessionButtons = false;
    bool commandSubmit = false;
    // FTP file and firmware buttons, the file tree and its list options (TreeView1, OptFileList).
    bool ftpButtons = false;
    // CommandShowFiles is made visible by every refresh while no FTP session is open (only Refresh hides it).
    bool revealShowFiles = true;
    // Password controls and the security login button; its caption.
    bool securityLogin = false;
    const char* securityLoginCaption = "Login";
    // Security parameter controls (after a security login).
    bool securityParameters = false;
    // cmdHVPRules: the rules help needs no session.
    bool securityHelp = false;
    bool restoreHvpDefaults = false;
    // cmdRestoreDefaults (a session); the checkpoint upload/download buttons and chkModFilename (FTP).
    bool restoreFactoryDefaults = false;
    bool checkpointFtpButtons = false;
    // cmdCreateCheckpoint (a session).
    bool createCheckpoint = false;
    // txtPrefix: chkModFilename ticked and FTP open.
    bool prefix = false;
    // cmdExecuteAll; cmdUploadFilesToAll and cmdUploadFirmwareToAll.
    bool executeAll = false;
    bool uploadToAll = false;
    // cmdAbort and cmdSkipToNextRadio; their twins cmdAbort2 and cmdSkipToNextRadio2 on the fleet page.
    bool abortAndSkip = false;
    bool fleetAbortAndSkip = false;
    // The fleet page's fields, options and buttons; its two lists (which stay readable during a run).
    bool fleetControls = false;
    bool fleetLists = false;
    // cmdProxyConnect, txtProxyServer, txtPort; cmdProxyDisconnect.
    bool proxyConnect = true;
    bool proxyDisconnect = false;
};

LoaderControlStates ControlStatesFor(const LoaderFlags& flags);
