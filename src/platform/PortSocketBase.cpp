/*
 * Gives the Qt port sockets their error record and their event delivery. Each event is queued on
 * this object's event loop tagged with the generation current when posted, and is dropped on
 * delivery if DropPostedEvents has since raised the generation or no listener is set. Data-arrival
 * events are merged through a flag that delivery clears. A disconnect posts itself again for as
 * long as an arrival is still on its way, so the peer's last data is announced before the close.
 */
#include "platform/PortSocketBase.h"

#include "platform/SocketErrorCodes.h"

#include <QHostInfo>

PortSocketBase::PortSocketBase(QObject* parent) : QObject(parent) {}

QString PortSocketBase::LocalName() const
{
    return QHostInfo::localHostName();
}

void PortSocketBase::ClearError()
{
    m_errorCode = 0;
    m_errorDescription.clear();
}

bool PortSocketBase::Fail(int code, const QString& description)
{
    m_errorCode = code;
    m_errorDescription = description.isEmpty() ? SocketErrorCodes::Description(code) : description;
    return false;
}

void PortSocketBase::PostError(int code, const QString& description)
{
    Fail(code, description);
    // The text is copied into the event because a later Fail or ClearError may change the member
    // before the event is delivered.
    const QString text = m_errorDescription;
    Post([code, text](PortSocketListener& listener) { listener.OnSocketError(code, text); });
}

void PortSocketBase::PostConnected()
{
    Post([](PortSocketListener& listener) { listener.OnSocketConnected(); });
}

void PortSocketBase::PostDisconnected()
{
    Post([this](PortSocketListener& listener) {
        // What arrived before the close is announced first, for as long as the listener keeps reading it.
        if (m_dataArrivalPosted) {
            // Posting again puts the disconnect behind the arrival event already queued.
            PostDisconnected();
            return;
        }
        listener.OnSocketDisconnected();
    });
}

void PortSocketBase::PostReadyToSend()
{
    Post([](PortSocketListener& listener) { listener.OnSocketReadyToSend(); });
}

void PortSocketBase::PostDataArrival()
{
    if (m_dataArrivalPosted)
        return;
    m_dataArrivalPosted = true;
    Post([this](PortSocketListener& listener) {
        m_dataArrivalPosted = false;
        if (HasPendingData())
            listener.OnSocketDataArrival();
    });
}

void PortSocketBase::DropPostedEvents()
{
    ++m_generation;
    m_dataArrivalPosted = false;
}

void PortSocketBase::Post(std::function<void(PortSocketListener&)> event)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, event = std::move(event)] {
            if (generation != m_generation)
                return;
            PortSocketListener* listener = Listener();
            if (!listener) {
                // With no listener the flag is cleared as well, so that a later PostDataArrival is
                // not swallowed by an arrival that was never delivered.
                m_dataArrivalPosted = false;
                return;
            }
            // A listener's exception must not unwind through Qt's event loop; the event is lost, the
            // socket goes on.
            try {
                event(*listener);
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}
