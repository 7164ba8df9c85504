#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingSoundGap.h"
#include "KivoVesk/Recording/RecordingState.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "KivoVeskApp/Recording/VeskRecordingShortcut.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Error.h"

namespace kivo {

class Defaults;

// A recording the engine ended as failed: its message is what the user reads.
class VeskRecordingEngineFailure : public Error {
public:
    static constexpr const char* domain = "KivoVesk.Recording";
    static constexpr int code = 1;
    explicit VeskRecordingEngineFailure(const std::string& message) : Error(message) { }
};
class ScreenRecording;

// The recording controller: one per process, on the main thread. It runs at most
// one recording session at a time through its phases, from a request (tray,
// record hot key, launcher, command line) through the preparation to recording,
// pause and resume, and on to stop, cancel or an orderly answer when the
// application quits. Every platform effect comes in through Effects; the engine
// is reached only through ScreenRecording. Late completions are recognised by
// the session generation and change nothing.
class VeskRecordingFlow : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, preparing, active, finishing, cancelling };

    using Done = std::function<void(std::exception_ptr)>; // null: went on normally

    struct Prepared {
        RecordingTarget target;
        RecordingOptions options;
        // What the user sees last before the first frame (the countdown when
        // it is on, the recording border): run once the recorder has opened,
        // which on Wayland is once the desktop's share was answered. Its error
        // (the countdown dismissed) ends the session. It calls `countedDown`
        // as the countdown's last digit goes (at once without a countdown),
        // while its marks may still be leaving the screen. None: nothing to show.
        std::function<void(std::function<void()> countedDown, Done)> beforeFirstFrame;
    };

    struct Effects {
        // Prepares a session (the user's choices on the overlay and the bar) and
        // answers what and how to record; CaptureError cancelled when dismissed.
        std::function<void(std::optional<CapturableWindow>, VeskAsync<Prepared>)> prepare;
        std::function<void(const std::filesystem::path&)> review;
        std::function<void(std::exception_ptr)> presentError;
        std::function<void()> permissionHelp;
        // Removes every overlay the preparation put up; a pending preparation
        // then answers CaptureError cancelled.
        std::function<void()> closeOverlay;
        std::function<std::optional<CameraOverlay>()> cameraOverlay;
        std::function<void(const HotKey&, std::uint32_t, std::function<void()>)> registerHotKey; // throws when refused
        std::function<void(std::uint32_t)> unregisterHotKey;
        std::function<Clock::Instant()> requestNow;
        // Whether the desktop's own screenshot keys take a combination.
        std::function<VeskShortcutState(const std::vector<HotKey>&)> shortcutConflicts;
        // Where a movie goes when the application quits during a recording.
        std::function<std::filesystem::path()> quickSaveFolder;
        // For tests: runs as the recorder is about to begin, past the
        // countdown and its marks, and begins it by calling `begin`, which
        // it may hold back (as the wait for GNOME's top bar does).
        std::function<void(std::function<void()> begin)> beforeBegin;
        // Tells, once the movie has gone to review, where it has no sound of
        // an input because the sound server went away.
        std::function<void(const std::filesystem::path&, const std::vector<RecordingSoundGap>&)> tellSoundGaps;
    };

    static constexpr auto repeatWindow = std::chrono::milliseconds(500);
    static inline const std::string ownBundleIdentifier = "dev.kivo.KivoVesk";

    VeskRecordingFlow(ScreenRecording& engine, Defaults& defaults, std::filesystem::path directory, Effects effects);
    ~VeskRecordingFlow() override;

    // Observed.
    Phase phase() const { return m_phase; }
    const RecordingState& state() const { return m_state; }
    std::chrono::nanoseconds lastElapsed() const { return m_lastElapsed; }
    const std::set<VeskRecordingShortcut>& registeredShortcuts() const { return m_registeredShortcuts; }
    // Whether a stop ends the recording now: while it runs, and already from
    // the countdown's end, which the user takes for the recording's start.
    // The recorder may still be opening then (on a busy machine over a
    // second), and ends its capture at once; before it has begun (the
    // countdown's marks still leaving the screen) nothing was recorded, and
    // the stop calls the session off.
    bool canStop() const { return m_phase == Phase::active || (m_phase == Phase::preparing && (m_beginning || m_countedDown)); }

    std::function<void()> onChange;
    std::function<void()> beforeHotKey;
    bool enabled = false;
    bool recordHotKeySuspendedForMenu = false;

    bool hasPreparation() const { return m_preparation != nullptr; }
    std::int64_t generation() const { return m_generation; }
    const std::filesystem::path& directory() const { return m_directory; }
    ScreenRecording& engine() const { return *m_engine; }

    void requestRecording(std::optional<CapturableWindow> window = std::nullopt);
    void stop(std::function<void()> done = {});
    void togglePause();
    void cancel(std::function<void()> done = {});
    // True: idle, the application may quit. A running recording (also one
    // whose recorder still opens its encoder) is finished into the
    // quick-save folder first; one still being prepared is cancelled.
    void prepareForQuit(std::function<void(bool)> answer);
    std::chrono::nanoseconds elapsed() const;
    // The engine's state callback (main thread).
    void handleEngineState(const RecordingState& state);

    // Hot keys and the status title.
    std::optional<HotKey> hotKey(VeskRecordingShortcut shortcut) const;
    void setHotKey(std::optional<HotKey> key, VeskRecordingShortcut shortcut);
    void updateHotKeys();
    // The tray menu's opening: the record key's grab goes, the registered set
    // stays as it was until the menu gives the key back through updateHotKeys.
    void releaseRecordHotKeyForMenu();
    std::optional<HotKey> displayedHotKey(VeskRecordingShortcut shortcut) const;
    std::optional<std::string> statusTitle() const;
    static std::string statusTitleFor(std::chrono::nanoseconds elapsed);
    // A time of the recording as the status title shows it ("01:05").
    static std::string elapsedClock(std::chrono::nanoseconds elapsed);
    // Moves a finished movie into a folder (made when missing) under its own
    // name, or the first free one of its name with " (2)", " (3)"... as quick
    // saves are named; never over a file. `beforeMove` hears each destination
    // just before the move to it is tried. A failure says, in the app's words,
    // which folder refused the movie.
    using BeforeMove = std::function<void(const std::filesystem::path& destination)>;
    static std::filesystem::path moveIntoFolder(
        const std::filesystem::path& movie, const std::filesystem::path& folder, const BeforeMove& beforeMove = {});
    // What the user reads when `destination` could not take the movie.
    static std::string deliveryFailure(const std::filesystem::path& destination, std::error_code code);

