/*
 * Records from the sound server through PulseAudio's threaded main loop, with waits that end at a
 * deadline. Opening connects a context, then a stream, and returns the object only when both are
 * ready. Callbacks on the loop's thread merely signal; the waiting caller then looks at the state
 * again under the loop's lock. One timer, set anew before each wait, wakes the caller when the
 * server sends nothing.
 */
#include "KivoVesk/Recording/PulseAudioCaptureStream.h"

#include "KivoVesk/Recording/PulseAudioStream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

void wakeCaptureReader(void* loop)
{
    // The 0 means the loop's thread does not wait for the woken caller to accept the signal.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}

std::unique_ptr<PulseAudioCaptureStream> PulseAudioCaptureStream::open(const std::string& device, const char* streamName,
    std::uint32_t fragmentFrames, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& wanted, int* serverError)
{
    // Owns each part as soon as it is made, so any early return frees what exists so far through
    // the destructor.
    std::unique_ptr<PulseAudioCaptureStream> capture(new PulseAudioCaptureStream);
    auto refused = [&](int error) -> std::unique_ptr<PulseAudioCaptureStream> {
        if (serverError)
            *serverError = error;
        return nullptr;
    };
    if (!(capture->m_loop = pa_threaded_mainloop_new()))
        return refused(PA_ERR_INTERNAL);
    pa_threaded_mainloop* loop = capture->m_loop;
    if (!(capture->m_context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Kivo Vesk")))
        return refused(PA_ERR_INTERNAL);
    pa_context* context = capture->m_context;
    pa_context_set_state_callback(context, [](pa_context*, void* waiting) { wakeCaptureReader(waiting); }, loop);
    // PA_USEC_INVALID creates the timer unarmed; wakeAt sets its time.
    capture->m_alarm = pa_context_rttime_new(context, PA_USEC_INVALID,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* waiting) { wakeCaptureReader(waiting); }, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return refused(pa_context_errno(context));
    pa_threaded_mainloop_lock(loop);
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_unlock(loop);
        return refused(PA_ERR_INTERNAL);
    }
    // Unlocks the loop on every way out; the destructor stops it.
    struct Held {
        pa_threaded_mainloop* loop;
        // `held` is declared after `capture`, so on a refusal the unlock comes before the
        // destructor stops the loop, which must not be done with the lock held.
        ~Held() { pa_threaded_mainloop_unlock(loop); }
    } held { loop };
    // False once the answer is no longer awaited.
    auto awaitAnswer = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (wanted && !wanted()))
            return false;
        // Waits at most 100 ms at a time so that `wanted` is asked again even if no signal comes.
        // The wait releases the lock while it sleeps, letting the loop's thread work.
        capture->wakeAt(std::min(deadline, now + std::chrono::milliseconds(100)));
        pa_threaded_mainloop_wait(loop);
        return true;
    };
    pa_context_state_t contextState;
    // Any wake-up, timer included, only leads to another look at the state, so a stray signal does
    // no harm.
    while ((contextState = pa_context_get_state(context)) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(contextState))
            return refused(pa_context_errno(context));
        if (!awaitAnswer())
            return refused(PA_ERR_TIMEOUT);
    }
    const pa_sample_spec format = pulseAudioSampleFormat();
    if (!(capture->m_stream = pa_stream_new(context, streamName, &format, nullptr)))
        return refused(pa_context_errno(context));
    pa_stream* stream = capture->m_stream;
    pa_stream_set_state_callback(stream, [](pa_stream*, void* waiting) { wakeCaptureReader(waiting); }, loop);
    pa_stream_set_read_callback(stream, [](pa_stream*, std::size_t, void* waiting) { wakeCaptureReader(waiting); }, loop);
    const pa_buffer_attr attributes = pulseAudioRecordBufferAttributes(fragmentFrames);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    // An empty device name becomes null, which leaves the choice of source to the server.
    if (pa_stream_connect_record(stream, device.empty() ? nullptr : device.c_str(), &attributes, flags) < 0)
        return refused(pa_context_errno(context));
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream)) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(streamState))
            return refused(pa_context_errno(context));
        if (!awaitAnswer())
            return refused(PA_ERR_TIMEOUT);
    }
    return capture;
}

PulseAudioCaptureStream::~PulseAudioCaptureStream()
{
    // Nothing here waits for the server: a stopped one is left as it is.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    // Stopping the loop has ended its thread, so the rest is freed without the lock. The timer and
    // context belong to the loop's API and must go before the loop does.
    if (m_alarm)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_alarm);
    if (m_stream)
        pa_stream_unref(m_stream);
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

bool PulseAudioCaptureStream::failed() const
{
    // Call with the loop locked; both pointers are set in any object that open returned.
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
}

void PulseAudioCaptureStream::wakeAt(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is carried over to PulseAudio's own clock. A deadline already past is clamped
    // to 0, since a negative count cast to the unsigned type would become a huge delay.
    pa_context_rttime_restart(m_context, m_alarm, pa_rtclock_now() + static_cast<pa_usec_t>(std::max<std::int64_t>(0, left.count())));
}

// Copies from the server's current piece, peeking at the next one when it is used up. A piece
// larger than the request stays for the next call: of 4096 bytes, a read of 3840 leaves 256.
std::ptrdiff_t PulseAudioCaptureStream::read(void* into, std::size_t bytes, std::chrono::steady_clock::time_point deadline, int* serverError)
{
    auto* to = static_cast<std::uint8_t*>(into);
    std::size_t copied = 0;
    pa_threaded_mainloop_lock(m_loop);
    while (copied < bytes) {
        const void* data = nullptr;
        std::size_t length = 0;
        // Failure is checked even while part of a piece remains, and -1 then hides any bytes this
        // call already copied.
        if (failed() || (m_pieceTaken == m_pieceLength && pa_stream_peek(m_stream, &data, &length) < 0)) {
            if (serverError)
                *serverError = pa_context_errno(m_context);
            pa_threaded_mainloop_unlock(m_loop);
            return -1;
        }
        if (m_pieceTaken == m_pieceLength) {
            if (length == 0) {
                // The deadline counts only when nothing is queued, so even a late call still takes
                // the sound already there.
                if (std::chrono::steady_clock::now() >= deadline)
                    break;
                wakeAt(deadline);
                pa_threaded_mainloop_wait(m_loop);
                continue;
            }
            if (!data) {
                // A hole the server left (sound it dropped): skipped, as it has no samples.
                pa_stream_drop(m_stream);
                continue;
            }
            // Points into the server's buffer without copying, valid only until pa_stream_drop;
            // hence the drop waits until the last byte is taken.
            m_piece = static_cast<const std::uint8_t*>(data);
            m_pieceLength = length;
            m_pieceTaken = 0;
        }
        const std::size_t count = std::min(m_pieceLength - m_pieceTaken, bytes - copied);
        std::memcpy(to + copied, m_piece + m_pieceTaken, count);
        m_pieceTaken += count;
        copied += count;
        if (m_pieceTaken == m_pieceLength) {
            pa_stream_drop(m_stream);
            m_piece = nullptr;
            m_pieceLength = m_pieceTaken = 0;
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return static_cast<std::ptrdiff_t>(copied);
}

}
