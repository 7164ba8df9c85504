#pragma once

#include "KivoEngines/Media/MediaProbe.h"

#include <QtCore/QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One media file written from one or more sources placed end to end: the
// first picture stream of each source on one video track, the sound streams
// at position j of each source on audio track j. Streams are copied
// unchanged or re-encoded as the plan says; nothing is decided here.
struct MediaTranscodePlan {
    enum class Streams { drop, copy, encode };

    std::vector<std::filesystem::path> sources;
    std::filesystem::path output;
    std::string muxer; // "mp4", "mov", "ipod" (M4A), "wav", "aiff", "flac"

    Streams video = Streams::copy;
    std::string videoEncoder = "libx264"; // or "libx265"
    int videoQuality = 18;                // the encoder's constant rate factor
    QSize renderSize;                     // re-encoded pictures: each source turned upright, fitted and centred
    double frameRate = 30;                // re-encoded pictures per second
    // Copied pictures keep the first source's turn.
    // Copied pictures that end before this time (seconds from the output's
    // start) keep their last picture on screen until it, so that the output
    // lasts as long as a sound that was dropped; 0 lets them end where they end.
    double copiedPicturesLastUntil = 0;

    Streams audio = Streams::copy;
    std::string audioEncoder = "aac"; // "aac", "pcm_s16le", "pcm_s16be", "flac"
    std::int64_t audioBitRate = 0;    // bits per second; 0 leaves the encoder's choice
    std::size_t audioTrackLimit = 64; // the most sound tracks written (one for a sound file)

    // Subtitle, text and other streams of a single source are copied when the
    // container takes them, else left out (the caller checks what it needs).
    bool keepOtherStreams = false;
    bool optimizeForNetwork = false; // the index at the front
};

// What was written.
struct MediaTranscodeResult {
    std::int64_t audioFramesWritten = 0;
    std::int64_t videoFramesWritten = 0;
};

// Writes the plan's output. Reports progress from 0 to 1 through the sources'
// duration, checks the current task's cancellation between packets (throws
// CancelledError), and throws MediaTranscodeError when a source cannot be read,
// MediaWriteError when the output cannot be written. A partial output is left
// to the caller, which writes into a place of its own.
MediaTranscodeResult transcodeMedia(const MediaTranscodePlan& plan, const std::function<void(double)>& progress);

}
