/*
 * Plays float sound through PulseAudio's threaded main loop, whose own thread talks to the server
 * while the caller's thread blocks in waits. The server's callbacks do nothing but signal the
 * loop; a waiting caller then wakes and looks at the state and flags again itself. Stream, context
 * and flags are shared between the threads under the loop's lock. waitWritable, write, latency and
 * flush use the loop and stream unchecked, so they may be called only after connect has returned
 * true.
 */
#include "KivoVesk/VideoEdit/ReviewSoundStream.h"

#include "KivoVesk/Recording/PulseAudioStream.h"

#include <pulse/context.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <utility>

namespace kivo {

namespace {

constexpr std::size_t reviewSoundFrameBytes = pulseAudioChannels * sizeof(float);

}

// When the loop cannot be made or started, m_loop stays null: connect then returns false, and wake
// and cancel do nothing.
ReviewSoundStream::ReviewSoundStream()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

ReviewSoundStream::~ReviewSoundStream()
{
    if (!m_loop)
        return;
    // Nothing here waits for the server: the streams and the connection are
    // let go, and the server learns of it when it reads the closed socket.
    pa_threaded_mainloop_lock(m_loop);
    // The callbacks are cleared first, since disconnecting changes the state and would call them
    // on an object being destroyed.
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopping joins the loop's thread, which needs the lock to finish, so the lock must be
    // released before this or both would hang.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Static, so that the plain C callbacks can call it with the object as their user data. It runs on
// the loop's thread, which holds the lock while it dispatches.
void ReviewSoundStream::signal(void* self)
{
    pa_threaded_mainloop_signal(static_cast<ReviewSoundStream*>(self)->m_loop, 0);
}

template<typename Done>
bool ReviewSoundStream::waitLocked(Done done)
{
    // The wait releases the lock while it sleeps and may return for any signal, so the condition
    // is tested again each time. A cancel wins even when the condition holds as well.
    while (!m_cancelled && !done())
        pa_threaded_mainloop_wait(m_loop);
    return !m_cancelled;
}

bool ReviewSoundStream::connect(const char* name, std::uint32_t targetFrames, std::uint32_t requestFrames, std::chrono::milliseconds limit)
{
    if (!m_loop)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Kivo Vesk");
    bool ready = m_context && pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
    pa_time_event* deadline = nullptr;
    if (ready) {
        // Set after the connect call, yet no change is missed: the loop's thread cannot dispatch
        // while the lock is held, and the wait tests the state before it first sleeps.
        pa_context_set_state_callback(m_context, [](pa_context*, void* self) { signal(self); }, this);
        // A server that accepts the connection and then never answers (one
        // stopped, or starved) is given up on at the limit.
        deadline = pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(limit.count()) * 1000,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                // Stays set, so one limit covers both waits, for the context and then for the
                // stream. With 500 ms, the timer fires 500 * 1000 = 500000 microseconds from now.
                static_cast<ReviewSoundStream*>(self)->m_timeUp = true;
                signal(self);
            },
            this);
        // The wait also ends on failure or when the time is up, so the state is tested once more
        // to tell these from success.
        ready = waitLocked([&] {
            const auto state = pa_context_get_state(m_context);
            return m_timeUp || state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }
    if (ready) {
        pa_sample_spec format {};
        format.format = PA_SAMPLE_FLOAT32LE;
        format.rate = pulseAudioSampleRate;
        format.channels = pulseAudioChannels;
        m_stream = pa_stream_new(m_context, name, &format, nullptr);
        ready = m_stream != nullptr;
    }
    if (ready) {
        pa_stream_set_state_callback(m_stream, [](pa_stream*, void* self) { signal(self); }, this);
        pa_stream_set_write_callback(m_stream, [](pa_stream*, std::size_t, void* self) { signal(self); }, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(targetFrames * reviewSoundFrameBytes);
        // The server splits the target between its queue and its output's
        // own buffer, the output's share shrinking as the requests grow.
        attributes.minreq = static_cast<std::uint32_t>(requestFrames * reviewSoundFrameBytes);
        // Playback begins with the first request's worth: the server's own
        // choice (the whole target) may never be reached once it adds the
        // output's latency to the target.
        attributes.prebuf = attributes.minreq;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // The timing flags keep a running estimate of the latency on this side, so latency()
        // answers without a round trip to the server.
        const auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) >= 0
            && waitLocked([&] {
                   const auto state = pa_stream_get_state(m_stream);
                   return m_timeUp || state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
               })
            && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    // Freed on success and failure alike, while the loop is still locked, so the timer cannot fire
    // after connect returns.
    if (deadline)
        pa_threaded_mainloop_get_api(m_loop)->time_free(deadline);
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

ReviewSoundStream::Wait ReviewSoundStream::waitWritable(std::size_t frames)
{
    pa_threaded_mainloop_lock(m_loop);
    Wait result = Wait::woken;
    waitLocked([&] {
        // Taking the flag back makes a wake end one wait only; several wakes before a wait count
        // as one. Tested first, so a wake is reported ahead of a failed stream.
        if (std::exchange(m_woken, false)) {
            result = Wait::woken;
            return true;
        }
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            result = Wait::failed;
            return true;
        }
        result = Wait::writable;
        return pa_stream_writable_size(m_stream) >= frames * reviewSoundFrameBytes;
    });
    if (m_cancelled)
        result = Wait::woken;
    pa_threaded_mainloop_unlock(m_loop);
    return result;
}

void ReviewSoundStream::wake()
{
    raiseFlag(m_woken);
}

void ReviewSoundStream::cancel()
{
    raiseFlag(m_cancelled);
}

// Changing the flag under the lock keeps the signal from falling between a waiter's test of the
// flag and its sleep, where it would be lost.
void ReviewSoundStream::raiseFlag(bool& flag)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    flag = true;
    pa_threaded_mainloop_signal(m_loop, 0);
    pa_threaded_mainloop_unlock(m_loop);
}

bool ReviewSoundStream::write(const float* samples, std::size_t frames)
{
    pa_threaded_mainloop_lock(m_loop);
    // Without a free callback PulseAudio copies the samples, so the caller may reuse its buffer at
    // once.
    const bool written = pa_stream_write(m_stream, samples, frames * reviewSoundFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    pa_threaded_mainloop_unlock(m_loop);
    return written;
}

std::optional<double> ReviewSoundStream::latency()
{
    pa_threaded_mainloop_lock(m_loop);
    pa_usec_t usec = 0;
    int negative = 0;
    const bool known = pa_stream_get_latency(m_stream, &usec, &negative) >= 0;
    pa_threaded_mainloop_unlock(m_loop);
    if (!known)
        return std::nullopt;
    // PulseAudio gives the size and the sign apart: 40000 microseconds become 0.04 s, and a
    // negative latency counts as 0.
    return negative ? 0.0 : static_cast<double>(usec) / 1e6;
}

void ReviewSoundStream::flush()
{
    pa_threaded_mainloop_lock(m_loop);
    // Only the handle is let go; the flush goes on, and nothing waits for the server to confirm
    // it.
    if (pa_operation* flushing = pa_stream_flush(m_stream, nullptr, nullptr))
        pa_operation_unref(flushing);
    pa_threaded_mainloop_unlock(m_loop);
}

}
