#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace kivo {

// A playback stream to the sound server's default output, driven by a main
// loop thread of its own. Its waits end when they are told to (wake, cancel)
// or when their time is up, never only when the server answers: a server that
// is frozen or gone never holds the review's sound thread, nor the closing of
// the review window. Used by one thread; wake() and cancel() from any.
class ReviewSoundStream {
public:
    enum class Wait { writable, woken, failed };

    ReviewSoundStream();
    ~ReviewSoundStream();
    ReviewSoundStream(const ReviewSoundStream&) = delete;
    ReviewSoundStream& operator=(const ReviewSoundStream&) = delete;

    // Connects with a target of `targetFrames` held ahead of the speaker,
    // asked for `requestFrames` at a time; false when the server cannot be
    // reached within `limit` or cancel() was called.
    bool connect(const char* name, std::uint32_t targetFrames, std::uint32_t requestFrames, std::chrono::milliseconds limit);
    // Waits until `frames` can be written, wake() or cancel() is called, or the stream fails.
    Wait waitWritable(std::size_t frames);
    // Ends the wait under way, or the next one.
    void wake();
    // Ends every wait from now on.
    void cancel();
    // Interleaved frames of the stream's format, after what was written.
    bool write(const float* samples, std::size_t frames);
    // How long a frame written now waits before it is heard; none until the
    // server has told its timing (again, after a flush).
    std::optional<double> latency();
    // Drops what the server holds; what is written next is heard next.
    void flush();

private:
    // Sets one of the flags the waits look at, under the loop's lock, and wakes them.
    void raiseFlag(bool& flag);
    static void signal(void* self);
    // Waits, the main loop locked, until `done` holds, or cancel().
    template<typename Done>
    bool waitLocked(Done done);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Read and written under the main loop's lock.
    bool m_woken = false;
    bool m_cancelled = false;
    bool m_timeUp = false;
};

}
