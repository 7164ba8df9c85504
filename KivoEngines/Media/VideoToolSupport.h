#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoEngines/EngineWorkFolder.h"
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

// The stage of one export, in the folder its result goes to (`outputDirectory`,
// else beside `source`): a small temporary volume plays no part, a full disk
// is met where the result would land, and the result is placed by a rename.
// Throws VideoToolError::exportFailed, named after `source`, when that folder
// cannot take it.
EngineWorkFolder toolVideoWorkFolder(const QUrl& source, const std::optional<QUrl>& outputDirectory);

// Runs `plan` (sources, muxer and stream choices set by the caller) into a new
// file of `work` with the given extension and returns it, after checking that
// it holds exactly `requiredTrackCounts` streams of each named type (an empty
// map checks nothing). Progress runs from 0, never down. Throws
// VideoToolError::exportFailed (named after `source`) or CancelledError.
std::filesystem::path writeToolVideo(MediaTranscodePlan plan, const QUrl& source, const EngineWorkFolder& work, const std::string& fileExtension,
    const std::map<MediaStreamType, int>& requiredTrackCounts, const ProgressFunction& progress);

// writeToolVideo in a stage of its own, then places the file from `source`'s
// name with the tag and extension, in `outputDirectory` or beside the source.
// Progress ends at exactly 1 after placement. The stage is gone on every way
// out. Throws as the two above, or the placer's errors.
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
