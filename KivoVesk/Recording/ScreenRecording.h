#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingState.h"
#include "KivoVesk/Recording/RecordingTarget.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kivo {

// The recorder as the recording flow drives it, on the main thread. Every change
// of state is reported through onStateChange at once, in order. start may
// answer later: its completion runs on the main thread once capture runs or
// the attempt failed (a cancel meanwhile answers "Capture was cancelled.").
// A failed start reports its error to the start completion before the state
// turns failed, so the caller hears why before it hears that the attempt ended.
class ScreenRecording {
public:
    using StartCompletion = std::function<void(std::exception_ptr)>; // null: capture runs
    using StopResult = std::variant<std::filesystem::path, std::exception_ptr>;
    using StopCompletion = std::function<void(StopResult)>;

    virtual ~ScreenRecording() = default;

    virtual const RecordingState& state() const = 0;
    std::function<void(const RecordingState&)> onStateChange;

    virtual void start(const RecordingTarget& target, const RecordingOptions& options, const std::string& excludedBundleID,
        const std::filesystem::path& outputDirectory, std::optional<CameraOverlay> camera, StartCompletion completion)
        = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop(StopCompletion completion) = 0;
    // Ends the recording and removes its movie; never fails.
    virtual void cancel() = 0;
};

}
