#include "KivoVesk/Recording/PulseAudioSource.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/AudioPieceStamper.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/PulseAudioCaptureStream.h"
#include "KivoVesk/Recording/PulseAudioStream.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/Log.h"

#include <pulse/error.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace kivo {

namespace {

const Logger& soundInputLog()
{
    static const Logger log("com.kivo.vesk", "recording");
    return log;
}

constexpr std::uint32_t soundInputPieceFrames = 480;

// How long a read waits for sound before the input looks whether it was
// stopped meanwhile, or the server has given nothing for too long.
constexpr std::chrono::milliseconds soundInputReadSlice { 100 };
// Once stopped, the sound the server kept is still read; a read that has
// to wait for new sound longer than this ends it.
constexpr std::chrono::milliseconds soundInputStopSlice { 2 };

std::unique_ptr<PulseAudioCaptureStream> openSoundInput(
    const std::string& device, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& wanted, int* serverError)
{
    return PulseAudioCaptureStream::open(device, "recording", soundInputPieceFrames, deadline, wanted, serverError);
}

}

// What the input shares with its thread, which holds it too: a stop that
// finds the thread waiting for a server to answer the input asked again (a
// server restarted on the desktop's socket answers once up, or tens of
// seconds on) lets the thread go, and it ends on its own, sending nothing more.
struct PulseAudioSource::Reading {
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> running { false }; // changed under lock
    bool abandoned = false;
    bool askingAgain = false;
    bool ended = false;
    // Used by the thread only, and taken by the stop that lets it go.
    Deliver deliver;
    Changed changed;

    // Whether the input is still wanted: not abandoned, nor stopped when `whileRunning`.
    bool wanted(bool whileRunning)
    {
        std::lock_guard held(lock);
        return !abandoned && (!whileRunning || running);
    }
    // Waits up to `interval` unless stopped or abandoned meanwhile; false then.
    bool waitBeforeAsking(std::chrono::milliseconds interval, bool whileRunning)
    {
        std::unique_lock held(lock);
        return !wake.wait_for(held, interval, [&] { return abandoned || (whileRunning && !running); });
    }
    // The server is asked again for the input from now, unless stopped.
    bool asksAgain()
    {
        std::lock_guard held(lock);
        askingAgain = running;
        return askingAgain;
    }
    // The server answered; false once the input was stopped meanwhile.
    bool answered()
    {
        std::lock_guard held(lock);
        askingAgain = false;
        return running;
    }
    void end()
    {
        {
            std::lock_guard held(lock);
            ended = true;
        }
        wake.notify_all();
    }
};

PulseAudioSource::PulseAudioSource(AudioInputKind kind, std::string device)
    : m_kind(kind)
    , m_device(std::move(device))
    , m_reading(std::make_shared<Reading>())
{
}

PulseAudioSource::~PulseAudioSource()
{
    stop();
}

void PulseAudioSource::start(Deliver deliver, Changed changed)
{
    const auto giveUp = std::chrono::steady_clock::now() + openPatience;
    int serverError = 0;
    std::unique_ptr<PulseAudioCaptureStream> stream;
    int refusals = 0;
    while (!(stream = openSoundInput(m_device, giveUp, [reading = m_reading] { return reading->wanted(false); }, &serverError))) {
        if (++refusals == 1)
            soundInputLog().notice("The sound server refused the input " + m_device + " (" + pa_strerror(serverError) + "): asked again");
        if (std::chrono::steady_clock::now() >= giveUp) {
            soundInputLog().error("The sound server refused the input " + m_device + " " + std::to_string(refusals) + " times, the last: "
                + pa_strerror(serverError));
            throw RecordingError(m_kind == AudioInputKind::microphone ? RecordingError::Case::microphoneUnavailable
                                                                      : RecordingError::Case::systemSoundUnavailable);
        }
        // A recording cancelled meanwhile does not wait out the patience
        // (its movie file waits for this start to end before it goes).
        if (!m_reading->waitBeforeAsking(std::chrono::milliseconds(200), false)) {
            soundInputLog().notice("Asking the sound server for the input " + m_device + " was given up: the recording was cancelled");
            throw CaptureError::cancelled();
        }
    }
    if (refusals > 0)
        soundInputLog().notice("The sound server opened the input " + m_device + " after " + std::to_string(refusals) + " refusals");
    {
        std::lock_guard lock(m_reading->lock);
        if (m_reading->abandoned)
            throw CaptureError::cancelled();
        m_reading->running = true;
    }
    m_reading->deliver = std::move(deliver);
    m_reading->changed = std::move(changed);
    m_thread = std::thread([reading = m_reading, device = m_device, stream = std::move(stream)]() mutable {
        read(reading, device, std::move(stream));
        reading->end();
    });
}

