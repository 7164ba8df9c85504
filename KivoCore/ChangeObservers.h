#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace kivo {

// The observers of a store's changes, each under the id it was added with.
// Announcing calls the observers present at that moment outside the list's
// lock, so that an observer may add or remove observers (itself too).
template<class... Arguments>
class ChangeObservers {
public:
    using Observer = std::function<void(Arguments...)>;

    std::uint64_t add(Observer observer)
    {
        std::lock_guard lock(m_mutex);
        m_observers.emplace(m_nextID, std::move(observer));
        return m_nextID++;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        m_observers.erase(id);
    }

    void announce(Arguments... arguments) const
    {
        std::map<std::uint64_t, Observer> present;
        {
            std::lock_guard lock(m_mutex);
            present = m_observers;
        }
        for (const auto& [id, observer] : present)
            observer(arguments...);
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_nextID = 1;
    std::map<std::uint64_t, Observer> m_observers;
};

}
