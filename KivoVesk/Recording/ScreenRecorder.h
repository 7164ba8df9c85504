#pragma once

#include "KivoVesk/Recording/AudioCaptureSource.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingEncodeProfile.h"
#include "KivoVesk/Recording/ScreenFramePacer.h"
#include "KivoVesk/Recording/ScreenRecording.h"
#include "Platform/Clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class PointerSource;
class SerialExecutor;

class CaptureService;

// The recorder of the X11 session: frames from the capture service paced on a
// thread of their own, audio from the sound server, the writer on a serial
// output queue per recording. Everything here runs on the main thread; the
// queue's work is reached by short blocking calls (pause, resume, elapsed,
// cancel) or by the finish, whose end comes back through the main thread.
// prepare returns at once: the recording opens on a start worker, the capture
// first (the desktop's share), then the encoder, the movie file and the sound;
// its completion runs on the main thread once the capture is open or the
// attempt failed (a refused prepare, while another one opens or runs, is
// answered at once). begin starts the frame pacer, whose first slot is that
// moment, also while the encoder still opens: the frames wait for the writer
// on the output queue (RecordingOutputGate), and begin answers once it is
// open; a stop meanwhile ends the capture at once and finishes the movie
// once the writer is open. Where the capture takes in the app's own windows (a screen shared on
// Wayland), the first slot is instead the moment the rest has opened and the
// desktop's pictures after that have settled (at most a second later), and
// begin answers then.
// Overlapping operations are told apart by a generation number.
class ScreenRecorder final : public ScreenRecording {
public:
    struct Environment {
        std::shared_ptr<CaptureService> service;
        std::function<bool()> permission; // main thread
        AudioSourceFactory audio; // none: the sound server's inputs
        std::int32_t ownProcessID = 0; // 0: this process
        Clock* clock = nullptr; // none: the system clock
        // The pointer drawn into the frames when the options ask; none: the X11 display's.
        std::function<std::shared_ptr<PointerSource>()> pointer;
        // What the machine can record; none: RecordingCapabilities::current. Asked on the start worker.
        std::function<RecordingCapabilities()> capabilities;
        // For tests: runs on the output queue as the writer begins to open, and may hold its opening back.
        std::function<void()> writerOpening;
    };

    explicit ScreenRecorder(Environment environment);
    ~ScreenRecorder() override;

    const RecordingState& state() const override { return m_state; }
    void prepare(const RecordingTarget& target, const RecordingOptions& options, const std::string& excludedBundleID,
        const std::filesystem::path& outputDirectory, std::optional<CameraOverlay> camera, PrepareCompletion completion) override;
    // Rehearses the encoder (RecordingEncoderRehearsal) on the start worker at
    // the largest screen's size, once in the recorder's life, and has the
    // capture service make that screen's frame memory ready, each time
    // (held until a recording opens, recordingNotExpected, or
    // expectedRegionLife has passed).
    void expectRecording(const RecordingOptions& options) override;
    void recordingNotExpected() override;
    static constexpr std::chrono::seconds expectedRegionLife { 60 };
    void begin(StartCompletion completion) override;
    void pause() override;
    void resume() override;
    void stop(StopCompletion completion) override;
    void cancel() override;
    std::vector<RecordingSoundGap> soundGaps() const override { return m_soundGaps; }

