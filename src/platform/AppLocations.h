#pragma once

#include <QString>

// Where the program and its files live on this system.
namespace AppLocations {

// The folder that holds the program file (QCoreApplication's, or the running executable's when there is
// no application object yet).
QString ProgramFolder();
// The program file's name without its extension ("OrbexToolsField").
QString ProgramBaseName();
// The user's configuration folder for this program: $XDG_CONFIG_HOME/OrbexToolsField, or
// ~/.config/OrbexToolsField when XDG_CONFIG_HOME is unset or not absolute. Not created here.
QString UserConfigFolder();
// True when a file can be created in folder (checked by creating and removing a probe file, since
// permission bits alone do not tell for root or for read-only mounts).
bool IsFolderWritable(const QString& folder);
// The platform's path separator as used in file names the program shows and splits ("/" here).
QChar PathSeparator();

} // namespace AppLocations
