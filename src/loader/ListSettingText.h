#pragma once

#include <QString>

// The loader's list boxes are stored in the settings file on one line: every line break becomes ";", and
// ";" becomes a line break again (CR LF) when the text is restored.
QString ListTextToSetting(const QString& text);
QString SettingToListText(const QString& value);
