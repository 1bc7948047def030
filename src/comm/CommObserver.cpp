#include "comm/CommObserver.h"

#include "comm/ObserverRegistry.h"

CommObserver::~CommObserver()
{
    // Forget() unlinks the registry from m_registries, so walk a copy.
    const std::vector<ObserverRegistry*> registries = m_registries;
    for (ObserverRegistry* registry : registries)
        registry->Forget(this);
}
