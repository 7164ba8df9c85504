#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/Media/MediaTranscoder.h"

#include <QtCore/QSizeF>
#include <QtCore/QUrl>
#include <QtGui/QTransform>

#include <map>
#include <optional>
#include <string>

namespace kivo {

// What the video tools share: opening a source, running an export into a
// stage beside its result, checking it and placing it, and the picture geometry.

// A source proved usable: readable, with a picture stream and a positive duration.
struct ToolVideoSource {
    std::filesystem::path file;
    MediaFileInfo info;
    MediaStreamInfo videoTrack; // the first picture stream
    double duration = 0;        // seconds
};

// Checks cancellation first; throws VideoToolError::unreadable(name) for a
// file that cannot be opened, has no picture stream or no positive duration.
ToolVideoSource loadToolVideoSource(const QUrl& source);

// The accepts rule of compression, mute and join: not known to be empty, a
// video, with the extension mp4 or mov (any letter case).
bool videoToolAccepts(const FileItem& item);

// Runs `plan` (sources, muxer and stream choices set by the caller) into
// `staged`'s file (in the folder the result goes to: a small temporary volume
// plays no part, a full disk is met where the result would land, and placing
// it is a rename), after checking that it holds exactly `requiredTrackCounts`
// streams of each named type (an empty map checks nothing). Progress runs from
// 0, never down. Throws FileWriteError (naming the result) when the disk
// refuses the file, VideoToolError::exportFailed (named after `source`) for
// other failures, or CancelledError.
void writeToolVideo(MediaTranscodePlan plan, const QUrl& source, const EngineStagedOutput& staged,
    const std::map<MediaStreamType, int>& requiredTrackCounts, const ProgressFunction& progress);

// writeToolVideo in a stage of its own, then places the file from `source`'s
// name with the tag and extension, in `outputDirectory` or beside the source.
// Progress ends at exactly 1 after placement. The stage is gone on every way
// out. Throws as writeToolVideo, FileWriteError when the stage cannot be made
// there, or the placer's errors.
QUrl exportToolVideo(MediaTranscodePlan plan, const QUrl& source, const std::string& fileExtension, const std::optional<std::string>& tag,
    const std::optional<QUrl>& outputDirectory, const std::map<MediaStreamType, int>& requiredTrackCounts, const ProgressFunction& progress);

// The picture scaled down (never up) to fit `bounds`, each side even and at least 2.
QSizeF toolVideoRenderSize(QSizeF naturalSize, std::optional<QSizeF> bounds);

// The shown size of a stored picture: its rectangle through the transform.
QSizeF toolVideoDisplaySize(const QTransform& transform, QSizeF naturalSize);

// The transform that turns a stored picture upright, scales it to fit
// `renderSize` (up or down) and centres it.
QTransform toolVideoFitTransform(const QTransform& transform, QSizeF naturalSize, QSizeF renderSize);

}
