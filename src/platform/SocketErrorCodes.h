#pragma once

#include <QAbstractSocket>
#include <QString>

// The error numbers a port object reports for its sockets: those of the classic socket control, which are
// the Winsock numbers plus 14000. One table in SocketErrorCodes.cpp maps Qt's socket errors and the system
// errors of our own sockets onto them.
namespace SocketErrorCodes {

inline constexpr int WinsockOffset = 14000;

inline constexpr int PermissionDenied = 24013;    // WSAEACCES
inline constexpr int InvalidArgument = 24022;     // WSAEINVAL
inline constexpr int WouldBlock = 24035;          // WSAEWOULDBLOCK
inline constexpr int MessageTooLong = 24040;      // WSAEMSGSIZE
inline constexpr int NotSupported = 24045;        // WSAEOPNOTSUPP
inline constexpr int AddressInUse = 24048;        // WSAEADDRINUSE
inline constexpr int AddressNotAvailable = 24049; // WSAEADDRNOTAVAIL
inline constexpr int ConnectionAborted = 24053;   // WSAECONNABORTED
inline constexpr int ConnectionReset = 24054;     // WSAECONNRESET
inline constexpr int AlreadyConnected = 24056;    // WSAEISCONN
inline constexpr int NotConnected = 24057;        // WSAENOTCONN
inline constexpr int TimedOut = 24060;            // WSAETIMEDOUT
inline constexpr int ConnectionRefused = 24061;   // WSAECONNREFUSED
inline constexpr int HostNotFound = 25001;        // WSAHOST_NOT_FOUND
inline constexpr int SystemCallFailure = 24107;   // WSASYSCALLFAILURE: what nothing else names

int FromQt(QAbstractSocket::SocketError error);
// errno of a failed system call on one of our own sockets.
int FromErrno(int errnoValue);
// The table's text for a code; a code outside the table gives a text with its number.
QString Description(int code);

} // namespace SocketErrorCodes
