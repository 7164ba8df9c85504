#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/EncoderPaceGovernor.h"
#include "KivoVesk/Recording/RecordingEncodeProfile.h"
#include "KivoVesk/Recording/RecordingAudioFIFO.h"
#include "KivoVesk/Recording/RecordingAudioMixer.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingTimeline.h"

#include <QtGui/QImage>

#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo {

class CameraFrameCompositor;
class RecordingEncoder;
struct RecordingVideoEncoderCandidate;
class SerialExecutor;

// Turns one recording's screen frames and mixed audio into its movie file. It
// runs on the recording's output queue (one thread at a time, no lock); the
// conversion, encoding and muxing run behind it on an encode queue of its own,
// so a slow encode never stalls capture. The pictures waiting for the encoder
// are bounded by memory and by time (Settings): a busy machine that stops the
// encoder for a moment (seconds at a small size) loses no picture, which
// waits and is encoded once the encoder runs again; only a frame that finds
// the queue full is dropped. Sound is never dropped: it waits as long as
// the encoder takes (up to Settings::soundBacklogSeconds). An encoder that stays behind is switched to a faster preset
// (EncoderPaceGovernor decides when; the log says so).
class RecordingWriter {
public:
    using Result = std::variant<std::filesystem::path, std::exception_ptr>;
    using Completion = std::function<void(Result)>;
    using CompositorFactory = std::function<std::unique_ptr<CameraFrameCompositor>(int width, int height)>;

    struct Settings {
        std::filesystem::path file;
        int width = 0;
        int height = 0;
        RecordingOptions options;
        bool microphone = false;
        std::optional<CameraOverlay> cameraOverlay;
        CompositorFactory makeCompositor; // none: the standard compositor
        // The pictures waiting for the encoder hold at most this many bytes
        // (64 MiB: 4 s at 320 x 240, 18 pictures at 720p, 8 at 1080p), but
        // never fewer than minimumEncodeBacklog pictures. More at a large size
        // costs more than it saves: each picture waiting past the capture's
        // own few is a fresh buffer whose page faults slow the capture itself
        // (at 1080p60 on two busy cores, 256 MiB dropped no frame but the
        // capture missed three times the slots)...
        std::size_t encodeBacklogBytes = std::size_t(64) << 20;
        // ...and at most this much movie time.
        double encodeBacklogSeconds = 4;
        // Sound waiting for the encoder: every sample is kept however long
        // it opens or catches up (the frames and sound taken while it opens
        // reach it all at once, seconds of sound among the frames), up to
        // this much (46 MB for two minutes). Past it, with an encoder stuck
        // longer, the oldest sound goes (its time kept as silence) rather
        // than the movie.
        double soundBacklogSeconds = 120;
        // Pictures that may wait, past that bound, for an encoder still
        // catching up with its start: the frames taken while it opened come
        // to it all at once, on top of the live ones, and a frame of the
        // first startSeconds that finds its queue full waits here (and a
        // later one until the encoder has caught up), in order and at its own slot, to be handed
        // over as the encoder takes pictures. None by default; the recorder
        // gives as many as the bound.
        int startHeldFrames = 0;
        // Runs on the encode queue before each picture is encoded: a test
        // holds the encoder there as a busy machine would.
        std::function<void()> beforeEncodingPicture;
        // How many of the cores the recording may run on other programs left
        // free just before it started (CoreLoadWindow); none: not measured.
        std::optional<double> freeCoresAtStart;
    };

    // Fewer pictures than this are never dropped for memory (a 4K frame is 33 MB).
    static constexpr int minimumEncodeBacklog = 8;
    // How many pictures of the movie's size may wait for the encoder.
    static int encodeBacklogFrames(const Settings& settings);
    // The movie's first seconds, whose frames may wait for the encoder in
    // startHeldFrames: its opening, and its catching up with what came meanwhile.
    static constexpr double startSeconds = 2;
    // The software encoder's preset when other programs leave too few cores
    // free at the start for the standard one. Not the preset a step goes to
    // (superfast, which keeps the stream's headers): chosen before the first
    // picture, the recording may take the fastest, about half the standard
    // preset's work (with busyStartX264Params, a movie twice as large rather
    // than three or four times). At 1080p60 on
    // two cores beside two busy programs superfast still fell behind all
    // through the recording; ultrafast dropped nothing.
    static constexpr const char* busyStartPreset = "ultrafast";
    // libx264's options over busyStartPreset: the coding tools ultrafast
    // leaves out that cost little time. CABAC halves a screen recording's
    // size; the 8 x 8 transform and the deblocking filter (the standard
    // preset's) keep edges clean at that size. At 1080p60 beside two busy
    // programs on two cores it still kept up, at about a tenth more of the
    // encoder's time, for a movie less than half as large.
    static constexpr const char* busyStartX264Params = "cabac=1:8x8dct=1:deblock=0,0";
    // Whether a recording of this size and rate starts on busyStartPreset
    // with this many cores free: the standard preset needs about one core
    // for 1920 x 1080 at 60 fps (and in proportion), and an encoder that
    // starts on it and then falls behind loses frames twice, once while it
    // starts and once while the faster one starts.
    static bool startsOnFasterPreset(int width, int height, int fps, double freeCores);

