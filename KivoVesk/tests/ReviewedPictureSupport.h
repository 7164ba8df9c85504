#pragma once

// The picture the review window's decoder shows for a time, as the window
// gets it: its decoder keeps the pictures before it for steps back, so a
// picture is decoded into memory of its own, as while the user reviews.

#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"
#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"

#include <QtGui/QImage>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace kivo::recordingtest {

struct ReviewedFrame {
    QImage image; // null when none showed
    double time = -1;
    // Where the review says the file's pictures and sound end (cut short).
    std::optional<double> cut;
    std::string failure;
};

inline ReviewedFrame reviewedFrameAt(const std::filesystem::path& movie, double seconds)
{
    ReviewPlaybackClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ReviewVideoDecoder::Frame> shown;
    ReviewedFrame result;
    ReviewVideoDecoder decoder(
        movie, clock,
        [&](ReviewVideoDecoder::Frame frame) {
            std::lock_guard lock(mutex);
            if (frame.sought)
                shown = std::move(frame);
            changed.notify_all();
        },
        [&](const std::string& message, std::uint64_t) {
            std::lock_guard lock(mutex);
            result.failure = message;
            changed.notify_all();
        });
    decoder.setCutReport([&](double at, bool) {
        std::lock_guard lock(mutex);
        result.cut = at;
    });
    decoder.show(seconds, 1);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return shown || !result.failure.empty(); });
    if (shown) {
        result.image = shown->image;
        result.time = shown->image.isNull() ? -1 : shown->time;
    }
    return result;
}

}
