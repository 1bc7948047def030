#include "loader/ListSettingText.h"

QString ListTextToSetting(const QString& text)
{
    // CR LF first, so that it becomes one ";" and not two; then the lone LF of a text box and a lone CR.
    QString setting = text;
    setting.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
    setting.replace(QLatin1Char('\n'), QLatin1Char(';'));
    setting.replace(QLatin1Char('\r'), QLatin1Char(';'));
    return setting;
}

QString SettingToListText(const QString& value)
{
    QString text = value;
    text.replace(QLatin1Char(';'), QStringLiteral("\r\n"));
    return text;
}
