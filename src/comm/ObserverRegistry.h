#pragma once

#include "comm/CommObserver.h"

#include <QLoggingCategory>
#include <array>
#include <exception>
#include <functional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcCommDelivery)

// The event kinds a window can register for with a port object, one observer list each.
enum class CommEvent
{
    DecodedData,
    DecodedDataRS485,
    DmpData,
    RawData,
    TxComplete,
    RxBreak,
    SRecord,
    RxCrLf,
    CtsChange,
    DcdChange,
    DsrChange,
    CtsTimeout,
    TcpData,
    TcpConnect,
    UdpData,
    IcmpData,
};
inline constexpr int CommEventCount = 16;

// The kinds whose observers keep the port open.
bool IsDataEvent(CommEvent kind);

// The sixteen observer lists of one port object. Each list keeps registration order and holds an observer
// once. Delivery walks the indexes counted when it starts and skips those no longer below the list's
// length, so an observer that leaves (or is destroyed) inside its callback shortens the loop safely.
class ObserverRegistry
{
public:
    ObserverRegistry() = default;
    ObserverRegistry(const ObserverRegistry&) = delete;
    ObserverRegistry& operator=(const ObserverRegistry&) = delete;
    ~ObserverRegistry();

    // False when the observer was already in the list (or is null).
    bool Add(CommEvent kind, CommObserver* observer);
    // Whether the observer was found.
    bool Remove(CommEvent kind, CommObserver* observer);
    bool Contains(CommEvent kind, const CommObserver* observer) const;
    int Count(CommEvent kind) const { return static_cast<int>(List(kind).size()); }
    bool IsEmpty(CommEvent kind) const { return List(kind).empty(); }
    bool AnyDataObserver() const;
    void Clear();

    // Called after an observer was destroyed and removed from this registry's lists.
    void SetObserverGoneHandler(std::function<void()> handler) { m_observerGone = std::move(handler); }

    // Calls call(observer) for every observer of the kind, first to last. An exception thrown by one
    // observer is dropped and delivery goes on with the next.
    template <typename Call> void Deliver(CommEvent kind, Call&& call)
    {
        const size_t count = List(kind).size();
        for (size_t i = 0; i < count; ++i) {
            std::vector<CommObserver*>& list = MutableList(kind);
            if (i >= list.size())
                continue;
            try {
                call(*list[i]);
            } catch (const std::exception& error) {
                qCDebug(lcCommDelivery) << "observer callback failed:" << error.what();
            } catch (...) {
                qCDebug(lcCommDelivery) << "observer callback failed";
            }
        }
    }

private:
    friend class CommObserver;
    void Forget(CommObserver* observer);
    void UnlinkIfUnused(CommObserver* observer);

    const std::vector<CommObserver*>& List(CommEvent kind) const
    {
        return m_lists[static_cast<size_t>(kind)];
    }
    std::vector<CommObserver*>& MutableList(CommEvent kind) { return m_lists[static_cast<size_t>(kind)]; }

    std::array<std::vector<CommObserver*>, CommEventCount> m_lists;
    std::function<void()> m_observerGone;
};
