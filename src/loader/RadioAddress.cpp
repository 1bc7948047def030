/*
 * Reads and writes the radio addresses typed into the server field and the address list.
 * ParseRadioAddress trims the text and splits off the host in one of three forms: a bracketed IPv6
 * address with an optional port, a plain IPv6 address with no port, or a name or IPv4 address with
 * an optional ":port". It then checks the host for blanks and control characters, and the port for
 * its range. Each failure returns through Fail, which also sets the message. ToString writes an
 * address in a form that ParseRadioAddress reads back to the same host and port.
 */
#include "loader/RadioAddress.h"

#include <QHostAddress>

namespace {

// Returns true at the first Unicode white-space or control character. An empty text gives false.
bool HasBlankOrControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A port written after the host: digits only (no sign, no blanks), 1 to 65535.
std::optional<quint16> ParsePort(const QString& text)
{
    // Five characters at most: "08080" passes and reads as 8080, while "008080" is refused by its
    // length alone. The cap also keeps toInt from ever seeing a long digit string.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Only digits remain, so toInt cannot fail here. "0" and anything from "65536" to "99999" are
    // caught by the range test.
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// Writes the sentence only when the caller passed a place for it. Returns the empty result so each
// check can return Fail directly.
std::optional<RadioAddress> Fail(QString* error, const QString& sentence)
{
    if (error)
        *error = sentence;
    return std::nullopt;
}

} // namespace

QString RadioAddress::ToString() const
{
    // A host can hold a colon only if it is IPv6, because parsing cuts a name or IPv4 host at its
    // first colon.
    const bool v6 = host.contains(u':');
    if (port == TelnetPort)
        return host;
    return (v6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

std::optional<RadioAddress> ParseRadioAddress(const QString& text, QString* error)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return Fail(error, QStringLiteral("The radio address is empty."));
    // A host name has at most 253 characters; with brackets and a port no address is longer than this. A
    // longer line is not repeated in the message.
    constexpr qsizetype MaxAddressChars = 253 + 2 + 6;
    // The limit is 261 characters: 253 for the host, 2 for brackets, and 6 for a colon with five
    // digits.
    if (address.size() > MaxAddressChars)
        return Fail(error,
                    QStringLiteral("The radio address is %1 characters long; no host name is longer than "
                                   "253.")
                        .arg(address.size()));

    RadioAddress result;
    QString portText;
    bool hasPort = false;
    // Only an IPv6 address may be written in brackets; the check below refuses anything else.
    if (address.startsWith(u'[')) {
        // "[v6-address]" or "[v6-address]:port"
        const qsizetype close = address.indexOf(u']');
        if (close < 0)
            return Fail(error, QStringLiteral("The radio address \"%1\" has no closing \"]\".").arg(address));
        // Takes what lies between the brackets: for "[::1]:2323", close is 4 and the host is
        // "::1".
        result.host = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        if (!rest.isEmpty()) {
            // Text after "]" must be empty, or ":" followed by a port.
            if (!rest.startsWith(u':'))
                return Fail(error, QStringLiteral("The radio address \"%1\" has text after \"]\" that is not "
                                                  "\":\" and a port.")
                                       .arg(address));
            hasPort = true;
            // A lone ":" leaves an empty port text with hasPort set. ParsePort then refuses it,
            // rather than the address falling back to port 23.
            portText = rest.mid(1);
        }
        // QHostAddress decides: "[]", a name, or an IPv4 address in brackets is refused.
        if (result.host.isEmpty() || QHostAddress(result.host).protocol() != QAbstractSocket::IPv6Protocol)
            return Fail(error, QStringLiteral("\"%1\" in brackets is not an IPv6 address.").arg(result.host));
    } else if (address.count(u':') > 1) {
        // A plain IPv6 address: its colons leave no room for a port.
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol)
            return Fail(error, QStringLiteral("\"%1\" is not an IPv6 address; write an IPv6 address with a "
                                              "port as [address]:port.")
                                   .arg(address));
        // No port can follow, so the whole text is the host and the port stays 23.
        result.host = address;
    } else {
        // For names and IPv4, the single colon, if any, separates the port: "radio.local:2323"
        // gives host "radio.local" and port text "2323".
        const qsizetype colon = address.indexOf(u':');
        result.host = colon < 0 ? address : address.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = address.mid(colon + 1);
        }
        // ":2323" leaves nothing before the colon.
        if (result.host.isEmpty())
            return Fail(error,
                        QStringLiteral("The radio address \"%1\" has no host before the port.").arg(address));
    }

    // Applied to the host from all three forms. Trimming removed only the outer blanks, so "radio
    // one" is refused here.
    if (HasBlankOrControl(result.host))
        return Fail(
            error,
            QStringLiteral("The radio address \"%1\" has blanks or control characters in it.").arg(address));
    // Without a port part, the struct's default telnet port stays.
    if (hasPort) {
        const std::optional<quint16> port = ParsePort(portText);
        if (!port)
            return Fail(error,
                        QStringLiteral("The port \"%1\" of the radio address is not a number from 1 to "
                                       "65535.")
                            .arg(portText));
        result.port = *port;
    }
    // On success the message is emptied, so a caller that reuses one string is not left with an
    // earlier failure.
    if (error)
        error->clear();
    return result;
}
