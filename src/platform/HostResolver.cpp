/*
 * Resolves host names to IPv4 addresses for HostResolver. Known answers from an address literal or
 * the one remembered name. Lookup answers either on the next event-loop turn or through QHostInfo,
 * and Finish is the single place where results reach the callback. A generation counter, raised by
 * every Cancel, lets Finish drop the results of look-ups that were superseded.
 */
#include "platform/HostResolver.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

namespace {

QHostAddress ParseIPv4(const QString& host)
{
    QHostAddress address;
    // Only IPv4 literals count, so an IPv6 literal gives a null address here.
    if (address.setAddress(host.trimmed()) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address;
    return {};
}

// Names under "invalid" can never exist; asking a name server about them only leaks what the user typed.
bool IsReservedInvalid(const QString& host)
{
    QString name = host.trimmed().toLower();
    // A trailing root dot is dropped first, so "host.invalid." is caught the same as
    // "host.invalid".
    if (name.endsWith(u'.'))
        name.chop(1);
    // This matches both the bare name and any name beneath it, such as "a.b.invalid".
    return name == u"invalid" || name.endsWith(u".invalid");
}

} // namespace

HostResolver::HostResolver(QObject* parent) : QObject(parent) {}

QHostAddress HostResolver::Known(const QString& host) const
{
    const QHostAddress literal = ParseIPv4(host);
    if (!literal.isNull())
        return literal;
    if (!host.isEmpty() && host == m_resolvedHost)
        return m_resolvedAddress;
    return {};
}

void HostResolver::Lookup(const QString& host, Callback callback)
{
    Cancel();
    m_callback = std::move(callback);
    // The generation is read after Cancel has raised it, so only this request's Finish passes the
    // check there.
    const quint64 generation = m_generation;
    const QHostAddress known = Known(host);
    // Literals, the remembered name, empty names and reserved names need no network. They still
    // finish through a zero-time timer so the callback comes from the event loop; for empty and
    // reserved names known is null, which is reported as not found.
    if (!known.isNull() || host.trimmed().isEmpty() || IsReservedInvalid(host)) {
        QTimer::singleShot(0, this, [this, generation, host, known] { Finish(generation, host, known); });
        return;
    }
    m_lookupId = QHostInfo::lookupHost(host.trimmed(), this, [this, generation, host](const QHostInfo& info) {
        QHostAddress found;
        // The first IPv4 address in the answer is taken; when there is none, found stays null and
        // the host counts as not found.
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                found = address;
                break;
            }
        }
        Finish(generation, host, found);
    });
}

void HostResolver::Cancel()
{
    // Raising the generation invalidates any timer or look-up callback already queued, even one
    // QHostInfo can no longer abort.
    ++m_generation;
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_callback = nullptr;
}

void HostResolver::Finish(quint64 generation, const QString& host, const QHostAddress& address)
{
    if (generation != m_generation)
        return;
    m_lookupId = -1;
    // Only successfully resolved names are remembered, replacing the previous one; a literal needs
    // no memory, and a failure keeps the earlier name.
    if (!address.isNull() && ParseIPv4(host).isNull()) {
        m_resolvedHost = host;
        m_resolvedAddress = address;
    }
    // The callback may start the next look-up, so it is moved out first.
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback)
        callback(address);
}

QString HostResolver::MachineAddress()
{
    // Interfaces are taken in the order QNetworkInterface lists them, and the first non-loopback
    // IPv4 address wins.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QStringLiteral("127.0.0.1");
}
