#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kivo {

// Where a recorder stands; recording and paused carry the recorded time so far,
// finished the movie file, failed the message shown to the user.
struct RecordingState {
    enum class Kind { idle, starting, recording, paused, finishing, finished, failed };

    Kind kind = Kind::idle;
    std::chrono::nanoseconds elapsed { 0 };
    std::filesystem::path url;
    std::string message;

    static RecordingState idle() { return { Kind::idle, {}, {}, {} }; }
    static RecordingState starting() { return { Kind::starting, {}, {}, {} }; }
    static RecordingState recording(std::chrono::nanoseconds elapsed) { return { Kind::recording, elapsed, {}, {} }; }
    static RecordingState paused(std::chrono::nanoseconds elapsed) { return { Kind::paused, elapsed, {}, {} }; }
    static RecordingState finishing() { return { Kind::finishing, {}, {}, {} }; }
    static RecordingState finished(std::filesystem::path url) { return { Kind::finished, {}, std::move(url), {} }; }
    static RecordingState failed(std::string message) { return { Kind::failed, {}, {}, std::move(message) }; }

    bool operator==(const RecordingState&) const = default;
};

}
