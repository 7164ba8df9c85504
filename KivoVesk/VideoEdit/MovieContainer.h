#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace kivo {

// Opens a movie file's container for reading; the caller closes it with
// avformat_close_input. FFmpeg's stream probe decodes pictures and sound to
// learn what a header leaves out: an MP4 or QuickTime file whose header names
// every stream's codec, picture size, frame rate and sound format is not
// probed (on a 10-minute 1080p recording the probe alone took a quarter of a
// second, before the first picture could be decoded); any other file is.
// Throws MediaFileError, naming the file `name`.
AVFormatContext* openMovieContainer(const std::filesystem::path& file, const std::string& name);

// Whether the container's index lists only key pictures: MP4 and QuickTime
// (their sync samples) and Matroska and WebM (their cues, or the key blocks
// read). Others that seek by the times they hold (MPEG-TS) list every packet
// they passed as one, so what they index tells nothing of key pictures.
bool movieContainerIndexesKeyPictures(const AVFormatContext& format);

// Where the movie's clock starts, in seconds: the earliest start of its
// pictures and sound (0 when none says).
double movieContainerStart(const AVFormatContext& format);

// Where a movie cut short (copied or downloaded in part, its index in front)
// stops holding a stream's samples, though its index names more: the time, in
// the stream's time base, of the first sample the index places beyond the end
// of the file, in the order the file holds them. None for a whole file.
std::optional<std::int64_t> movieStreamFirstMissingSample(AVFormatContext& format, AVStream& stream);
// The same time in seconds on the movie's clock (zero at movieContainerStart).
std::optional<double> movieStreamCut(AVFormatContext& format, AVStream& stream);

}
