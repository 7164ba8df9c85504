#include "KivoVesk/VideoEdit/ReviewSoundOutput.h"

#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"
#include "KivoVesk/VideoEdit/ReviewSoundStream.h"

#include "Platform/Log.h"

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
// on its own. An output awake takes a start up within its latency, up to a
// quarter of a second for a Bluetooth speaker. One asleep while nothing
// played (PulseAudio's null sink, for up to 2 s) takes a new stream up only
// when it wakes: a stream opened as the movie showed and played at once was
// taken up 50 ms to 2 s after the press beside busy programs, in every start
// measured, and the picture stood the whole quarter second for nothing. A
// stream open for less than a second, never heard, is waited for only as long
// as a woken output takes to play what it is given; the sound joins the
// picture once heard. One open longer has mostly been taken up (a sound card
// wakes well within it), and its sound is heard from the start.
constexpr auto reviewSoundStartWait = std::chrono::milliseconds(250);
constexpr auto reviewSoundNewStreamWait = std::chrono::milliseconds(60);
constexpr auto reviewSoundNewStreamAge = std::chrono::seconds(1);
// Sound heard further behind the picture than this skips ahead to it; less
// than this, the clock steps back to the sound, a hold of a few frames.
constexpr double reviewSoundMostBehind = 0.05;
// A skip ahead longer than this seeks the sound; a shorter one reads through.
constexpr double reviewSoundSkipBySeeking = 1.0;
// A server that takes longer to let the sound in is not waited for (one
// stopped or frozen would otherwise hold the sound thread, and the closing of
// the review with it): the movie plays without sound.
constexpr auto reviewSoundConnectLimit = std::chrono::seconds(3);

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
        if (m_stream)
            m_stream->cancel();
    }
    m_changed.notify_all();
    m_thread.join();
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
        // The clock's wait for the sound is counted from the press of play,
        // not from when the sound thread has opened and sought its sound: on a
        // busy machine that came hundreds of milliseconds later, the picture
        // standing meanwhile. Sound known not to come is not waited for.
        const auto now = std::chrono::steady_clock::now();
        const bool outputAwake = m_heard || (m_streamOpenedAt && now - *m_streamOpenedAt >= reviewSoundNewStreamAge);
        const auto wait = m_silent ? std::chrono::milliseconds(0) : outputAwake ? reviewSoundStartWait : reviewSoundNewStreamWait;
        m_startedAt = now + wait;
        m_clock.runFrom(seconds, m_startedAt);
        if (m_stream)
            m_stream->wake();
    }
    m_changed.notify_all();
}

void ReviewSoundOutput::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_startAt.reset();
        ++m_run;
        if (m_stream)
            m_stream->wake();
    }
    m_changed.notify_all();
}

bool ReviewSoundOutput::anchorClock(double seconds, std::uint64_t run, std::chrono::steady_clock::time_point from)
{
    std::lock_guard lock(m_mutex);
    if (m_quit || m_run != run)
        return false;
    m_clock.runFrom(seconds, from);
    return true;
}

bool ReviewSoundOutput::openOnce()
{
    if (!m_opened) {
        // Until it is known, sound may come.
        const auto silent = [this] {
            std::lock_guard lock(m_mutex);
            m_silent = !m_reader || !m_stream;
        };
        m_opened = true;
        try {
            auto reader = std::make_unique<MovieFrameReader>(m_source, MovieFrameReader::Kind::audio);
            reader->setEndsAtCut(true); // a file cut short: the sound there is, as the picture
            if (reader->hasStream())
                m_reader = std::move(reader);
        } catch (const std::exception& error) {
            reviewSoundLog().error(std::string("The recording's sound cannot be read: ") + error.what());
        }
        if (m_reader && !connect())
            reviewSoundLog().error("The sound server cannot be reached: the recording plays without sound");
        silent();
    }
    return m_reader && m_stream;
}

