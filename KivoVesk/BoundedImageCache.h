#pragma once

#include <QtGui/QImage>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kivo {

// Images kept under string keys for any thread, bounded by a total cost (bytes)
// and an entry count; the least recently used go first. What a cache of
// rendered pieces (redaction tiles, text lines) shares: a dropped image is
// simply made again.
class BoundedImageCache {
public:
    BoundedImageCache(std::int64_t totalCostLimit, std::size_t countLimit);

    std::optional<QImage> object(const std::string& key);
    // An entry that alone exceeds the cost limit is not kept.
    void setObject(const std::string& key, const QImage& image, std::int64_t cost);
    void removeAllObjects();

    std::int64_t totalCostLimit() const { return m_totalCostLimit; }
    std::size_t countLimit() const { return m_countLimit; }
    std::size_t count() const;
    std::int64_t totalCost() const;
    // Lookups that found an image and that did not, since the cache was made.
    std::uint64_t hitCount() const;
    std::uint64_t missCount() const;

private:
    struct Entry {
        QImage image;
        std::int64_t cost = 0;
        std::list<std::string>::iterator recency;
    };

    void evictOverLimits();

    const std::int64_t m_totalCostLimit;
    const std::size_t m_countLimit;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_recency; // most recent first
    std::int64_t m_totalCost = 0;
    std::uint64_t m_hits = 0;
    std::uint64_t m_misses = 0;
};

}
