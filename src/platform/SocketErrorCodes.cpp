#include "platform/SocketErrorCodes.h"

#include <cerrno>
#include <initializer_list>

namespace SocketErrorCodes {
namespace {

using QtError = QAbstractSocket::SocketError;

struct Row
{
    int code;
    const char* description;
    std::initializer_list<QtError> qtErrors;
    std::initializer_list<int> errnos;
};

// Qt folds several system errors into one of its own (a reset and an orderly close are both
// RemoteHostClosedError, an unreachable network and a lost link are both NetworkError); those map to the
// number the classic control gives the usual cause. Proxy and TLS errors cannot happen on our sockets but
// are mapped all the same, so that no Qt error goes out without a number.
const Row Table[] = {
    {24013,
     "Permission denied",
     {QtError::SocketAccessError, QtError::ProxyAuthenticationRequiredError},
     {EACCES, EPERM}},
    {24014, "Bad address", {}, {EFAULT}},
    {24022, "Invalid argument", {QtError::OperationError}, {EINVAL}},
    {24024, "Too many open sockets", {}, {EMFILE, ENFILE}},
    {24035, "Operation would block", {QtError::TemporaryError}, {EAGAIN, EWOULDBLOCK}},
    {24036, "Operation now in progress", {QtError::UnfinishedSocketOperationError}, {EINPROGRESS, EALREADY}},
    {24039, "Destination address required", {}, {EDESTADDRREQ}},
    {24040, "Datagram too large", {QtError::DatagramTooLargeError}, {EMSGSIZE}},
    {24041, "Protocol wrong type for socket", {QtError::ProxyProtocolError}, {EPROTOTYPE}},
    {24043, "Protocol not supported", {}, {EPROTONOSUPPORT}},
    {24045, "Operation not supported", {QtError::UnsupportedSocketOperationError}, {EOPNOTSUPP}},
    {24047, "Address family not supported", {}, {EAFNOSUPPORT}},
    {24048, "Address in use", {QtError::AddressInUseError}, {EADDRINUSE}},
    {24049,
     "Address not available from the local machine",
     {QtError::SocketAddressNotAvailableError},
     {EADDRNOTAVAIL}},
    {24050, "Network is down", {}, {ENETDOWN}},
    {24051, "Network is unreachable", {}, {ENETUNREACH}},
    {24053,
     "Connection is aborted due to timeout or other failure",
     {QtError::NetworkError, QtError::SslHandshakeFailedError, QtError::SslInternalError,
      QtError::SslInvalidUserDataError},
     {ECONNABORTED}},
    {24054,
     "Connection is reset by remote side",
     {QtError::RemoteHostClosedError, QtError::ProxyConnectionClosedError},
     {ECONNRESET, EPIPE}},
    {24055, "No buffer space is available", {QtError::SocketResourceError}, {ENOBUFS, ENOMEM}},
    {24056, "Socket is already connected", {}, {EISCONN}},
    {24057, "Socket is not connected", {}, {ENOTCONN}},
    {24060,
     "Connection timed out",
     {QtError::SocketTimeoutError, QtError::ProxyConnectionTimeoutError},
     {ETIMEDOUT}},
    {24061,
     "Connection is forcefully rejected",
     {QtError::ConnectionRefusedError, QtError::ProxyConnectionRefusedError},
     {ECONNREFUSED}},
    {24064, "Host is down", {}, {EHOSTDOWN}},
    {24065, "No route to host", {}, {EHOSTUNREACH}},
    {24107, "System call failure", {QtError::UnknownSocketError}, {}},
    {25001,
     "Authoritative answer: host not found",
     {QtError::HostNotFoundError, QtError::ProxyNotFoundError},
     {}},
};

} // namespace

int FromQt(QAbstractSocket::SocketError error)
{
    for (const Row& row : Table)
        for (QtError qtError : row.qtErrors)
            if (qtError == error)
                return row.code;
    return SystemCallFailure;
}

int FromErrno(int errnoValue)
{
    for (const Row& row : Table)
        for (int value : row.errnos)
            if (value == errnoValue)
                return row.code;
    return SystemCallFailure;
}

QString Description(int code)
{
    for (const Row& row : Table)
        if (row.code == code)
            return QString::fromLatin1(row.description);
    return QStringLiteral("Socket error %1").arg(code);
}

} // namespace SocketErrorCodes