bool ReviewSoundOutput::connect()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quit)
            return false;
        m_stream = std::make_unique<ReviewSoundStream>();
    }
    if (m_stream->connect("review", reviewSoundTargetFrames, reviewSoundTargetFrames / 4, reviewSoundConnectLimit)) {
        std::lock_guard lock(m_mutex);
        m_streamOpenedAt = std::chrono::steady_clock::now();
        return true;
    }
    // Let go outside the lock: a stop or the end may be waiting for it.
    std::unique_ptr<ReviewSoundStream> failed;
    std::lock_guard lock(m_mutex);
    failed = std::move(m_stream);
    return false;
}

void ReviewSoundOutput::run()
{
    while (true) {
        double at = 0;
        std::uint64_t run = 0;
        std::chrono::steady_clock::time_point startedAt;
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
            startedAt = m_startedAt;
        }
        if (!openOnce()) {
            // No sound: the clock runs on its own, from now if it still waits for sound.
            anchorClock(at, run, std::min(startedAt, std::chrono::steady_clock::now()));
            continue;
        }
        try {
            playFrom(at, run);
        } catch (const std::exception& error) {
            // Sound that cannot be read further leaves the clock to itself.
            reviewSoundLog().error(std::string("The recording's sound stopped: ") + error.what());
            anchorClock(m_clock.now(), run);
        }
        m_stream->flush();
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
    m_reader->seek(at);
    // Writes on from `seconds`, later than what was written: the sound
    // between is dropped (read through, or sought past when far).
    const auto skipTo = [&](double seconds) {
        const auto frames = static_cast<std::size_t>(std::llround((seconds - written) / frameLength)) * pulseAudioChannels;
        if (seconds < bufferedEnd && frames <= buffered.size() - used) {
            used += frames;
        } else {
            buffered.clear();
            used = 0;
            if (seconds - bufferedEnd > reviewSoundSkipBySeeking) {
                m_reader->seek(seconds);
                ended = false;
            }
            bufferedEnd = seconds;
        }
        written = seconds;
    };
    // Until the sound is heard the picture waits for it (the clock started
    // with that wait), then runs on its own clock (as ffplay's does before its
    // sound clock is set): an output that has not woken yet must not hold
    // the picture for seconds.
    bool heard = false;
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
    const auto serverStopped = [&] {
        reviewSoundLog().error("The sound server stopped taking the recording's sound");
        anchorClock(m_clock.now(), run);
    };
    while (current()) {
        // Woken by a stop or a new start, the loop looks again whether it still plays.
        const auto wait = m_stream->waitWritable(reviewSoundPieceFrames);
        if (wait == ReviewSoundStream::Wait::woken)
            continue;
        if (wait == ReviewSoundStream::Wait::failed)
            return serverStopped();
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
        if (!m_stream->write(piece.data(), reviewSoundPieceFrames))
            return serverStopped();
        written += reviewSoundPieceFrames * frameLength;
        const double waiting = m_stream->latency().value_or(reviewSoundAssumedLatency);
        // Until it is heard, the sound written is taken to wait at least as
        // long as the server's target holds (all of it, when less was
        // written): an output asleep reports less than it holds, and sound
        // counted as heard then held the picture up to the 2 s it slept.
        const double playing = written - (heard ? waiting : std::max(waiting, std::min(written - at, reviewSoundAssumedLatency)));
        if (!heard && playing < at + reviewSoundHeardAfter)
            continue;
        if (!heard) {
            std::lock_guard lock(m_mutex);
            m_heard = true;
        }
        heard = true;
        if (const double picture = m_clock.now(); picture - playing > reviewSoundMostBehind) {
            // Heard behind the picture (an output that slept took it up late,
            // or the server stalled): what the server holds, all late, is
            // dropped, and the sound skips ahead to where the picture will be
            // when the next piece is heard; the clock runs on, never pulled
            // back to the sound (the picture stood as long as it was late).
            reviewSoundLog().info("The sound server played the sound " + std::to_string(std::lround((picture - playing) * 1000))
                + " ms late: it skips ahead to the picture");
            m_stream->flush();
            skipTo(picture + waiting);
            continue;
        }
        if (!anchorClock(playing, run))
            return;
    }
}

}
