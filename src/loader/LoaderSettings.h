#pragma once

#include <QString>

// Keys of the loader's settings section that are not a window's placement.
namespace LoaderSettings {

// The two list boxes, stored with ListTextToSetting.
QString IpAddressListKey();
QString CliScriptKey();

// The radios' factory-default password (their login, and the security module's) is a setting, so that the
// program holds no password of its own: the key, and its value when the key is absent. The program only
// reads it; it is never written back.
QString DefaultPasswordKey();
QString DefaultPasswordDefault();

} // namespace LoaderSettings
