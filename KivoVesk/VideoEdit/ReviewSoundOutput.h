#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kivo {

class MovieFrameReader;
class ReviewPlaybackClock;
class ReviewSoundStream;

// The review player's sound, played to the default output of the sound server
// on a thread of its own, and the clock's lead: each piece written anchors the
// clock at the time the speaker is playing (what was written less what the
// server still holds). Without a sound server, or a movie without sound, the
// clock runs on its own from the start time. The sound stops at once when told
// (what the server holds is dropped); muted, silence is played in its place so
// that the clock runs on.
class ReviewSoundOutput {
public:
    ReviewSoundOutput(std::filesystem::path source, ReviewPlaybackClock& clock);
    ~ReviewSoundOutput();
    ReviewSoundOutput(const ReviewSoundOutput&) = delete;
    ReviewSoundOutput& operator=(const ReviewSoundOutput&) = delete;

    // Opens the sound and its stream to the server ahead of the first start,
    // on the sound thread. A server output that sleeps while nothing plays
    // (PulseAudio's null sink sleeps up to 2 s) takes up a new stream's short
    // latency only when it next wakes: until then it holds the stream's first
    // pieces. A stream opened when the movie shows is taken up by the time the
    // user plays it; played at once, the picture runs on its own until the
    // sound is heard.
    void prepare();
    // Plays from `seconds` and starts the clock there, a moment later while
    // the sound may come.
    void start(double seconds);
    // Silences the sound; from then on the clock is the caller's own.
    void stop();
    void setMuted(bool muted) { m_muted = muted; }

private:
    void run();
    void playFrom(double seconds, std::uint64_t run);
    bool anchorClock(double seconds, std::uint64_t run, std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now());
    bool openOnce();
    bool connect();

    std::filesystem::path m_source;
    ReviewPlaybackClock& m_clock;
    std::atomic<bool> m_muted { false };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<double> m_startAt;
    // When the clock of the latest start runs from (a moment after the press
    // of play, while sound may come).
    std::chrono::steady_clock::time_point m_startedAt;
    // The sound was opened and there is none to play (no sound server, a movie without sound).
    bool m_silent = false;
    // The output has played this movie's sound, or its stream has been open a
    // while: it takes a start up within its latency.
    bool m_heard = false;
    std::optional<std::chrono::steady_clock::time_point> m_streamOpenedAt;
    bool m_prepare = false;
    std::uint64_t m_run = 0;
    bool m_quit = false;

    // Set on the sound thread under the lock, so that a stop or the end can
    // wake the thread from its wait for the server.
    std::unique_ptr<ReviewSoundStream> m_stream;
    // Touched only on the sound thread.
    bool m_opened = false;
    std::unique_ptr<MovieFrameReader> m_reader;

    std::thread m_thread;
};

}
