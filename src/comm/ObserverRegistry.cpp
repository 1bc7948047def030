/*
 * Keeps the sixteen observer lists of a port object and, for each observer, its list of back-links
 * to registries. The code here links an observer to this registry when it first joins any list. It
 * unlinks it through UnlinkIfUnused once no list holds it any more. Forget is the friend entry
 * used for a destroyed observer: it strips the observer from every list and then fires the
 * observer-gone handler.
 */
#include "comm/ObserverRegistry.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcCommDelivery, "otf.comm.delivery", QtWarningMsg)

bool IsDataEvent(CommEvent kind)
{
    switch (kind) {
    case CommEvent::DecodedData:
    case CommEvent::DecodedDataRS485:
    case CommEvent::DmpData:
    case CommEvent::RawData:
    case CommEvent::TxComplete:
    case CommEvent::RxBreak:
    case CommEvent::SRecord:
    case CommEvent::RxCrLf:
        return true;
    default:
        return false;
    }
}

ObserverRegistry::~ObserverRegistry()
{
    Clear();
}

bool ObserverRegistry::Add(CommEvent kind, CommObserver* observer)
{
    if (!observer || Contains(kind, observer))
        return false;
    MutableList(kind).push_back(observer);
    // The back-link holds this registry once, however many event lists hold the observer.
    auto& links = observer->m_registries;
    if (std::find(links.begin(), links.end(), this) == links.end())
        links.push_back(this);
    return true;
}

bool ObserverRegistry::Remove(CommEvent kind, CommObserver* observer)
{
    std::vector<CommObserver*>& list = MutableList(kind);
    const auto found = std::find(list.begin(), list.end(), observer);
    if (found == list.end())
        return false;
    list.erase(found);
    UnlinkIfUnused(observer);
    return true;
}

bool ObserverRegistry::Contains(CommEvent kind, const CommObserver* observer) const
{
    const std::vector<CommObserver*>& list = List(kind);
    return std::find(list.begin(), list.end(), observer) != list.end();
}

bool ObserverRegistry::AnyDataObserver() const
{
    // All sixteen kinds are scanned, but only the eight data kinds can make the answer true.
    for (int i = 0; i < CommEventCount; ++i) {
        const auto kind = static_cast<CommEvent>(i);
        if (IsDataEvent(kind) && !IsEmpty(kind))
            return true;
    }
    return false;
}

void ObserverRegistry::Clear()
{
    for (auto& list : m_lists) {
        // Moving the list out and clearing it before unlinking lets UnlinkIfUnused see this list
        // as empty already. An observer still held by a later list keeps its link until that list
        // is processed.
        const std::vector<CommObserver*> observers = std::move(list);
        list.clear();
        for (CommObserver* observer : observers)
            UnlinkIfUnused(observer);
    }
}

void ObserverRegistry::Forget(CommObserver* observer)
{
    // Erase-remove drops every occurrence in every list, although Add keeps at most one per list.
    for (auto& list : m_lists)
        list.erase(std::remove(list.begin(), list.end(), observer), list.end());
    UnlinkIfUnused(observer);
    // The handler runs after the lists are cleaned, so counts it reads, such as AnyDataObserver,
    // no longer include the gone observer.
    if (m_observerGone)
        m_observerGone();
}

// Removing an observer from one kind keeps its link while another kind of this registry still
// lists it.
void ObserverRegistry::UnlinkIfUnused(CommObserver* observer)
{
    for (const auto& list : m_lists) {
        if (std::find(list.begin(), list.end(), observer) != list.end())
            return;
    }
    auto& links = observer->m_registries;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
}
