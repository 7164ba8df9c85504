#pragma once

// The long 1080p60 movies the review benchmarks open, seek and scrub: a clip
// encoded by ffmpeg with our recorder's libx264 settings, looped by stream copy
// into a 10-minute movie (the same key frames and index a recording of that
// length has). Kept in a folder and made again only when missing.

#include "RecordingBenchSupport.h"

#include "KivoVesk/Recording/RecordingEncoder.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>

namespace kivo::reviewbench {

constexpr int fixtureFps = 60;
constexpr int fixtureClipSeconds = 20;
constexpr int fixtureMovieMinutes = 10;

struct FixtureContent {
    const char* name;
    const char* file; // the movies' file names start with it
    QStringList inputs; // ffmpeg input arguments
    QString graph; // a filter graph from its one picture input [0:v] to one [src] output
};

// ffmpeg's moving test picture: everything changes every frame.
inline FixtureContent fixturePattern()
{
    return { "pattern", "pattern",
        { "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=%1:duration=%2").arg(fixtureFps).arg(fixtureClipSeconds) },
        QStringLiteral("[0:v]format=yuv420p[src]") };
}

// Three of our own windows stacked into a tall page (made once, as a PNG in
// `folder`) that scrolls 240 px/s for two seconds in every four, as a
// recording of someone reading does. Empty inputs when ffmpeg failed.
inline FixtureContent fixtureScreen(const std::filesystem::path& folder)
{
    const auto page = folder / "screen-page.png";
    if (!std::filesystem::exists(page)) {
        std::filesystem::create_directories(folder);
        QStringList arguments { "-v", "error", "-y" };
        for (const char* shot : { "settings-capture-light.png", "canvas-annotations.png", "review-window-crop-light.png" })
            arguments << "-i" << QStringLiteral(KIVO_SOURCE_DIR "/docs/images/") + shot;
        arguments << "-filter_complex" << "[0:v]scale=1920:-2[a];[1:v]scale=1920:-2[b];[2:v]scale=1920:-2[c];[a][b][c]vstack=inputs=3"
                  << "-frames:v" << "1" << recordingbench::pathArgument(page);
        if (!recordingbench::runTool("ffmpeg", arguments, 120000))
            return { "screen", "screen-60fps", {}, {} };
    }
    // The one picture repeated in memory, each frame cropped from it.
    // At the movie's rate: a still's input is otherwise read at 25 frames a second.
    // (Named anew: the movies made at 25 before are not taken for these.)
    return { "screen", "screen-60fps", { "-framerate", QString::number(fixtureFps), "-i", recordingbench::pathArgument(page) },
        QStringLiteral("[0:v]loop=loop=%1:size=1:start=0,setpts=N/%2/TB,"
                       "crop=1920:1080:0:'mod(240*(2*floor(t/4)+min(mod(t\\,4)\\,2))\\,ih-1080)',format=yuv420p[src]")
            .arg(fixtureFps * fixtureClipSeconds - 1)
            .arg(fixtureFps) };
}

// Our recorder's libx264 settings (RecordingEncoder): `veryfast`, `zerolatency`,
// no B-frames, its bit rate for 1080p60; `gop` pictures between key frames.
inline QStringList fixtureOurEncoder(int gop)
{
    const auto rate = RecordingEncoder::bitRate(RecordingCodec::h264, 1920, 1080, fixtureFps);
    return { "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-bf", "0", "-g", QString::number(gop), "-b:v",
        QString::number(rate), "-pix_fmt", "yuv420p" };
}

// A file with B-frames, as cameras and editors write them (not ours).
inline QStringList fixtureBFrameEncoder()
{
    return { "-c:v", "libx264", "-preset", "veryfast", "-g", QString::number(2 * fixtureFps), "-pix_fmt", "yuv420p" };
}

// The clip of `content` with `encoder` and a 440 Hz tone (AAC, 192 kbit/s, as ours).
inline bool fixtureMakeClip(const std::filesystem::path& clip, const FixtureContent& content, const QStringList& encoder)
{
    if (std::filesystem::exists(clip))
        return true;
    const auto staging = clip.parent_path() / ("staging-" + clip.filename().string());
    QStringList arguments { "-v", "error", "-y" };
    arguments << content.inputs << "-f" << "lavfi" << "-i"
              << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(fixtureClipSeconds) << "-filter_complex" << content.graph
              << "-map" << "[src]" << "-map" << QStringLiteral("%1:a").arg(content.inputs.count("-i")) << encoder << "-c:a" << "aac" << "-b:a"
              << "192k" << "-movflags" << "+faststart" << recordingbench::pathArgument(staging);
    if (!recordingbench::runTool("ffmpeg", arguments, 1800000))
        return false;
    std::filesystem::rename(staging, clip);
    return true;
}

// The clip repeated to the movie's length, by stream copy, its index at the front.
inline bool fixtureLoop(const std::filesystem::path& clip, const std::filesystem::path& movie)
{
    if (std::filesystem::exists(movie))
        return true;
    const auto staging = movie.parent_path() / ("staging-" + movie.filename().string());
    const int loops = fixtureMovieMinutes * 60 / fixtureClipSeconds - 1;
    if (!recordingbench::runTool("ffmpeg",
            { "-v", "error", "-y", "-stream_loop", QString::number(loops), "-i", recordingbench::pathArgument(clip), "-c", "copy", "-movflags",
                "+faststart", recordingbench::pathArgument(staging) },
            1800000))
        return false;
    std::filesystem::rename(staging, movie);
    return true;
}

// The clip as our recorder writes it, with a key frame every `gop` pictures.
inline std::filesystem::path fixtureClip(const std::filesystem::path& folder, const FixtureContent& content, int gop)
{
    return folder / (std::string(content.file) + "-gop" + std::to_string(gop) + ".mp4");
}

// The 10-minute movie as our recorder writes it, with a key frame every `gop`
// pictures (by default 120: every 2 s, as recordings had them until the
// interval became 1 s; the open benchmark keeps it so that its figures compare);
// none when ffmpeg failed.
inline std::filesystem::path fixtureRecording(const std::filesystem::path& folder, const FixtureContent& content, int gop = 2 * fixtureFps)
{
    std::filesystem::create_directories(folder);
    const auto clip = fixtureClip(folder, content, gop);
    auto movie = clip;
    movie.replace_extension().concat("-10min.mp4");
    if (!fixtureMakeClip(clip, content, fixtureOurEncoder(gop)) || !fixtureLoop(clip, movie))
        return {};
    return movie;
}

}
