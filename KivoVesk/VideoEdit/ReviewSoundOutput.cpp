#include "KivoVesk/VideoEdit/ReviewSoundOutput.h"

#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"

#include "Platform/Log.h"

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// Pieces of 10 ms: each one written moves the clock's anchor on.
constexpr std::size_t reviewSoundPieceFrames = 480;
// What the server holds ahead of the speaker: short, so that a pause, a seek
// or the mute switch is heard at once.
constexpr std::uint32_t reviewSoundTargetFrames = 1920;
// Until the server reports its timing, the written sound is taken to wait this long.
constexpr double reviewSoundAssumedLatency = double(reviewSoundTargetFrames) / pulseAudioSampleRate;
// The sound counts as heard once the speaker is this far past where it began.
constexpr double reviewSoundHeardAfter = 0.005;
// How long the picture waits at play for its sound to be heard before it runs
// on its own: a server output that sleeps while nothing plays (PulseAudio's
// null sink, up to 2 s) takes up a new stream only when it wakes, and a
// Bluetooth speaker is heard a quarter of a second after it is written to.
constexpr auto reviewSoundStartWait = std::chrono::milliseconds(250);
// Sound first heard further behind the picture than this is dropped and begun
// again where the picture is, once; less than this, the clock steps back to
// the sound, a hold of a few frames.
constexpr double reviewSoundLateStart = 0.1;

const Logger& reviewSoundLog()
{
    static const Logger log("com.kivo.vesk", "review-player");
    return log;
}

}

ReviewSoundOutput::ReviewSoundOutput(std::filesystem::path source, ReviewPlaybackClock& clock)
    : m_source(std::move(source))
    , m_clock(clock)
{
    m_thread = std::thread([this] { run(); });
}

ReviewSoundOutput::~ReviewSoundOutput()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        ++m_run;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_stream)
        pa_simple_free(m_stream);
}

void ReviewSoundOutput::prepare()
{
    {
        std::lock_guard lock(m_mutex);
        m_prepare = true;
    }
    m_changed.notify_all();
}

void ReviewSoundOutput::start(double seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_startAt = seconds;
        ++m_run;
    }
    m_changed.notify_all();
}

void ReviewSoundOutput::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_startAt.reset();
        ++m_run;
    }
    m_changed.notify_all();
}

bool ReviewSoundOutput::anchorClock(double seconds, std::uint64_t run, double limit, std::chrono::steady_clock::time_point from)
{
    std::lock_guard lock(m_mutex);
    if (m_quit || m_run != run)
        return false;
    m_clock.runFrom(seconds, from, limit);
    return true;
}

bool ReviewSoundOutput::openOnce()
{
    if (!m_opened) {
        m_opened = true;
        try {
            auto reader = std::make_unique<MovieFrameReader>(m_source, MovieFrameReader::Kind::audio);
            reader->setEndsAtCut(true); // a file cut short: the sound there is, as the picture
            if (reader->hasStream())
                m_reader = std::move(reader);
        } catch (const std::exception& error) {
            reviewSoundLog().error(std::string("The recording's sound cannot be read: ") + error.what());
        }
        if (m_reader) {
            m_stream = openPulseAudioStream(PulseAudioDirection::playback, {}, "review", reviewSoundTargetFrames);
            if (!m_stream)
                reviewSoundLog().error("The sound server cannot be reached: the recording plays without sound");
        }
    }
    return m_reader && m_stream;
}

void ReviewSoundOutput::run()
{
    while (true) {
        double at = 0;
        std::uint64_t run = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_quit || m_startAt || m_prepare; });
            if (m_quit)
                return;
            if (!m_startAt) {
                m_prepare = false;
                lock.unlock();
                openOnce();
                continue;
            }
            at = *m_startAt;
            m_startAt.reset();
            run = m_run;
        }
        if (!openOnce()) {
            anchorClock(at, run);
            continue;
        }
        try {
            playFrom(at, run);
        } catch (const std::exception& error) {
            // Sound that cannot be read further leaves the clock to itself.
            reviewSoundLog().error(std::string("The recording's sound stopped: ") + error.what());
            anchorClock(m_clock.now(), run);
        }
        int error = 0;
        pa_simple_flush(m_stream, &error);
    }
}

