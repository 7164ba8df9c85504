#pragma once

#include "KivoCore/Jobs/LocalEffect.h"

#include <QtCore/QUuid>

#include <functional>
#include <map>

namespace kivo {

// Broadcasts the effects of finished jobs and undos to whoever holds file URLs
// and must follow the items. Main thread only.
class LocalEffectChannel {
public:
    using Handler = std::function<void(const LocalEffectEvent&)>;

    QUuid subscribe(Handler handler);
    void unsubscribe(const QUuid& id);
    // Hands the event to every handler subscribed when it starts; handlers may
    // subscribe or unsubscribe meanwhile without changing this delivery.
    void publish(const LocalEffectEvent& event);

private:
    std::map<QUuid, Handler> m_observers;
};

}
