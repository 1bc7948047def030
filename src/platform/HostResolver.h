#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

// Turns the host name of a port socket into an IPv4 address without blocking. An address text needs no
// look-up; a name is looked up once and remembered until another name is asked for. Names under the
// reserved "invalid" domain fail at once and never reach the network.
class HostResolver : public QObject
{
    Q_OBJECT
public:
    // A null address means the host was not found.
    using Callback = std::function<void(const QHostAddress& address)>;

    explicit HostResolver(QObject* parent = nullptr);

    // The address of host when it is known without asking anyone, else a null address.
    QHostAddress Known(const QString& host) const;
    // Calls back from the event loop, never inside this call. A new Lookup or Cancel drops the earlier one.
    void Lookup(const QString& host, Callback callback);
    void Cancel();
    bool IsLookingUp() const { return m_lookupId >= 0; }

    // The address the machine is known by: its first IPv4 address beside the loopback, else 127.0.0.1.
    static QString MachineAddress();

private:
    void Finish(quint64 generation, const QString& host, const QHostAddress& address);

    QString m_resolvedHost;
    QHostAddress m_resolvedAddress;
    Callback m_callback;
    quint64 m_generation = 0;
    int m_lookupId = -1;
};