void ReviewSoundOutput::playFrom(double at, std::uint64_t run)
{
    const auto current = [&] {
        std::lock_guard lock(m_mutex);
        return !m_quit && m_run == run;
    };
    constexpr double frameLength = 1.0 / pulseAudioSampleRate;
    std::vector<float> buffered; // interleaved stereo from `at` on
    std::size_t used = 0;
    double bufferedEnd = at;
    bool ended = false;
    double written = at;
    const auto beginAt = [&](double seconds) {
        m_reader->seek(seconds);
        buffered.clear();
        used = 0;
        bufferedEnd = written = at = seconds;
        ended = false;
    };
    beginAt(at);
    // Until the sound is heard the picture waits for it, then runs on its own
    // clock (as ffplay's does before its sound clock is set): an output that
    // has not woken yet must not hold the picture for seconds.
    bool heard = false;
    bool begunAgain = false;
    if (!anchorClock(at, run, std::numeric_limits<double>::infinity(), std::chrono::steady_clock::now() + reviewSoundStartWait))
        return;
    const auto refill = [&] {
        while (!ended && buffered.size() - used < reviewSoundPieceFrames * pulseAudioChannels) {
            auto piece = m_reader->nextAudio();
            if (!piece) {
                ended = true;
                break;
            }
            const double start = piece->presentationTime.seconds();
            std::size_t skip = 0;
            if (start > bufferedEnd + frameLength) {
                // A gap in the sound (or sound that starts late) is silence, so what follows keeps its time.
                const auto silent = static_cast<std::size_t>(std::llround((start - bufferedEnd) / frameLength));
                buffered.insert(buffered.end(), silent * pulseAudioChannels, 0.0f);
                bufferedEnd += silent * frameLength;
            } else if (start < bufferedEnd - frameLength) {
                skip = std::min<std::size_t>(static_cast<std::size_t>(piece->frameCount()),
                    static_cast<std::size_t>(std::llround((bufferedEnd - start) / frameLength)));
            }
            buffered.insert(buffered.end(), piece->samples.begin() + static_cast<std::ptrdiff_t>(skip * pulseAudioChannels), piece->samples.end());
            bufferedEnd += static_cast<double>(piece->frameCount() - static_cast<std::int64_t>(skip)) * frameLength;
        }
    };
    std::vector<float> piece(reviewSoundPieceFrames * pulseAudioChannels);
    while (current()) {
        refill();
        const std::size_t available = std::min(piece.size(), buffered.size() - used);
        std::fill(piece.begin(), piece.end(), 0.0f);
        if (!m_muted)
            std::copy_n(buffered.begin() + static_cast<std::ptrdiff_t>(used), available, piece.begin());
        used += available;
        if (used > (1u << 16)) {
            buffered.erase(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(used));
            used = 0;
        }
        int error = 0;
        if (pa_simple_write(m_stream, piece.data(), piece.size() * sizeof(float), &error) < 0) {
            reviewSoundLog().error("The sound server stopped taking the recording's sound");
            anchorClock(m_clock.now(), run);
            return;
        }
        written += reviewSoundPieceFrames * frameLength;
        const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
        const double waiting = latency == static_cast<pa_usec_t>(-1) ? reviewSoundAssumedLatency : latency / 1e6;
        const double playing = written - waiting;
        if (!heard) {
            if (playing < at + reviewSoundHeardAfter)
                continue;
            heard = true;
            if (const double picture = m_clock.now(); picture - playing > reviewSoundLateStart && !std::exchange(begunAgain, true)) {
                // What the server holds is behind the picture: dropped, and the
                // sound begun where the picture will be once the new sound is heard.
                pa_simple_flush(m_stream, &error);
                reviewSoundLog().info("The sound server took up the sound " + std::to_string(std::lround((picture - playing) * 1000))
                    + " ms late: it begins again with the picture");
                beginAt(picture + waiting);
                heard = false;
                continue;
            }
        }
        if (!anchorClock(playing, run, written))
            return;
    }
}

}
