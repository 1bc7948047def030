#pragma once

// Every text the simulated radio sends, in one place so that it is easy to check against what the loader
// matches. Matching on the loader's side ignores letter case and looks for substrings; the comment on each
// text says which part of it the loader relies on. Everything else is this radio's own wording.
namespace RadioReplies {

// Line end of every reply line; the loader splits values at CR LF.
inline constexpr char kEol[] = "\r\n";

// Login dialogue: the loader matches "Login:", "Password:" and "200 Login successful".
inline constexpr char kBanner[] = "\r\nOrbex radio command line\r\n";
inline constexpr char kLoginPrompt[] = "Login: ";
inline constexpr char kPasswordPrompt[] = "Password: ";
inline constexpr char kLoginSuccessful[] = "200 Login successful\r\n";
inline constexpr char kLoginFailed[] = "500-Login incorrect\r\n";
// Sent before the connection is dropped halfway through the password prompt (--close-in-login).
inline constexpr char kPasswordPromptCut[] = "Passw";

// The prompt; a command the radio echoes follows it (">neighbor print", ">save").
inline constexpr char kPrompt[] = ">";

// Anything the radio does not know: a plain "500-" line.
inline constexpr char kUnknownCommand[] = "500-Unknown command\r\n";
inline constexpr char kLineTooLong[] = "500-Command line too long\r\n";
inline constexpr char kBadArgument[] = "500-Invalid argument\r\n";
inline constexpr char kOk[] = "200 OK\r\n";

// ipconfig: the loader matches "200-Ethernet Interface 1", "200-RF Interface" and the labels below; an IP
// value runs to the CR LF, an Ethernet MAC is 17 characters and an RF MAC 8.
inline constexpr char kEthernetSection[] = "200-Ethernet Interface 1\r\n";
inline constexpr char kRfSection[] = "200-RF Interface\r\n";
inline constexpr char kShortIpLabel[] = "IP Address.......: ";    // 19 characters
inline constexpr char kShortMacLabel[] = "MAC Address......: ";   // 19 characters
inline constexpr char kLongIpLabel[] = "IP Address..........: ";  // 22 characters
inline constexpr char kLongMacLabel[] = "MAC Address.........: "; // 22 characters
inline constexpr char kShortMaskLabel[] = "Subnet Mask......: ";
inline constexpr char kLongMaskLabel[] = "Subnet Mask.........: ";
inline constexpr char kIpconfigEnd[] = "200 ipconfig complete\r\n";

// get/set: the loader matches "200-<key>=" and takes the value by fixed offsets: the MAC with its blanks
// removed, the station name and catalog number without the two characters after "=" and the last one (so
// they are quoted after a blank), the Ethernet address up to "[", the RF MAC between "(0x" and ")".
inline constexpr char kGetPrefix[] = "200-";
inline constexpr char kGetEnd[] = "200 Get OK\r\n";
inline constexpr char kGetMissing[] = "500-Unknown parameter\r\n";
inline constexpr char kSetOk[] = "200 Set OK\r\n"; // matched by the checkpoint description step

// Neighbour list: the loader matches "RF/Ethernet Addr:" (RF address before the first "/", the Ethernet
// address after the three characters that follow it), and in router mode ">neighbor print", "200-[001]",
// the head radio's address and "next_hop:" whose value (after three more characters) runs to the prompt.
inline constexpr char kNeighborHeader[] = "200-Neighbor table\r\n";
inline constexpr char kNeighborAddr[] = "RF/Ethernet Addr: ";
inline constexpr char kNeighborEthSeparator[] = " /   ";
inline constexpr char kNextHop[] = "next_hop: 0x";
inline constexpr char kNeighborEnd[] = "200 Neighbor table complete\r\n";

// led.test, stationreset, save, quit. "save" ends a configuration import: "parameters saved".
inline constexpr char kLedOk[] = "200 LED test set\r\n";
inline constexpr char kResetting[] = "200 Station reset in progress\r\n";
inline constexpr char kSaved[] = "200 parameters saved\r\n";
inline constexpr char kGoodbye[] = "200 Goodbye\r\n";

// Security module: the loader matches "hvpsec login successful", "login failed", "200 login updated" and
// "200 master key updated"; a refusal is shown to the user in the radio's own lines.
inline constexpr char kHvpLoginOk[] = "200 hvpsec login successful\r\n";
inline constexpr char kHvpLoginFailed[] = "500-hvpsec login failed\r\n";
inline constexpr char kHvpLogoutOk[] = "200 hvpsec logged out\r\n";
inline constexpr char kHvpNotLoggedIn[] = "500-hvpsec not logged in\r\n";
inline constexpr char kHvpLoginUpdated[] = "200 login updated\r\n";
inline constexpr char kHvpPasswordRules[] =
    "500-Password must be at least 8 characters and contain three of:\r\n"
    "500-  uppercase, lowercase, numeric, special characters\r\n";
inline constexpr char kHvpStrengthUpdated[] = "200 strength updated\r\n";
inline constexpr char kHvpStrengthInvalid[] = "500-Strength must be 128, 192 or 256\r\n";
inline constexpr char kHvpKeyUpdated[] = "200 master key updated\r\n";
inline constexpr char kHvpKeyInvalid[] = "500-Master key length does not match the data key strength\r\n";
inline constexpr char kPasswordUpdated[] = "200 password updated\r\n";
inline constexpr char kPasswordWrong[] = "500-Current password incorrect\r\n";
inline constexpr char kDefaultsRestored[] = "200 factory defaults restored\r\n";

// Checkpoints: an export answers "200 ... parameters ..." (the loader waits for "200", or for "parameters"
// with the prompt right behind it); an import answers "... imported from ..." and the save that follows
// "parameters saved".
inline constexpr char kExported[] = "200 exported %1 parameters to \"%2\"\r\n";
inline constexpr char kImported[] = "200-%1 parameters imported from \"%2\"\r\n200 import complete\r\n";
inline constexpr char kFileNotFound[] = "500-File not found\r\n";
inline constexpr char kBadFileName[] = "500-Invalid file name\r\n";

// Package check (vpkg -e distrib.pkg): the loader matches "Package distrib.pkg is valid", else "Checksum
// error" or "Missing file", and takes the file name after "500-Fail" or "500-MISSING" and one blank.
inline constexpr char kPackageValid[] = "200 Package distrib.pkg is valid\r\n";
inline constexpr char kPackageFail[] = "500-Fail ";
inline constexpr char kPackageMissing[] = "500-MISSING ";
inline constexpr char kPackageChecksumError[] = "200 Package check: Checksum error\r\n";
inline constexpr char kPackageMissingFile[] = "200 Package check: Missing file\r\n";
inline constexpr char kRfDeckUpdate[] = "200 RF deck firmware update started\r\n";

} // namespace RadioReplies
