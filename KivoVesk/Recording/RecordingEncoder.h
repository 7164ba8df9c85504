#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"
#include "KivoVesk/Recording/MediaTime.h"
#include "KivoVesk/Recording/RecordingEncodeProfile.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingVideoEncoderSelection.h"
#include "KivoVesk/Recording/VideoPicturePlanes.h"

#include <QtGui/QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

// The movie file of one recording, on FFmpeg: H.264 or HEVC video (a VA-API
// encoder where the machine has one that opens, else libx264 or libx265) at a constant frame rate and AAC audio, muxed as a fragmented MP4 that
// stays playable however the process ends. finish() closes it and rewrites it as
// a regular MP4 with its index at the front. Not thread-safe: one thread at a time.
class RecordingEncoder {
public:
    struct Settings {
        std::filesystem::path file;
        int width = 0;
        int height = 0;
        RecordingOptions options;
        bool hasAudio = false;
        // One frame slot; when not numeric, 1/fps of the options.
        MediaTime frameDuration;
        // Fragmented while writing (a killed recording stays playable); an export
        // writes a staging file and needs none.
        bool fragmented = true;
        // What the machine offers; none: its render nodes and FFmpeg's encoders.
        RecordingEncoderProbe probe;
        // The software encoders' speed preset.
        std::string preset = "veryfast";
        // libx264's own options over the preset ("key=value:key=value"); empty: the preset's.
        std::string x264Params;
        // The software encoders' threads; none: the encoder's own choice
        // (about one and a half per core, for an export's throughput).
        std::optional<int> threads;
        // What the movie says of its colours. Pictures handed over as images
        // are converted by the matrix named here; planes drawn by
        // encodeVideoPlanes are taken as they are, in the colours named here.
        VideoColourTags colour;
        // Pictures libx264 encodes as it opens, ahead of the movie and not
        // written to it: the memory a new encoder touches in its first
        // pictures (tens of MB at 1080p, its frames allocated as they are
        // first needed) is then faulted in before the recording's first
        // picture instead of while the screen's pictures wait behind it. The
        // movie's first picture is a key frame all the same.
        int warmUpPictures = 0;
    };

    // Throws RecordingError (codecUnsupported, invalidAudio, writerFailed).
    explicit RecordingEncoder(const Settings& settings);
    ~RecordingEncoder();
    RecordingEncoder(const RecordingEncoder&) = delete;
    RecordingEncoder& operator=(const RecordingEncoder&) = delete;

    // The average bit rate for a size and rate, 0.16 bits a pixel for H.264 and
    // 0.10 for HEVC, clamped to 0.5..100 Mbit/s.
    static std::int64_t bitRate(RecordingCodec codec, int width, int height, int fps);
    // The encoder a recording in this codec gets on this machine: a VA-API
    // encoder is opened once at 1280 x 720 to see that it works. Empty: none.
    static std::string usableVideoEncoder(RecordingCodec codec);

    // The threads a recording's software encoder gets for pictures of this
    // size and rate: one where a single thread encodes them in a small part
    // of a core, the encoder's own choice (none) above. The encoder's helper
    // threads hand each picture between them, and on a busy machine every
    // hand-over waits for a core: at 320 x 240 on two cores beside ten busy
    // programs a picture took 2.5 ms with two helper threads and 1.4 ms
    // alone, for 0.2 ms of work.
    // On `cores` that other programs kept busy as the recording started
    // (`busyCores`), a large recording's encoder gets at least
    // busyStartEncoderThreads: each of its threads has an equal share of a
    // core with each busy program, so a thread per core leaves it a third of
    // two cores beside two busy programs each, less than a 1080p60 recording
    // encodes in; two threads a core, half.
    static std::optional<int> liveEncoderThreads(int width, int height, int fps, int cores = 1, bool busyCores = false);
    static constexpr int busyStartEncoderThreads = 4;

    // The samples of priming the sound's encoder puts before the sound, which
    // a movie's fragments keep as sound (see moveMovieIndexToFront). Throws
    // RecordingError::invalidAudio when there is no sound encoder.
    static int audioPrimingSamples();

    // The video encoder that opened.
    const RecordingVideoEncoderCandidate& videoEncoder() const;
    // Where the encoder's time went so far.
    const RecordingEncodeProfile& profile() const;

    // Switches the software H.264 encoder to the next faster preset that
    // keeps the movie one stream (the same stream headers), for a machine on
    // which the encoder falls behind. The preset now in use; none when no
    // faster one fits (or the encoder is not libx264). Throws
    // RecordingError::writerFailed when the old encoder's last pictures fail.
    std::optional<std::string> stepDownPreset();
    // The software encoders' speed preset in use.
    const std::string& preset() const;

    // Encodes one picture shown from frame slot `frameIndex` (one frame duration each). Throws RecordingError::writerFailed.
    void encodeVideo(const QImage& image, std::int64_t frameIndex);
    // Encodes one picture drawn straight into the encoder's own planes (of the
    // movie's size, in the colours the settings name) by `draw`, which must
    // set every value. Throws RecordingError::writerFailed.
    void encodeVideoPlanes(const std::function<void(const VideoPicturePlanes&)>& draw, std::int64_t frameIndex);
    // Mixed 48 kHz stereo audio at its presentation time (movie time); the
    // sound track begins at the first buffer's time (a fragmented movie's at
    // the movie's start, silent up to there), a gap before a later buffer is
    // silence and a part that overlaps sound already written (or lies before
    // the start) is cut. A buffer without a time follows the previous one.
    void encodeAudio(const AudioSampleBuffer& buffer);
    // Carries the sound track on to frame slot endIndex, silent past the last
    // sound written: a movie with sound has its track from its start to its
    // end whatever reached the encoder (a track given no sound at all was
    // left out of the movie, as in a short recording whose first sound came
    // after the stop).
    void extendAudioTo(std::int64_t endIndex);
    // Ends the movie at frame slot endIndex (the last picture lasts until then),
    // writes the trailer and moves the index to the front. When the trailer or
    // the move fails (a full disk), a fragmented movie that plays is kept as it
    // stands and the failure is logged. Throws RecordingError::writerFailed
    // when nothing playable is left.
    void finish(std::int64_t endIndex);
    // Stops writing; the file is left as it stands.
    void abandon();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Rewrites a movie with stream copy into a regular MP4 with its index at the
// front, through a staging file in the same folder renamed over the original.
// audioPrimingSamples: the audio encoder's priming at the start of each sound
// track, which the fragments kept as sound; the index marks it to be skipped.
// keptBytes: only pictures and sound that lie whole in the file's first
// keptBytes are kept (a fragment a killed writer left half written is not).
// Throws MediaFileError; the original is untouched then.
void moveMovieIndexToFront(const std::filesystem::path& file, int audioPrimingSamples = 0,
    std::optional<std::uint64_t> keptBytes = std::nullopt);

// Whether a movie file opens and yields at least one picture packet.
bool movieHasPlayableVideo(const std::filesystem::path& file);

}
