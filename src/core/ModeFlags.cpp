/*
 * Builds the start-up mode flags by reading the command-line words in order, so each keyword acts
 * on the state the earlier ones left.
 */
#include "core/ModeFlags.h"

ModeFlags ModeFlags::FromCommandLine(const QString& commandLine)
{
    ModeFlags flags;
    const QStringList pieces = commandLine.split(u' ');
    for (const QString& rawPiece : pieces) {
        const QString piece = rawPiece.trimmed();
        if (piece == u"/DebugTest" || piece == u"-DebugTest") {
            // Order matters here: once "/FieldTest" has cleared full-feature mode, a later
            // "/DebugTest" leaves debug mode off.
            if (flags.FullFeatureMode)
                flags.DebugTestMode = true;
        } else if (piece == u"/FieldTest" || piece == u"-FieldTest") {
            flags.DebugTestMode = false;
            flags.FullFeatureMode = false;
            flags.TestToolsMode = false;
        }
    }
    return flags;
}

ModeFlags ModeFlags::FromArguments(const QStringList& arguments)
{
    return FromCommandLine(arguments.join(u' '));
}
