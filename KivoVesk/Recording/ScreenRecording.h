#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingSoundGap.h"
#include "KivoVesk/Recording/RecordingState.h"
#include "KivoVesk/Recording/RecordingTarget.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo {

// The recorder as the recording flow drives it, on the main thread. Every change
// of state is reported through onStateChange at once, in order. A recording
// opens in two steps, so that what the user sees last before it begins (the
// countdown) comes after the desktop has shared the screen: prepare opens the
// capture (on Wayland the desktop's own "Screen Share" dialog asks the user)
// and answers once the desktop has answered; the encoder, the movie file and
// the sound open on behind that answer; begin takes the first frame in the
// slot of its call (where the rest is still opening, the first frames wait
// for it) and answers once the recording runs. No frame is taken before begin. Both completions run on the main thread; a
// cancel meanwhile answers "Capture was cancelled.". A failed attempt reports
// its error to the completion waiting for it before the state turns failed,
// so the caller hears why before it hears that the attempt ended; a failure
// between the two steps turns the state failed at once.
class ScreenRecording {
public:
    using StartCompletion = std::function<void(std::exception_ptr)>; // null: capture runs
    using PrepareCompletion = std::function<void(std::exception_ptr)>; // null: the desktop has shared the target
    using StopResult = std::variant<std::filesystem::path, std::exception_ptr>;
    using StopCompletion = std::function<void(StopResult)>;

    virtual ~ScreenRecording() = default;

    virtual const RecordingState& state() const = 0;
    std::function<void(const RecordingState&)> onStateChange;

    virtual void prepare(const RecordingTarget& target, const RecordingOptions& options, const std::string& excludedBundleID,
        const std::filesystem::path& outputDirectory, std::optional<CameraOverlay> camera, PrepareCompletion completion)
        = 0;
    // A recording with these options may follow soon (the user chooses its
    // target now): what a process's first recording opens slowly may be
    // opened ahead, off the main thread. Nothing a recording keeps.
    virtual void expectRecording(const RecordingOptions& options) { (void)options; }
    // The recording expected will not come (the user backed out): what was
    // opened ahead for it goes.
    virtual void recordingNotExpected() { }
    // The first frame: after a prepare that answered without an error.
    virtual void begin(StartCompletion completion) = 0;
    // Prepares and begins at once: a recording with nothing shown between.
    void start(const RecordingTarget& target, const RecordingOptions& options, const std::string& excludedBundleID,
        const std::filesystem::path& outputDirectory, std::optional<CameraOverlay> camera, StartCompletion completion)
    {
        prepare(target, options, excludedBundleID, outputDirectory, std::move(camera), [this, completion](std::exception_ptr error) {
            if (error)
                return completion(error);
            begin(completion);
        });
    }
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends the recording and answers its movie, which holds every picture the
    // capture took, up to the moment of the stop; also after a begin that
    // still waits for the rest to open. Where the capture took no picture at
    // all it answers RecordingError::noVideo and no file stays.
    virtual void stop(StopCompletion completion) = 0;
    // Ends the recording and removes its movie; never fails.
    virtual void cancel() = 0;
    // Where the latest recording (the one running, or the last one ended)
    // has no sound of an input because the sound server went away, in order.
    virtual std::vector<RecordingSoundGap> soundGaps() const { return {}; }
};

}