void PulseAudioSource::read(const std::shared_ptr<Reading>& reading, const std::string& device, std::unique_ptr<PulseAudioCaptureStream> stream)
{
    const Deliver& deliver = reading->deliver;
    const Changed& changed = reading->changed;
    std::optional<AudioPieceStamper> stamper(std::in_place, pulseAudioSampleRate);
    // Pieces wait here while the stamper weighs a late read (and the
    // start); they go out in order, each with its stamp.
    std::deque<AudioSampleBuffer> held;
    std::optional<MediaTime> soundEnd; // of the last piece sent
    bool comingBack = false; // the first piece sent after the server came back tells it
    auto send = [&](int count) {
        for (; count > 0 && !held.empty(); --count) {
            AudioSampleBuffer piece = std::move(held.front());
            held.pop_front();
            piece.presentationTime = stamper->stampOfNext(piece.frameCount());
            soundEnd = piece.end();
            if (std::exchange(comingBack, false) && changed)
                changed({ true, piece.presentationTime, {} });
            deliver(std::move(piece));
        }
    };
    // The piece being read, how much of it came, and when it was first asked for.
    AudioSampleBuffer buffer;
    const std::size_t pieceBytes = soundInputPieceFrames * pulseAudioChannels * sizeof(float);
    std::size_t filled = 0;
    MediaTime asked;
    // When the stream last gave sound (or opened), and whether it gave any yet.
    auto lastSound = std::chrono::steady_clock::now();
    bool heard = false;
    // What was read goes out first; the sound ends where it ends.
    auto lose = [&](const std::string& reason) {
        stream.reset();
        filled = 0;
        send(stamper->releaseAll());
        const MediaTime lostAt = soundEnd.value_or(asked);
        soundInputLog().error("The sound server stopped giving the input " + device + " (" + reason + "): the recording is silent from here until it comes back");
        if (changed)
            changed({ false, lostAt, reason });
    };
    // Once stopped, the sound the server already kept (a reader behind on
    // a busy machine) is still read, up to a second of it: it belongs
    // before the stop. The first read that has to wait for new sound ends it.
    int readAfterStop = 0;
    while (true) {
        const bool stopping = !reading->running;
        if (!stream) {
            // The server went away: asked again until it comes back or the input stops.
            if (stopping || !reading->waitBeforeAsking(reopenInterval, true) || !reading->asksAgain())
                break;
            stream = openSoundInput(device, std::chrono::steady_clock::now() + openPatience, [&reading] { return reading->wanted(true); }, nullptr);
            if (!reading->answered())
                return;
            if (!stream)
                continue;
            soundInputLog().notice("The sound server gives the input " + device + " again");
            stamper.emplace(pulseAudioSampleRate);
            comingBack = true;
            lastSound = std::chrono::steady_clock::now();
            heard = false;
            continue;
        }
        if (filled == 0) {
            buffer.samples.assign(soundInputPieceFrames * pulseAudioChannels, 0.0f);
            asked = hostTimeNow();
        }
        int readError = 0;
        const auto readFrom = std::chrono::steady_clock::now();
        const std::ptrdiff_t got = stream->read(reinterpret_cast<std::uint8_t*>(buffer.samples.data()) + filled, pieceBytes - filled,
            readFrom + (stopping ? soundInputStopSlice : soundInputReadSlice), &readError);
        if (got < 0) {
            if (stopping)
                break;
            lose(pa_strerror(readError));
            continue;
        }
        filled += static_cast<std::size_t>(got);
        if (got > 0) {
            lastSound = std::chrono::steady_clock::now();
            heard = true;
        }
        if (filled < pieceBytes) {
            if (stopping)
                break;
            // A server that keeps its sound this long was stopped or hangs:
            // told as gone, and asked again as one that went away.
            if (std::chrono::steady_clock::now() - lastSound >= (heard ? answerPatience : firstSoundPatience))
                lose("the sound server stopped answering");
            continue;
        }
        filled = 0;
        if (stopping && ++readAfterStop > 100)
            break;
        const MediaTime readAt = hostTimeNow();
        held.push_back(std::move(buffer));
        buffer = {};
        send(stamper->add(readAt, soundInputPieceFrames));
    }
    send(stamper->releaseAll());
}

void PulseAudioSource::stop()
{
    std::unique_lock lock(m_reading->lock);
    m_reading->running = false;
    m_reading->wake.notify_all();
    if (!m_thread.joinable())
        return;
    m_reading->wake.wait(lock, [&] { return m_reading->ended || m_reading->askingAgain; });
    if (m_reading->ended) {
        lock.unlock();
        m_thread.join();
        return;
    }
    // Its callbacks go with the recording they belong to, not on the thread let go.
    const Deliver deliver = std::exchange(m_reading->deliver, nullptr);
    const Changed changed = std::exchange(m_reading->changed, nullptr);
    m_thread.detach();
    lock.unlock();
    soundInputLog().notice("The input " + m_device + " stopped while the sound server had yet to answer it");
}

void PulseAudioSource::abandon()
{
    {
        std::lock_guard lock(m_reading->lock);
        m_reading->abandoned = true;
    }
    m_reading->wake.notify_all();
}

std::unique_ptr<AudioCaptureSource> makePulseAudioSource(AudioInputKind kind, const std::optional<std::string>& device)
{
    if (kind == AudioInputKind::systemAudio)
        return std::make_unique<PulseAudioSource>(kind, "@DEFAULT_MONITOR@");
    return std::make_unique<PulseAudioSource>(kind, device.value_or("@DEFAULT_SOURCE@"));
}

}
