/*
 * Keeps handlers under generated ids and calls them in id order for a published event.
 */
#include "KivoCore/Jobs/LocalEffectChannel.h"

#include "Platform/MainThread.h"

namespace kivo {

QUuid LocalEffectChannel::subscribe(Handler handler)
{
    QUuid id = QUuid::createUuid();
    m_observers.emplace(id, std::move(handler));
    return id;
}

void LocalEffectChannel::unsubscribe(const QUuid& id)
{
    m_observers.erase(id);
}

void LocalEffectChannel::publish(const LocalEffectEvent& event)
{
    MainThread::assertCurrent();
    // Walking a copy keeps the loop valid when a handler changes m_observers; one removed
    // meanwhile still gets this event.
    auto handlers = m_observers;
    for (auto& [id, handler] : handlers)
        handler(event);
}

}
