#pragma once

// The states of the loader's receive handler: which reply text the session waits for and what it does
// once the text has arrived. The numbers are the ones the loader has always used; 0, 1, 5 and 6 wait for
// nothing (received text stays buffered).
enum class CliState : int
{
    Start = 0,
    LoggingIn = 2,
    Idle = 3,
    ReadingIpConfig = 4,
    CheckpointDescription = 7,
    CheckpointExport = 8,
    AwaitingImport = 9,
    VerifyingPackage = 10,
    RunningScript = 11,
    AwaitingCheckpointExport = 12,
    AwaitingSecurityLogin = 13,
    AwaitingSecuritySetup = 14,
    ReadingNeighbors = 15,
};
