#pragma once

#include <QStringList>

// The three modes the program runs in, set once at start-up from the command line.
struct ModeFlags
{
    bool DebugTestMode = false;
    bool FullFeatureMode = true;
    bool TestToolsMode = true;

    // The command line is taken as one text split at single spaces; each piece, trimmed, is compared
    // case-sensitively with the keywords in command-line order. "/DebugTest" (or "-DebugTest") switches
    // debug mode on only while full-feature mode is on; "/FieldTest" (or "-FieldTest") switches all three
    // off. Anything else, empty pieces included, is ignored.
    static ModeFlags FromCommandLine(const QString& commandLine);
    // The program's arguments (without the program name) joined with single spaces.
    static ModeFlags FromArguments(const QStringList& arguments);
};
