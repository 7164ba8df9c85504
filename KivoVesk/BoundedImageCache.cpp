#include "KivoVesk/BoundedImageCache.h"

namespace kivo {

BoundedImageCache::BoundedImageCache(std::int64_t totalCostLimit, std::size_t countLimit)
    : m_totalCostLimit(totalCostLimit)
    , m_countLimit(countLimit)
{
}

std::optional<QImage> BoundedImageCache::object(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        ++m_misses;
        return std::nullopt;
    }
    ++m_hits;
    m_recency.splice(m_recency.begin(), m_recency, it->second.recency);
    // QImage shares its pixels through an atomic count: handing out a copy to
    // another thread is safe as long as nobody writes to it, and nobody does.
    return it->second.image;
}

void BoundedImageCache::setObject(const std::string& key, const QImage& image, std::int64_t cost)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        // Two renders that missed the same key both compute it; the later store wins.
        m_totalCost -= it->second.cost;
        m_recency.erase(it->second.recency);
        m_entries.erase(it);
    }
    if (cost > m_totalCostLimit || m_countLimit == 0)
        return;
    m_recency.push_front(key);
    m_entries.emplace(key, Entry { image, cost, m_recency.begin() });
    m_totalCost += cost;
    evictOverLimits();
}

void BoundedImageCache::removeAllObjects()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_recency.clear();
    m_totalCost = 0;
}

void BoundedImageCache::evictOverLimits()
{
    while (!m_recency.empty() && (m_totalCost > m_totalCostLimit || m_entries.size() > m_countLimit)) {
        const auto it = m_entries.find(m_recency.back());
        m_totalCost -= it->second.cost;
        m_entries.erase(it);
        m_recency.pop_back();
    }
}

std::size_t BoundedImageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::int64_t BoundedImageCache::totalCost() const
{
    std::lock_guard lock(m_mutex);
    return m_totalCost;
}

std::uint64_t BoundedImageCache::hitCount() const
{
    std::lock_guard lock(m_mutex);
    return m_hits;
}

std::uint64_t BoundedImageCache::missCount() const
{
    std::lock_guard lock(m_mutex);
    return m_misses;
}

}