    // For benchmarks: frames the pacer captured, slots it skipped, frames the writer dropped.
    struct Counters {
        long captured = 0;
        long skippedSlots = 0;
        long droppedByWriter = 0;
        long droppedWhileOpening = 0; // frames past the bound that may wait for the writer's opening
        int deepestWhileOpening = 0; // the most frames that waited for it at once
        long appended = 0;
        int deepestEncodeBacklog = 0; // pictures waiting for the encoder at once, at most
        int deepestStartHeld = 0; // the start's pictures waiting for room in its queue at once, at most
        double largestEncodeBacklogMegabytes = 0;
        double captureMilliseconds = 0; // the capture thread's time per captured frame
        long lateCaptures = 0; // begun over half a frame after their slot
        long capturePhaseMoves = 0; // moves of the captures within their slots, away from the screen's changes
        double longestCaptureLateMilliseconds = 0;
        std::optional<double> presetStepSeconds; // movie time of the step to a faster preset
        std::vector<double> droppedSeconds; // movie times of the first frames dropped behind the encoder
        std::optional<long> frameBuffersMade; // by the region capture, for all its frames
        std::string videoEncoder;
        std::string startingPreset; // the software encoder's preset at the start
        std::optional<double> freeCoresAtStart; // of the cores the recording may run on, as it started
        int encoderWarmUpPictures = 0; // the encoder's own pictures before the movie's first
        double recordedSeconds = 0; // the recording's length at the stop, pauses left out
        RecordingEncodeProfile encodeProfile; // of a finished movie
        std::vector<ScreenFramePacer::CaptureStamp> captureStamps; // the first captures' due, begin and end
    };
    Counters lastCounters() const { return m_counters; }

private:
    struct Session;
    struct StartRequest;
    struct Opening;
    struct Abandonment;

    // Opens the recording on the start worker, its frames not yet taken;
    // captureOpen runs there once the desktop has shared the target, with the
    // session whose frames begin may take from then on (the writer opens
    // behind them). Throws what the set-up throws, with what it opened
    // already stopped and the movie file removed.
    static std::shared_ptr<Session> openSession(
        const StartRequest& request, const std::function<void(const std::shared_ptr<Session>&)>& captureOpen);
    void captureOpened(std::uint64_t generation, std::shared_ptr<Session> capturing, PrepareCompletion completion);
    // The worker's end: prepared is the prepare's completion when the
    // capture never opened (its error goes there), none when it was answered.
    void opened(std::uint64_t generation, std::shared_ptr<Session> session, std::exception_ptr error, PrepareCompletion prepared);
    // settled: the shared screen's pictures have settled since the app hid
    // its marks (awaitSettledScreen), or the capture leaves its windows out.
    void startDone(std::uint64_t generation, std::shared_ptr<Session> session, std::exception_ptr error, StartCompletion completion,
        bool settled = false);
    void awaitSettledScreen(std::uint64_t generation, std::shared_ptr<Session> session, StartCompletion completion);

    void setState(RecordingState state);
    void startTicker();
    void tick();
    void switchPause(bool pausing);
    // At `stopTime`; none: now.
    void finish(std::optional<MediaTime> stopTime = std::nullopt);
    void finishDone(std::uint64_t generation, const std::variant<std::filesystem::path, std::exception_ptr>& result);
    void handleFailure(std::uint64_t generation, std::exception_ptr error);
    void answerStopWaiters(std::exception_ptr error);
    void stopInputs(Session& session);
    // An input of the running recording was lost or came back (main thread).
    void soundInputChanged(std::uint64_t generation, AudioInputKind input, const AudioInputChange& change);
    void keepCounters(Session& session);

    Environment m_env;
    RecordingState m_state;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<Opening> m_opening; // from prepare to begin
    std::uint64_t m_generation = 0;
    bool m_finishing = false;
    // The finish under way is the capture's own end (the desktop's share
    // ended), not a stop asked of the recorder.
    bool m_captureEnded = false;
    std::vector<StopCompletion> m_stopWaiters;
    // A stop that came while begin waited for the writer's opening, carried
    // out once it has opened: at the moment it came, or (none) as it is
    // carried out where the capture had not begun then.
    struct PendingStop {
        std::optional<MediaTime> at;
    };
    std::optional<PendingStop> m_stopOnceOpen;
    TimerHandle m_ticker;
    std::shared_ptr<ScreenRecorder*> m_self;
    std::exception_ptr m_failureWhileStarting;
    bool m_encoderRehearsed = false;
    TimerHandle m_expectedRegionRelease;
    Counters m_counters;
    std::vector<RecordingSoundGap> m_soundGaps;
    // Opens recordings off the main thread, one at a time; last, so that it
    // finishes its work before the rest of the recorder goes.
    std::unique_ptr<SerialExecutor> m_startWorker;
};

// The message a failed recording shows for an error.
std::string recordingFailureMessage(std::exception_ptr error);

}