    // Creates the movie file. Throws RecordingError (codecUnsupported, invalidAudio, writerFailed).
    explicit RecordingWriter(Settings settings);
    ~RecordingWriter();

    RecordingTimeline& timeline() { return m_timeline; }
    RecordingAudioMixer& mixer() { return m_mixer; }
    bool isAccepting() const { return m_accepting; }
    bool hasAudioInput() const { return m_hasAudio; }
    const std::filesystem::path& file() const { return m_settings.file; }
    // The video encoder the movie is written with (a VA-API one or the software one).
    const RecordingVideoEncoderCandidate& videoEncoder() const;

    // A captured screen frame at its capture time. Throws RecordingError::writerFailed.
    void appendScreenFrame(const QImage& image, const MediaTime& captureTime);
    // Shows the last frame again at a capture time (the camera moves on a still screen).
    void repeatLastFrame(const MediaTime& captureTime);
    // Throws RecordingError::writerFailed when the encoder has failed.
    void checkStatus() const;
    // The mixer's output: queued for the encoder. Throws RecordingError
    // (writerFailed).
    void enqueueAudio(AudioSampleBuffer buffer);

    // Ends the movie at the stop time (the pause's start when paused). The
    // completion runs once, on the output queue or the encode queue. Finishing
    // never waits for an audio input: what the mixer holds up to the end is
    // queued behind the frames and the file is closed.
    void finish(const MediaTime& stopTime, Completion completion);
    // Stops everything and removes the movie file, also a finished one.
    void cancel();

    // Frames dropped because the encoder was behind, for the benchmark.
    long droppedFrames() const { return m_droppedFrames; }
    // The movie times of the first of them (two minutes' worth at 60 fps), to show when they were lost.
    const std::vector<double>& droppedFrameSeconds() const { return m_droppedSeconds; }
    static constexpr std::size_t keptDroppedFrameSeconds = 7200;
    long appendedFrames() const { return m_appendedFrames; }
    // Where the encoder's time went, once the movie is finished (before: empty).
    RecordingEncodeProfile encodeProfile() const;
    // The most pictures and bytes that waited for the encoder at once.
    int deepestEncodeBacklog() const { return m_deepestBacklog; }
    // The most pictures of the start that waited at once for room in the encoder's queue.
    int deepestStartHeld() const { return m_deepestStartHeld; }
    // The movie time at which the encoder was asked for a faster preset.
    std::optional<double> presetStepSeconds() const { return m_presetStepSeconds; }
    // The software encoder's preset at the start (empty for a hardware encoder).
    const std::string& startingPreset() const { return m_startingPreset; }
    std::optional<double> freeCoresAtStart() const { return m_settings.freeCoresAtStart; }
    // The pictures of its own the encoder warmed up with before the movie's first.
    int encoderWarmUpPictures() const { return m_warmUpPictures; }
    std::size_t largestEncodeBacklogBytes() const { return m_largestBacklogBytes; }

private:
    struct EncodeSide;

    std::int64_t frameIndex(const MediaTime& movieTime) const;
    void appendVideo(const QImage& image, std::int64_t index, bool remember, bool force = false);
    // What a picture holds while it waits for the encoder.
    std::size_t waitingBytes(const QImage& image) const;
    bool encoderHasRoomFor(std::size_t bytes) const;
    void handToEncoder(const QImage& image, std::int64_t index, std::size_t bytes);
    // The start's held pictures the encoder has room for now; all of them when finishing.
    void feedStartHeld(bool all);
    QImage composited(const QImage& image);
    void appendAudio(bool force);
    void stepDownEncoder();

    Settings m_settings;
    bool m_hasAudio = false;
    RecordingTimeline m_timeline;
    RecordingAudioMixer m_mixer;
    RecordingAudioFIFO m_pendingAudio;
    std::shared_ptr<EncodeSide> m_encode;
    std::unique_ptr<SerialExecutor> m_encodeQueue;
    std::unique_ptr<CameraFrameCompositor> m_compositor;
    bool m_compositorFailed = false;
    int m_backlogFrames = minimumEncodeBacklog;
    // Only libx264 has faster presets that keep the stream as it is.
    bool m_paced = false;
    EncoderPaceGovernor m_pace;
    QImage m_lastPixel;
    std::optional<std::int64_t> m_lastPixelIndex;
    std::optional<std::int64_t> m_lastVideoIndex;
    bool m_accepting = true;
    bool m_finishStarted = false;
    // Cancelled once: the file is removed once only, and a later recording
    // that was given the name meanwhile keeps its own.
    bool m_cancelled = false;
    Completion m_pendingCompletion;
    long m_droppedFrames = 0;
    std::vector<double> m_droppedSeconds;
    long m_appendedFrames = 0;
    int m_deepestBacklog = 0;
    struct HeldPicture {
        QImage image;
        std::int64_t index;
    };
    std::deque<HeldPicture> m_startHeld;
    // From the first picture held at the start until one finds room and none waiting.
    bool m_catchingUpWithStart = false;
    int m_deepestStartHeld = 0;
    std::optional<double> m_presetStepSeconds;
    std::string m_startingPreset;
    int m_warmUpPictures = 0;
    std::size_t m_largestBacklogBytes = 0;
};

}
