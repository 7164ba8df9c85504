#include "KivoVesk/VideoEdit/FFmpegReviewPlayer.h"

#include "KivoVesk/VideoEdit/MovieCutSentence.h"

#include "KivoVesk/VideoEdit/VideoPlaybackComposition.h"
#include "KivoVesk/VideoEdit/VideoSourceInfo.h"
#include "KivoVesk/VeskStrings.h"

#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"
#include "Platform/MainThread.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace kivo {

namespace {

// Times the player reports: exact for every common frame rate (24, 25, 30, 50, 60 and their NTSC forms at 1/1000 s).
constexpr std::int32_t reviewPlayerTimescale = 600000;
// The preview is built after this much quiet.
constexpr auto reviewPreviewQuiet = std::chrono::milliseconds(100);
// A played frame this close to its time is shown at once (a timer's granularity).
constexpr double reviewPresentSlack = 0.001;

MediaTime reviewPlayerTime(double seconds)
{
    return MediaTime::fromSeconds(seconds, reviewPlayerTimescale);
}

Clock::Duration reviewPlayerDelay(double seconds)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

struct ReviewPreviewResult {
    std::shared_ptr<const VideoPlaybackComposition> composition;
    std::exception_ptr error;
};

}

std::unique_ptr<ReviewPlayer> makeReviewPlayer(const std::filesystem::path& source, Clock& clock, ReviewPlayerStart start)
{
    return std::make_unique<FFmpegReviewPlayer>(source, clock, std::move(start));
}

FFmpegReviewPlayer::FFmpegReviewPlayer(std::filesystem::path source, Clock& timers, ReviewPlayerStart start)
    : m_source(std::move(source))
    , m_timers(timers)
{
    if (start.duration && start.duration->isNumeric() && *start.duration > MediaTime::zero()) {
        m_duration = start.duration;
        m_durationRequested = true; // known: the file is not read again for it
    }
    std::weak_ptr<bool> alive = m_alive;
    m_sound = std::make_unique<ReviewSoundOutput>(m_source, m_clock);
    m_decoder = std::make_unique<ReviewVideoDecoder>(
        m_source, m_clock,
        [this, alive](ReviewVideoDecoder::Frame frame) {
            MainThread::post([this, alive, frame = std::move(frame)]() mutable {
                if (alive.lock())
                    onFrame(std::move(frame));
            });
        },
        [this, alive](const std::string& message, std::uint64_t order) {
            MainThread::post([this, alive, message, order] {
                if (alive.lock())
                    onFailure(message, order);
            });
        },
        std::move(start.container));
    m_decoder->setCutReport([this, alive](double seconds, bool keepsSampleIndex) {
        MainThread::post([this, alive, seconds, keepsSampleIndex] {
            if (alive.lock())
                onCut(seconds, keepsSampleIndex);
        });
    });
    m_decoder->show(0, ++m_order);
}

void FFmpegReviewPlayer::loadDuration()
{
    // Read once the first frame shows: the movie's facts open the file again,
    // which would only slow the first frame down.
    if (m_durationRequested)
        return;
    m_durationRequested = true;
    m_worker.run<std::optional<MediaTime>>(
        [source = m_source]() -> std::optional<MediaTime> {
            try {
                return VideoSourceInfo::load(source).duration;
            } catch (const std::exception&) {
                return std::nullopt; // the decoder reports what cannot be read
            }
        },
        [this, alive = std::weak_ptr<bool>(m_alive)](std::optional<MediaTime> duration) {
            if (alive.lock() && duration && duration->isNumeric() && *duration > MediaTime::zero())
                m_duration = duration;
        });
}

FFmpegReviewPlayer::~FFmpegReviewPlayer()
{
    m_alive.reset();
    for (auto& seek : m_pendingSeeks)
        if (seek.done)
            MainThread::post([done = std::move(seek.done)] { done(false); });
    m_decoder.reset();
    m_sound.reset();
}

