#pragma once

#include <cstdint>
#include <optional>

struct AVFormatContext;
struct AVStream;

namespace kivo {

// Where a movie cut short (copied or downloaded in part) stops holding a
// stream's samples, in the stream's time base.
struct MovieStreamCut {
    // The decoding time of the first sample the file's index places beyond
    // its end, in the order the file holds them: reading stops there. For
    // MPEG-TS, the sample the file holds only in part at its end. None where
    // the file has no index of its samples (Matroska, WebM) and holds no
    // sample in part: the end of the file ends the stream there.
    std::optional<std::int64_t> firstMissing;
    // The time the first sample that cannot be shown would show at: every
    // sample before it is held whole. Pictures decoded out of order
    // (B-frames) may leave one the file holds after it: never shown.
    std::int64_t end = 0;
};

// Whether the file keeps an index of its samples (MP4, QuickTime), which
// names each picture and sound a file cut short no longer holds.
bool movieHasSampleIndex(const AVFormatContext& format);
// A stream's cut; none for a whole file. The file may be opened again to read
// a few packets before the cut, or its last megabytes; the container given
// is left where it stands.
std::optional<MovieStreamCut> movieStreamCut(AVFormatContext& format, AVStream& stream);
// Whether a file of a kind that keeps no index of its samples (Matroska,
// WebM, MPEG-TS) was cut before its first whole picture: read from its start.
bool movieHoldsNoPicture(AVFormatContext& format, const AVStream& video);
// How long a Matroska or WebM file whose header says no length lasts (one
// written as it was recorded, to a pipe or by a recorder that stopped before
// closing it): where its last picture or sound ends, in seconds on the movie's
// clock. None where the header says the length or the file is of another kind.
std::optional<double> movieUnsaidLength(AVFormatContext& format);
// A cut's end in seconds on the movie's clock (zero at movieContainerStart).
double movieCutSeconds(const AVFormatContext& format, const AVStream& stream, const MovieStreamCut& cut);
// How a movie's file ends.
struct MovieEnding {
    // Where the first of its pictures and sound runs out in a file cut
    // short, in seconds on the movie's clock; none for a whole file. Sound
    // that runs out before the first picture shows ends nothing: the
    // pictures play without it.
    std::optional<double> cut;
    // An MP4 or QuickTime file that holds every picture and sound but ends
    // inside one of its boxes (its index cut in the data about the movie
    // after its tracks): a copy of it is as broken.
    bool insideABox = false;
};
MovieEnding movieEnding(AVFormatContext& format);
// The cut of movieEnding.
std::optional<double> movieCut(AVFormatContext& format);

}
