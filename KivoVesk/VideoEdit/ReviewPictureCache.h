#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct AVFrame;

namespace kivo {

// Decoded pictures the review decoder went through lately, each with the
// stretch of time it shows for (from its own time to its successor's), so that
// a step or a scrub back to one of them is answered by converting it rather
// than by decoding again from the key picture before it. Pictures are kept as
// decoded, never converted: the view's size and the edit preview are applied
// as a picture is handed over, so a kept one cannot show an old size or an old
// preview. Bounded by bytes: the pictures furthest in time from the one kept
// last go first (a scrub comes back near where it decoded). Used on one thread.
class ReviewPictureCache {
public:
    struct Found {
        std::shared_ptr<const AVFrame> picture;
        double time = 0;
    };

    explicit ReviewPictureCache(std::int64_t byteLimit);

    // `picture` shows from `time` until `until` (its successor's time). A
    // picture alone over the limit is not kept.
    void keep(std::shared_ptr<const AVFrame> picture, double time, double until);
    // The picture showing at `seconds`; none when no kept picture's stretch holds it.
    std::optional<Found> find(double seconds);
    void clear();

    std::int64_t bytes() const { return m_bytes; }
    std::size_t count() const { return m_pictures.size(); }

private:
    struct Entry {
        std::shared_ptr<const AVFrame> picture;
        double until = 0;
        std::int64_t bytes = 0;
    };

    void dropFarthestFrom(double seconds);

    const std::int64_t m_byteLimit;
    std::map<double, Entry> m_pictures; // by time
    std::int64_t m_bytes = 0;
};

}
