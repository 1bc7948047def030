/*
 * Supplies the fixed settings keys for the two list boxes and the default password, plus the
 * password used when its key is absent.
 */
#include "loader/LoaderSettings.h"

namespace LoaderSettings {

QString IpAddressListKey()
{
    return QStringLiteral("IP Address List");
}

QString CliScriptKey()
{
    return QStringLiteral("CLI Script");
}

QString DefaultPasswordKey()
{
    return QStringLiteral("Default Password");
}

QString DefaultPasswordDefault()
{
    return QStringLiteral("TZSBDFTBHIPQK");
}

} // namespace LoaderSettings
