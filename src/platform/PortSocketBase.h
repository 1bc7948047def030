#pragma once

#include "platform/PortSocket.h"

#include <QObject>

#include <functional>

// What the Qt-based port sockets share: the last error, and events posted to the event loop so that a
// listener is never called from inside a call on the socket, and events of a closed socket are dropped.
class PortSocketBase : public QObject, public PortSocket
{
    Q_OBJECT
public:
    explicit PortSocketBase(QObject* parent = nullptr);

    QString LocalName() const override;
    int LastErrorCode() const override { return m_errorCode; }
    QString LastErrorDescription() const override { return m_errorDescription; }
    void ClearError() override;

protected:
    // Whether a data-arrival event still has something to announce when it is delivered.
    virtual bool HasPendingData() const = 0;

    // Records the error and returns false, so that a call can end with `return Fail(...)`. An empty
    // description takes the table's text.
    bool Fail(int code, const QString& description = {});
    // Records the error and posts the error event.
    void PostError(int code, const QString& description = {});
    void PostConnected();
    // Comes after the data arrivals still on their way.
    void PostDisconnected();
    void PostReadyToSend();
    // At most one is on its way; it is delivered only if data is still waiting then.
    void PostDataArrival();
    // Drops every event on its way: the socket was closed or opened anew.
    void DropPostedEvents();

private:
    void Post(std::function<void(PortSocketListener&)> event);

    quint64 m_generation = 0;
    bool m_dataArrivalPosted = false;
    int m_errorCode = 0;
    QString m_errorDescription;
};
