#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "KivoVesk/Recording/EncoderPaceGovernor.h"
#include "KivoVesk/Recording/RecordingAudioFIFO.h"
#include "KivoVesk/Recording/RecordingAudioMixer.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingTimeline.h"

#include <QtGui/QImage>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kivo {

class CameraFrameCompositor;
class RecordingEncoder;
struct RecordingVideoEncoderCandidate;
class SerialExecutor;

// Turns one recording's screen frames and mixed audio into its movie file. It
// runs on the recording's output queue (one thread at a time, no lock); the
// conversion, encoding and muxing run behind it on an encode queue of its own,
// so a slow encode never stalls capture: a frame that finds the encoder more
// than a few frames behind is dropped, and audio waits in a bounded queue.
// Before it comes to that, an encoder that stays behind is switched to a
// faster preset (EncoderPaceGovernor decides when; the log says so).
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
        int encodeBacklogLimit = 8;
    };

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
    // The mixer's output: queued for the encoder.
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
    long appendedFrames() const { return m_appendedFrames; }

private:
    struct EncodeSide;

    std::int64_t frameIndex(const MediaTime& movieTime) const;
    void appendVideo(const QImage& image, std::int64_t index, bool remember, bool force = false);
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
    // Only libx264 has faster presets that keep the stream as it is.
    bool m_paced = false;
    EncoderPaceGovernor m_pace;
    QImage m_lastPixel;
    std::optional<std::int64_t> m_lastPixelIndex;
    std::optional<std::int64_t> m_lastVideoIndex;
    bool m_accepting = true;
    bool m_finishStarted = false;
    Completion m_pendingCompletion;
    long m_droppedFrames = 0;
    long m_appendedFrames = 0;
};

}
