#pragma once

#include "KivoVesk/VideoEdit/ReviewPlayer.h"

#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/MadeOnce.h"
#include "testsupport/PeerRequirement.h"

#include <QtGui/QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace kivo::test {

// A test movie made by ffmpeg: testsrc2 with its frame number drawn over the
// top half as eight black or white blocks 40 pixels wide (bit 0 leftmost),
// 320 x 240 at `fps`, a key frame every `keyInterval` frames; its sound a
// 1 kHz tone from `toneFrom` seconds (silence before) lasting to `soundSeconds`
// (none: no sound), or with `beepSeconds` only that long at the start of every
// second from there on. Answers the file, or an empty path with ffmpeg's words in `error`.
// Made once per test binary for the same recipe (kept in the build folder); every call gets a copy of its own.
struct ReviewMovieRecipe {
    int fps = 30;
    double pictureSeconds = 4;
    double soundSeconds = 4;
    double toneFrom = 0;
    double beepSeconds = 0;
    int keyInterval = 30;
    std::string name = "movie.mp4";
    // Frames left out, their times left empty (a gap in the pictures): an
    // ffmpeg `select` expression of the frame number `n`; none when empty.
    std::string leftOut;
    // libx264's own settings (a fixed pattern of B-frames); its defaults when empty.
    std::string x264Params;
};

inline std::filesystem::path makeReviewMovie(const std::filesystem::path& folder, const ReviewMovieRecipe& recipe, std::string* error = nullptr)
{
    const auto file = folder / recipe.name;
    const QString picture = QString("testsrc2=size=320x240:rate=%1:duration=%2,format=yuv420p,"
                                    "geq=lum='if(lt(Y,120),16+219*mod(floor(N/pow(2,floor(X/40))),2),lum(X,Y))'"
                                    ":cb='if(lt(Y,120),128,cb(X,Y))':cr='if(lt(Y,120),128,cr(X,Y))'")
                                .arg(recipe.fps)
                                .arg(recipe.pictureSeconds);
    const QString leftOut = recipe.leftOut.empty() ? QString() : QString(",select='not(%1)'").arg(QString::fromStdString(recipe.leftOut));
    QStringList arguments { "-v", "error", "-y", "-f", "lavfi", "-i", picture + leftOut };
    if (recipe.soundSeconds > 0) {
        const QString beeping = recipe.beepSeconds > 0 ? QString("*lt(mod(t,1),%1)").arg(recipe.beepSeconds) : QString();
        arguments << "-f" << "lavfi" << "-i"
                  << QString("aevalsrc=exprs='if(gte(t,%1)%2,0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=%3")
                         .arg(recipe.toneFrom)
                         .arg(beeping)
                         .arg(recipe.soundSeconds);
    }
    arguments << "-c:v" << "libx264" << "-preset" << "veryfast" << "-g" << QString::number(recipe.keyInterval) << "-pix_fmt" << "yuv420p";
    if (!recipe.leftOut.empty())
        arguments << "-fps_mode" << "passthrough"; // the gap stays a gap
    if (!recipe.x264Params.empty())
        arguments << "-x264-params" << QString::fromStdString(recipe.x264Params);
    if (recipe.soundSeconds > 0)
        arguments << "-c:a" << "aac";
    std::string failure = "the made movie could not be copied to " + file.string();
    const bool made = copyMadeOnce(arguments.join(' ').toStdString(), file, [&](const std::filesystem::path& stored) {
        const HelperRun run = runHelperProcess("ffmpeg", arguments + QStringList { QString::fromStdString(stored.string()) });
        if (!run.succeeded)
            failure = run.error;
        return run.succeeded;
    });
    if (!made) {
        if (error)
            *error = failure;
        return {};
    }
    return file;
}

inline bool reviewMovieToolsAvailable()
{
    return programIsAvailable("ffmpeg");
}

// Seeks the player and waits for the answer; true when the seek finished.
inline bool seekReviewPlayer(ReviewPlayer& player, const MediaTime& time)
{
    std::optional<bool> finished;
    player.seek(time, [&](bool done) { finished = done; });
    return waitWithEvents([&] { return finished.has_value(); }) && *finished;
}

// The frame number drawn in a picture whose video lies in `rect` of it (the
// whole image when empty); -1 when a block is neither black nor white.
inline int reviewFrameCounter(const QImage& image, QRectF rect = {})
{
    if (rect.isEmpty())
        rect = QRectF(image.rect());
    int counter = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const QPoint at(static_cast<int>(rect.x() + (40 * bit + 20) / 320.0 * rect.width()),
            static_cast<int>(rect.y() + 30 / 240.0 * rect.height()));
        const int grey = qGray(image.pixel(at));
        if (grey > 60 && grey < 190)
            return -1;
        if (grey >= 190)
            counter |= 1 << bit;
    }
    return counter;
}

}