void FFmpegReviewPlayer::post(std::function<void()> work)
{
    MainThread::post([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

std::optional<MediaTime> FFmpegReviewPlayer::endTime() const
{
    if (m_cut && (!m_duration || *m_cut < *m_duration))
        return m_cut;
    return m_duration;
}

double FFmpegReviewPlayer::durationSeconds() const
{
    const auto end = endTime();
    return end ? end->seconds() : std::numeric_limits<double>::infinity();
}

ReviewPlayerStatus FFmpegReviewPlayer::status() const
{
    if (!m_playing)
        return ReviewPlayerStatus::paused;
    return m_seekTarget || !m_clock.isRunning() ? ReviewPlayerStatus::waitingToPlay : ReviewPlayerStatus::playing;
}

MediaTime FFmpegReviewPlayer::currentTime() const
{
    if (!m_playing || m_seekTarget || !m_clock.isRunning())
        return m_position;
    const double now = std::min(m_clock.now(), durationSeconds());
    const MediaTime time = reviewPlayerTime(now);
    // The sound's first anchor may lie a hair before the start: the time never goes back past it.
    return time < m_position ? m_position : time;
}

void FFmpegReviewPlayer::reportState()
{
    post([this] {
        const bool playing = m_playing;
        const ReviewPlayerStatus now = status();
        if (playing == m_reportedPlaying && now == m_reportedStatus)
            return;
        m_reportedPlaying = playing;
        m_reportedStatus = now;
        if (m_stateObserver)
            m_stateObserver();
    });
}

void FFmpegReviewPlayer::play()
{
    if (m_playing)
        return;
    if (!m_seekTarget && m_position.seconds() >= durationSeconds()) {
        reportState(); // at the end: nothing to play
        return;
    }
    m_playing = true;
    if (!m_seekTarget)
        startRun();
    reportState();
}

void FFmpegReviewPlayer::pause()
{
    if (!m_playing)
        return;
    stopRun(m_seekTarget ? *m_seekTarget : currentTime());
    reportState();
}

void FFmpegReviewPlayer::startRun()
{
    m_lastWatched = m_position.seconds();
    m_sound->start(m_position.seconds());
    m_showBeforeRun = m_answered != m_order ? std::optional(m_order) : std::nullopt;
    m_decoder->play(m_position.seconds(), ++m_order);
    armTimers();
}

void FFmpegReviewPlayer::stopRun(const MediaTime& at)
{
    m_playing = false;
    m_position = at;
    m_sound->stop();
    m_clock.stopAt(at.seconds());
    if (!m_seekTarget) {
        // Played frames still on their way are dropped for the frame of the time
        // stopped at; a seek on its way is left to finish.
        m_decoder->show(at.seconds(), ++m_order);
    }
    armTimers();
}

void FFmpegReviewPlayer::seek(const MediaTime& time, std::function<void(bool finished)> done)
{
    MediaTime target = time.isNumeric() && time > MediaTime::zero() ? time : MediaTime::zero();
    if (const auto end = endTime(); end && target > *end)
        target = *end;
    finishSeeks(m_order, false);
    m_pendingSeeks.push_back({ ++m_order, std::move(done) });
    m_seekTarget = target;
    m_position = target;
    m_lastWatched = target.seconds();
    if (m_playing)
        m_sound->stop();
    m_clock.stopAt(target.seconds());
    // Paused (a scrub, a jump), a far seek shows its key picture on the way;
    // playing, it never does: the jump over a removed part would flash a
    // picture from inside it.
    m_decoder->show(target.seconds(), m_order, !m_playing);
    armTimers();
    reportState();
}

void FFmpegReviewPlayer::finishSeeks(std::uint64_t upTo, bool finished)
{
    std::vector<PendingSeek> ending;
    for (auto it = m_pendingSeeks.begin(); it != m_pendingSeeks.end();) {
        if (it->order <= upTo) {
            ending.push_back(std::move(*it));
            it = m_pendingSeeks.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& seek : ending)
        if (seek.done)
            post([done = std::move(seek.done), finished] { done(finished); });
}

void FFmpegReviewPlayer::onFrame(ReviewVideoDecoder::Frame frame)
{
    loadDuration();
    // After the first frame, off the way to it: the sound is ready when play is pressed.
    if (!std::exchange(m_soundPrepared, true))
        m_sound->prepare();
    // A frame still held for its time goes before the one after it.
    if (auto held = takeHeldFrame())
        present(std::move(*held));
    // The show's picture may come after play was pressed (the window's first
    // picture on a busy machine): the decoder counts it as handed over and
    // goes on from the next, so it shows as the play's first.
    const bool playsFirstPicture = m_showBeforeRun && frame.order == *m_showBeforeRun && m_order == *m_showBeforeRun + 1;
    if (frame.order != m_order && !playsFirstPicture)
        return;
    presentAtItsTime(std::move(frame));
}

std::optional<ReviewVideoDecoder::Frame> FFmpegReviewPlayer::takeHeldFrame()
{
    m_presentTimer.cancel();
    auto held = std::exchange(m_heldFrame, std::nullopt);
    // One held for an order since replaced (a pause, a seek) is not shown.
    if (held && held->order != m_order)
        held.reset();
    return held;
}

void FFmpegReviewPlayer::presentAtItsTime(ReviewVideoDecoder::Frame frame)
{
    // A played frame comes a little ahead of its time and waits for it, on a
    // timer of the real clock (the playback clock's own), looked at again
    // when it fires: a sound server that stalls holds the clock.
    if (!frame.sought && m_playing && !m_seekTarget && m_clock.isRunning()) {
        const double ahead = frame.time - m_clock.now();
        if (ahead > reviewPresentSlack) {
            m_heldFrame = std::move(frame);
            m_presentTimer = Clock::system().schedule(reviewPlayerDelay(ahead), [this, alive = std::weak_ptr<bool>(m_alive)] {
                if (!alive.lock())
                    return;
                if (auto held = takeHeldFrame())
                    presentAtItsTime(std::move(*held));
            });
            return;
        }
    }
    present(std::move(frame));
}

void FFmpegReviewPlayer::present(ReviewVideoDecoder::Frame frame)
{
    m_answered = frame.order;
    if (!frame.image.isNull() && m_frameObserver)
        m_frameObserver(frame.image, reviewPlayerTime(frame.time));
    if (!frame.sought || !m_seekTarget)
        return;
    m_seekTarget.reset();
    finishSeeks(frame.order, true);
    if (m_playing)
        startRun();
    reportState();
}

void FFmpegReviewPlayer::onFailure(const std::string& message, std::uint64_t)
{
    m_seekTarget.reset();
    finishSeeks(std::numeric_limits<std::uint64_t>::max(), false);
    if (m_playing)
        stopRun(m_position);
    reportState();
    if (m_failureObserver)
        m_failureObserver(message);
}

void FFmpegReviewPlayer::onCut(double seconds, bool keepsSampleIndex)
{
    // The position stays true: no later than the last picture the file holds.
    // Said once, as the file opens, rather than at every seek past the cut.
    m_cut = reviewPlayerTime(std::max(0.0, seconds));
    if (m_position > *m_cut)
        m_position = *m_cut;
    if (m_seekTarget && *m_seekTarget > *m_cut)
        m_seekTarget = m_cut;
    reportState();
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.2f", m_cut->seconds());
    if (m_failureObserver)
        m_failureObserver(movieCutSentence(m_source.filename().string(), keepsSampleIndex, std::string(shown)));
}

void FFmpegReviewPlayer::setMuted(bool muted)
{
    m_muted = muted;
    m_sound->setMuted(muted);
}

void FFmpegReviewPlayer::setDisplaySize(const QSize& pixels)
{
    if (pixels == m_displaySize)
        return;
    m_displaySize = pixels;
    m_decoder->setDisplaySize(pixels);
    // A paused picture is converted again for the new size (from the picture
    // decoded, not decoded again). An order on its way converts for the new
    // size itself, and a playing one from its next frame on.
    if (!m_playing && !m_seekTarget && m_answered == m_order)
        m_decoder->show(m_position.seconds(), ++m_order);
}

void FFmpegReviewPlayer::setPreview(const VideoEditList& list, bool fullFrame, std::function<void(std::exception_ptr error)> done)
{
    m_pendingPreview = PendingPreview { list, fullFrame, std::move(done) };
    ++m_previewOrder;
    m_previewTimer = m_timers.schedule(reviewPreviewQuiet, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            buildPreview();
    });
}

void FFmpegReviewPlayer::buildPreview()
{
    if (!m_pendingPreview)
        return;
    auto preview = std::make_shared<PendingPreview>(std::move(*m_pendingPreview));
    m_pendingPreview.reset();
    const std::uint64_t order = m_previewOrder;
    m_worker.run<ReviewPreviewResult>(
        [source = m_source, preview]() {
            ReviewPreviewResult result;
            try {
                if (auto composition = makePlaybackComposition(source, preview->list, preview->fullFrame))
                    result.composition = std::make_shared<const VideoPlaybackComposition>(std::move(*composition));
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        },
        [this, alive = std::weak_ptr<bool>(m_alive), preview, order](ReviewPreviewResult result) {
            if (!alive.lock() || order != m_previewOrder)
                return;
            if (!result.error) {
                // A movie without crop or blur has no preview: from none to none,
                // nothing is drawn again (at open, drawing again replaced the first
                // frame before it showed, and decoded it twice).
                const bool changed = result.composition || m_composition;
                m_composition = result.composition;
                m_decoder->setComposition(result.composition);
                // A paused picture is drawn again with the new preview.
                if (changed && !m_playing && !m_seekTarget)
                    m_decoder->show(m_position.seconds(), ++m_order);
            }
            if (preview->done)
                preview->done(result.error);
        });
}

ReviewPlayer::ObserverToken FFmpegReviewPlayer::addPeriodicTimeObserver(const MediaTime& interval, TimeReport report)
{
    const ObserverToken token = m_nextToken++;
    m_periodic[token] = Periodic { interval, std::move(report), {} };
    armTimers();
    return token;
}

ReviewPlayer::ObserverToken FFmpegReviewPlayer::addBoundaryTimeObserver(std::vector<MediaTime> times, TimeReport report)
{
    const ObserverToken token = m_nextToken++;
    m_boundaries[token] = Boundary { std::move(times), std::move(report) };
    armTimers();
    return token;
}

void FFmpegReviewPlayer::removeTimeObserver(ObserverToken token)
{
    m_periodic.erase(token);
    m_boundaries.erase(token);
    armTimers();
}

void FFmpegReviewPlayer::armTimers()
{
    std::weak_ptr<bool> alive = m_alive;
    for (auto& [token, periodic] : m_periodic) {
        if (!m_playing) {
            periodic.timer.cancel();
        } else if (!periodic.timer.isActive()) {
            const double seconds = periodic.interval.isNumeric() && periodic.interval > MediaTime::zero() ? periodic.interval.seconds() : 1.0 / 60;
            periodic.timer = m_timers.scheduleRepeating(reviewPlayerDelay(seconds), [this, alive, token = token] {
                if (!alive.lock() || !m_playing)
                    return;
                auto it = m_periodic.find(token);
                if (it == m_periodic.end())
                    return;
                const TimeReport report = it->second.report;
                report(currentTime());
            });
        }
    }
    if (!m_playing) {
        m_watchTimer.cancel();
        return;
    }
    // The next time to look: the next boundary ahead, or the end of the movie.
    double next = durationSeconds();
    for (const auto& [token, boundary] : m_boundaries)
        for (const auto& time : boundary.times)
            if (time.isNumeric() && time.seconds() > m_lastWatched)
                next = std::min(next, time.seconds());
    // While a seek is on its way or the sound has not begun, the clock stands: look again shortly.
    const bool standing = m_seekTarget || !m_clock.isRunning();
    double delay = standing ? 0.005 : next - m_clock.now();
    if (!std::isfinite(delay))
        delay = 0.25;
    m_watchTimer = m_timers.schedule(reviewPlayerDelay(delay), [this, alive] {
        if (alive.lock())
            watch();
    });
}

void FFmpegReviewPlayer::watch()
{
    if (!m_playing)
        return;
    if (status() != m_reportedStatus)
        reportState(); // the sound has begun: waiting has become playing
    if (m_seekTarget) {
        armTimers();
        return;
    }
    const MediaTime now = currentTime();
    const double seconds = now.seconds();
    std::vector<TimeReport> crossed;
    for (const auto& [token, boundary] : m_boundaries)
        for (const auto& time : boundary.times)
            if (time.isNumeric() && time.seconds() > m_lastWatched && time.seconds() <= seconds) {
                crossed.push_back(boundary.report);
                break;
            }
    m_lastWatched = std::max(m_lastWatched, seconds);
    if (seconds >= durationSeconds()) {
        // Played to the end: the player stops there, as a movie player does.
        stopRun(*endTime());
        reportState();
    } else {
        armTimers();
    }
    for (const auto& report : crossed)
        report(now);
}

}
