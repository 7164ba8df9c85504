#pragma once

#include "KivoVesk/VideoEdit/VideoEditList.h"
#include "Platform/CancellationToken.h"

#include <QtGui/QImage>

#include <filesystem>
#include <functional>

namespace kivo {

// Writes the result of an edit list applied to its source movie into a new MP4
// file: the kept stretches one after another, with or without sound, blurred,
// cropped and sized by the export quality. An unedited list of an MP4 source is
// copied instead, unless the file is cut short (VideoSourceInfo::cutShort): its
// result holds the part the file holds; one whose file ends inside a box
// (VideoSourceInfo::endsInsideABox) has its pictures and sound copied into a
// whole file. The result is written to a staging
// file in the destination's folder (FileStage) and moved into place without
// replacing anything, so a cancel or a failure never leaves a file at the
// destination, and what a killed export left goes at the next start.
//
// Throws VideoEditError (sourceIsDestination, noVideoTrack, exportFailed),
// std::filesystem::filesystem_error (EEXIST when the destination exists),
// CancelledError, MediaFileError.
void exportEditedMovie(const std::filesystem::path& source, const VideoEditList& list, const std::filesystem::path& destination,
    const std::function<void(double)>& progress, const CancellationToken& cancellation = {});

// Whether a file's leading box says it is an MPEG-4 container; false on any failure.
bool isMPEG4Container(const std::filesystem::path& file);

// The edited picture at a source time (crop and blur regions applied), for stills.
QImage makeEditedPreview(const std::filesystem::path& source, const VideoEditList& list, const MediaTime& time);

}