signals:
    void changed();

private:
    struct Preparation;
    void runSession(const std::shared_ptr<Preparation>& preparation, std::optional<CapturableWindow> window);
    void startEngine(std::int64_t generation, const Prepared& prepared);
    void beginEngine(std::int64_t generation);
    void beginRecorder(std::int64_t generation);
    // A completion of a session's step: nothing once the flow or the session
    // is gone, its error ends the session (and the recorder it `opened`),
    // otherwise the next step.
    Done sessionStep(std::int64_t generation, bool opened, std::function<void()> next);
    // The recorder opened for this session is cancelled too when `opened`.
    void sessionFailed(std::int64_t generation, std::exception_ptr error, bool opened = false);
    void reset();
    void report(std::exception_ptr error);
    // The movie goes to review, and the sound it misses is told.
    void deliver(const std::filesystem::path& movie);
    void finishIntoQuickSave(std::int64_t generation, const std::filesystem::path& movie, std::function<void(bool)> answer);
    void setPhase(Phase phase);
    void notifyChange();
    void hotKeyPressed(VeskRecordingShortcut shortcut);

    ScreenRecording* m_engine;
    Defaults* m_defaults;
    std::filesystem::path m_directory;
    Effects m_effects;
    Phase m_phase = Phase::idle;
    RecordingState m_state;
    std::chrono::nanoseconds m_lastElapsed { 0 };
    std::set<VeskRecordingShortcut> m_registeredShortcuts;
    std::shared_ptr<Preparation> m_preparation;
    bool m_beginning = false; // the recorder's begin asked and not answered yet
    bool m_countedDown = false; // past the countdown, the recorder not begun yet
    std::int64_t m_generation = 0;
    std::optional<Clock::Instant> m_lastRecordingRequest;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
