#pragma once

#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"
#include "KivoVesk/VideoEdit/ReviewPlayer.h"
#include "KivoVesk/VideoEdit/ReviewSoundOutput.h"
#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"
#include "KivoVesk/VideoEdit/VideoEditList.h"

#include "Platform/Clock.h"
#include "Platform/SerialExecutor.h"

#include <map>
#include <memory>
#include <optional>

namespace kivo {

// The review player on FFmpeg and the sound server (see makeReviewPlayer). The
// main thread keeps the state (playing, the time while paused, the seek on its
// way) and the observers; the decoder and the sound do the work on their own
// threads and hand their results back through the event loop, each marked with
// the order it answers, so that an answer to a replaced order is dropped.
class FFmpegReviewPlayer final : public ReviewPlayer {
public:
    FFmpegReviewPlayer(std::filesystem::path source, Clock& timers, ReviewPlayerStart start = {});
    ~FFmpegReviewPlayer() override;

    void play() override;
    void pause() override;
    double rate() const override { return m_playing ? 1 : 0; }
    ReviewPlayerStatus status() const override;
    MediaTime currentTime() const override;
    void seek(const MediaTime& time, std::function<void(bool finished)> done) override;
    void setMuted(bool muted) override;
    bool isMuted() const override { return m_muted; }
    void setPreview(const VideoEditList& list, bool fullFrame, std::function<void(std::exception_ptr error)> done) override;
    ObserverToken addPeriodicTimeObserver(const MediaTime& interval, TimeReport report) override;
    ObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, TimeReport report) override;
    void removeTimeObserver(ObserverToken token) override;
    void setStateObserver(std::function<void()> observer) override { m_stateObserver = std::move(observer); }
    void setFrameObserver(std::function<void(const QImage& frame, const MediaTime& time)> observer) override
    {
        m_frameObserver = std::move(observer);
    }
    void setFailureObserver(std::function<void(const std::string& message)> observer) override
    {
        m_failureObserver = std::move(observer);
    }
    void setDisplaySize(const QSize& pixels) override;

    // Frames dropped because they came too late to be shown on time.
    std::uint64_t droppedFrames() const { return m_decoder->droppedFrames(); }
    // Seeks answered from the decoded pictures kept, without decoding again.
    std::uint64_t keptPicturesShown() const { return m_decoder->keptPicturesShown(); }

private:
    struct Periodic {
        MediaTime interval;
        TimeReport report;
        TimerHandle timer;
    };
    struct Boundary {
        std::vector<MediaTime> times;
        TimeReport report;
    };
    struct PendingSeek {
        std::uint64_t order;
        std::function<void(bool)> done;
    };
    struct PendingPreview {
        VideoEditList list;
        bool fullFrame;
        std::function<void(std::exception_ptr)> done;
    };

    void onFrame(ReviewVideoDecoder::Frame frame);
    void presentAtItsTime(ReviewVideoDecoder::Frame frame);
    std::optional<ReviewVideoDecoder::Frame> takeHeldFrame();
    void present(ReviewVideoDecoder::Frame frame);
    void loadDuration();
    void onFailure(const std::string& message, std::uint64_t order);
    // The file turned out to be cut short: its pictures end at `seconds`.
    void onCut(double seconds, bool keepsSampleIndex);
    // Where playing stops: the movie's duration, or where a file cut short ends.
    std::optional<MediaTime> endTime() const;
    void startRun();
    void stopRun(const MediaTime& at);
    void finishSeeks(std::uint64_t upTo, bool finished);
    void buildPreview();
    void armTimers();
    void watch();
    void reportState();
    void post(std::function<void()> work);
    double durationSeconds() const;

    std::filesystem::path m_source;
    Clock& m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_playing = false;
    bool m_muted = false;
    MediaTime m_position = MediaTime::zero();
    std::optional<MediaTime> m_seekTarget;
    std::uint64_t m_order = 0;
    std::uint64_t m_answered = 0; // the latest order whose frame came
    // A show not yet answered when a play from its place took over: its
    // picture, which the decoder hands over once, is the play's first.
    std::optional<std::uint64_t> m_showBeforeRun;
    QSize m_displaySize;
    std::vector<PendingSeek> m_pendingSeeks;
    std::optional<MediaTime> m_duration;
    // Where the pictures of a file cut short end (none for a whole file).
    std::optional<MediaTime> m_cut;
    bool m_durationRequested = false;
    bool m_soundPrepared = false;
    double m_lastWatched = 0;
    ReviewPlayerStatus m_reportedStatus = ReviewPlayerStatus::paused;
    bool m_reportedPlaying = false;

    ObserverToken m_nextToken = 1;
    std::map<ObserverToken, Periodic> m_periodic;
    std::map<ObserverToken, Boundary> m_boundaries;
    TimerHandle m_watchTimer;

    // A played frame that came ahead of its time, shown by the timer at its time.
    std::optional<ReviewVideoDecoder::Frame> m_heldFrame;
    TimerHandle m_presentTimer;

    std::optional<PendingPreview> m_pendingPreview;
    std::shared_ptr<const VideoPlaybackComposition> m_composition; // the preview drawn now (none: as decoded)
    std::uint64_t m_previewOrder = 0;
    TimerHandle m_previewTimer;

    std::function<void()> m_stateObserver;
    std::function<void(const QImage&, const MediaTime&)> m_frameObserver;
    std::function<void(const std::string&)> m_failureObserver;

    // Declared last: their threads go before the state they report to.
    SerialExecutor m_worker { "review-player" };
    ReviewPlaybackClock m_clock;
    std::unique_ptr<ReviewSoundOutput> m_sound;
    std::unique_ptr<ReviewVideoDecoder> m_decoder;
};

}
