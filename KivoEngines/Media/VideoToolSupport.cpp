/*
 * Carries the steps the video tools share: probing a source, running a transcode plan into a
 * staged file, checking the outcome and placing it, plus the arithmetic for picture sizes. A tool
 * loads its source first, builds a plan from it and hands that to exportToolVideo, or to
 * writeToolVideo when it wants to judge the file before placing it. Transcoder errors are turned
 * into ones that name the user's file, after a cancellation check so that a cancelled task is not
 * reported as a failure.
 */
#include "KivoEngines/Media/VideoToolSupport.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Media/VideoFormat.h"
#include "KivoEngines/Media/VideoToolError.h"
#include "KivoCore/Jobs/FileWriteError.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo {

namespace {

std::filesystem::path videoToolLocalPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

std::string videoToolFileName(const QUrl& url)
{
    return lastPathComponent(url).toStdString();
}

}

ToolVideoSource loadToolVideoSource(const QUrl& source)
{
    CurrentTask::checkCancellation();
    const std::string name = videoToolFileName(source);
    ToolVideoSource loaded;
    loaded.file = videoToolLocalPath(source);
    try {
        loaded.info = probeMedia(loaded.file);
    } catch (const MediaTranscodeError&) {
        // If the task was cancelled while probing, this throws first and the file is not called
        // unreadable.
        CurrentTask::checkCancellation();
        throw VideoToolError::unreadable(name);
    }
    const MediaStreamInfo* video = loaded.info.firstOf(MediaStreamType::video);
    // Written as a negated comparison so that a duration that is not a number is refused along
    // with zero and negative ones.
    if (!video || !(loaded.info.durationSeconds > 0)) {
        CurrentTask::checkCancellation();
        throw VideoToolError::unreadable(name);
    }
    // firstOf points into loaded.info, so the track is copied out to stay valid when the result is
    // returned and moved.
    loaded.videoTrack = *video;
    loaded.duration = loaded.info.durationSeconds;
    return loaded;
}

bool videoToolAccepts(const FileItem& item)
{
    return !item.isKnownEmpty() && item.kind == FileKind::video && videoFormatFromRawValue(item.fileExtension()).has_value();
}

void writeToolVideo(MediaTranscodePlan plan, const QUrl& source, const EngineStagedOutput& staged,
    const std::map<MediaStreamType, int>& requiredTrackCounts, const ProgressFunction& progress)
{
    const std::string name = videoToolFileName(source);
    // libavformat returns null for a muxer it does not have, which is caught here before any
    // transcoding starts.
    if (!av_guess_format(plan.muxer.c_str(), nullptr, nullptr))
        throw VideoToolError::exportFailed(name, engineString(VideoToolError::formatNotSupported));
    plan.output = staged.path();
    plan.optimizeForNetwork = true;

    CurrentTask::checkCancellation();
    double last = 0;
    const auto report = [&](double fraction) {
        // Progress is capped at 1 and cannot go back: reports of 0.4, 0.3 and 1.2 reach the caller
        // as 0.4, 0.4 and 1.
        last = std::max(last, std::min(1.0, fraction));
        if (progress)
            progress(last);
    };
    report(0);
    try {
        transcodeMedia(plan, report);
    } catch (const MediaWriteError& error) {
        CurrentTask::checkCancellation();
        // An error that carries a system code is reported against the final target instead of the
        // staging path; other write errors become export failures.
        if (error.systemError())
            throw FileWriteError(staged.target(), error.systemError());
        throw VideoToolError::exportFailed(name, error.message());
    } catch (const MediaTranscodeError& error) {
        CurrentTask::checkCancellation();
        throw VideoToolError::exportFailed(name, error.message());
    }
    CurrentTask::checkCancellation();

    if (!requiredTrackCounts.empty()) {
        MediaFileInfo written;
        try {
            written = probeMedia(plan.output);
        } catch (const MediaTranscodeError& error) {
            throw VideoToolError::exportFailed(name, error.message());
        }
        // Counts must match exactly, so two subtitle streams required and one written is a
        // failure. Types absent from the map are ignored, and an empty map avoids the second probe
        // altogether.
        for (const auto& [type, count] : requiredTrackCounts)
            if (static_cast<int>(written.streamsOf(type).size()) != count)
                throw VideoToolError::exportFailed(name, engineString(VideoToolError::tracksNotRetained));
    }
}

QUrl exportToolVideo(MediaTranscodePlan plan, const QUrl& source, const std::string& fileExtension, const std::optional<std::string>& tag,
    const std::optional<QUrl>& outputDirectory, const std::map<MediaStreamType, int>& requiredTrackCounts, const ProgressFunction& progress)
{
    const EngineStagedOutput staged(source, { fileExtension, tag, outputDirectory });
    writeToolVideo(std::move(plan), source, staged, requiredTrackCounts, progress);
    // Reached only when writing and checking have succeeded, since failures and cancellation leave
    // writeToolVideo by exception.
    const QUrl placed = staged.place();
    if (progress)
        progress(1);
    return placed;
}

QSizeF toolVideoRenderSize(QSizeF naturalSize, std::optional<QSizeF> bounds)
{
    double scale = 1;
    if (bounds && naturalSize.width() > 0 && naturalSize.height() > 0) {
        // The smaller ratio makes both sides fit, and it is used only when it shrinks: 640x360 in
        // a 1280x720 box gives 2 and stays as it is.
        const double fit = std::min(bounds->width() / naturalSize.width(), bounds->height() / naturalSize.height());
        if (fit < 1)
            scale = fit;
    }
    // Video with halved colour resolution needs even sides, so 405 becomes 404; the floor of 2
    // keeps a tiny side from reaching 0.
    const auto even = [](double side) { return std::max(2.0, std::floor(side / 2) * 2); };
    return { even(naturalSize.width() * scale), even(naturalSize.height() * scale) };
}

// Maps the whole rectangle and keeps only its size, because a turn can move it off the origin: a
// quarter turn may place 1920x1080 at x from -1080 to 0, which still measures 1080x1920.
QSizeF toolVideoDisplaySize(const QTransform& transform, QSizeF naturalSize)
{
    const QRectF shown = transform.mapRect(QRectF(QPointF(0, 0), naturalSize)).normalized();
    return shown.size();
}

// QTransform products apply from left to right: turn the picture, bring its corner to the origin,
// scale it, then centre it. A shown size of 1080x1920 in a 1920x1080 frame scales by 0.5625 to
// 607.5x1080 and moves right by 656.25. The shown sides must be above zero, as the scale divides
// by them.
QTransform toolVideoFitTransform(const QTransform& transform, QSizeF naturalSize, QSizeF renderSize)
{
    const QRectF shown = transform.mapRect(QRectF(QPointF(0, 0), naturalSize)).normalized();
    const double scale = std::min(renderSize.width() / shown.width(), renderSize.height() / shown.height());
    return transform * QTransform::fromTranslate(-shown.left(), -shown.top()) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate((renderSize.width() - shown.width() * scale) / 2, (renderSize.height() - shown.height() * scale) / 2);
}

}
