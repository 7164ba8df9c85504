#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <filesystem>

namespace kivo {

class VideoEditList;

// The identity of one filmstrip load: a new load starts only when one of these
// changes, never for an edit alone (edits draw over the same source tiles).
struct RecordingFilmstripRequest {
    std::filesystem::path file;
    double duration = 0; // seconds of the source; 0 when negative or not finite
    int count = 1;       // tiles, at least one

    static RecordingFilmstripRequest make(const std::filesystem::path& file, double duration, int count);
    bool operator==(const RecordingFilmstripRequest& other) const = default;
};

size_t qHash(const RecordingFilmstripRequest& request, size_t seed = 0);

// The source time that tile `index` of `count` shows: the middle of its equal
// share of the source, on the frame grid, never after the last frame's start.
MediaTime filmstripTime(int index, int count, const VideoEditList& edit);

// The cache key of a source's thumbnail at a time (the time's flags take no part).
QString filmstripCacheKey(const std::filesystem::path& file, const MediaTime& time);

}
