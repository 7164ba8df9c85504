#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <QtGui/QImage>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class Clock;
class MovieContainerHandoff;
class VideoEditList;

// Whether a review player is paused, waiting to play (opening its sound, or a
// seek on its way while it plays) or playing.
enum class ReviewPlayerStatus { paused, waitingToPlay, playing };

// Plays one source movie for the review window: the picture of the source
// timeline (source times), drawn through the edit list's preview (crop and
// blur), its sound, and reports of its time and state. Everything is called
// and reported on the main thread; the reports come from the event loop, never
// from inside the call that caused them.
//
// The window keeps the review model in step with it: the periodic report
// while it plays, boundary reports at the ends of the kept ranges, and a state
// report whenever its rate or status changes.
class ReviewPlayer {
public:
    using ObserverToken = std::uint64_t;
    using TimeReport = std::function<void(const MediaTime& time)>;

    virtual ~ReviewPlayer() = default;

    // Starts or stops playback from the current time. Playing on at the end of
    // the movie stops there: rate 0, the time at the movie's end.
    virtual void play() = 0;
    virtual void pause() = 0;
    // 1 while it plays (or is about to), 0 when paused.
    virtual double rate() const = 0;
    virtual ReviewPlayerStatus status() const = 0;

    // The source time showing now (the sound's clock while it plays).
    virtual MediaTime currentTime() const = 0;

    // Shows exactly the frame at a source time (the latest at or before it),
    // decoded from the key frame before it; playback goes on from there when it
    // plays. `done` runs once on the main thread: true when the frame is shown,
    // false when a later seek (or the player's end) interrupted it. Paused, a
    // far seek may show the key frame it decodes from first (the frame
    // observer gets it), never a picture further from the time than the one
    // showing; the frame shown when `done` runs is the exact one.
    virtual void seek(const MediaTime& time, std::function<void(bool finished)> done) = 0;

    // The sound's mute switch; takes effect at once, keeps the clock running.
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;

    // The preview of an edit list drawn over every frame: its blur regions at
    // their source times, and its crop unless `fullFrame` (the crop being
    // edited: the whole frame is shown). Built after 0.1 s of quiet on the
    // player's own thread: a newer call within that time replaces an older
    // one, which is then never built. `done` runs on the main thread once the
    // preview is in place (null error) or could not be made (its error; the
    // previous preview stays); a replaced call's `done` never runs.
    virtual void setPreview(const VideoEditList& list, bool fullFrame, std::function<void(std::exception_ptr error)> done) = 0;

    // Reports the current time every `interval` while the player plays.
    virtual ObserverToken addPeriodicTimeObserver(const MediaTime& interval, TimeReport report) = 0;
    // Reports the current time when playback crosses one of `times`.
    virtual ObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, TimeReport report) = 0;
    // An unknown or removed token is ignored; a removed observer reports nothing more.
    virtual void removeTimeObserver(ObserverToken token) = 0;

    // Runs after every change of rate or status (read them from the player).
    virtual void setStateObserver(std::function<void()> observer) = 0;

    // Receives every frame shown, at its time: the composed picture (its size is
    // the preview's render size, or the source's scaled down to fit the display
    // size). A paused player delivers the frame of each seek, of each new
    // preview and of each display size it was not converted for.
    virtual void setFrameObserver(std::function<void(const QImage& frame, const MediaTime& time)> observer) = 0;

    // The box, in pixels, the frames are shown in (the view's size): frames
    // without a preview come no larger than fits in it, their aspect kept,
    // rather than at the source's size to be scaled afterwards. Empty: the
    // source's size.
    virtual void setDisplaySize(const QSize& pixels) = 0;

    // Receives a failure of reading the movie (a truncated file): playback stops
    // there. Its message names the file's last path component.
    virtual void setFailureObserver(std::function<void(const std::string& message)> observer) = 0;
};

// The player of a source movie: FFmpeg decoding on threads of its own, its sound
// through the sound server (PulseAudio), whose clock leads the picture; without
// a sound server or sound it runs on `clock`. The movie opens in the background:
// the first frame is delivered once it is read. Never throws: a movie that
// cannot be read reports its failure.
//
// `start` hands over what the caller already read of the movie: the container
// its facts came from (the player decodes from it instead of opening and
// indexing the file again) and its length (not read again once the first
// frame shows).
struct ReviewPlayerStart {
    std::shared_ptr<MovieContainerHandoff> container;
    std::optional<MediaTime> duration;
};
std::unique_ptr<ReviewPlayer> makeReviewPlayer(const std::filesystem::path& source, Clock& clock, ReviewPlayerStart start = {});

}
