#pragma once

#include <QString>
#include <QStringList>

// The radio list of an execute-all run, from the text of the address box: one address per line, lines
// ended by CR LF (a lone LF, as a text box gives, ends a line too). Empty lines are skipped; every other
// line is taken as it stands, without trimming.
QStringList ParseAddressList(const QString& text);

// Whether a script holds the station reset command anywhere, letter case ignored.
bool ScriptContainsStationReset(const QString& script);
