#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct AVCodec;
struct AVIOContext;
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

// The size of an MPEG-TS file's packets, read from its first three: 188
// bytes, 192 where each carries a time first (Blu-ray), 204 where each is
// followed by its error correction. None for a file of another kind, or of
// fewer packets. The file's position is left after them.
std::optional<std::int64_t> transportPacketSize(AVIOContext& io);

// Whether the container's index lists only key pictures: MP4 and QuickTime
// (their sync samples) and Matroska and WebM (their cues, or the key blocks
// read). Others that seek by the times they hold (MPEG-TS) list every packet
// they passed as one, so what they index tells nothing of key pictures.
bool movieContainerIndexesKeyPictures(const AVFormatContext& format);

// The index of the movie's stream of pictures (`sound` false) or sound that
// is read, and its decoder; -1 for none. The probe's best one, else sound the
// probe found but could not describe: a stream announced only in a later
// piece's tables (pieces joined with cat, the first without sound) is left
// without its rate and channels, which its own packets say to its decoder.
int movieStreamToRead(AVFormatContext& format, bool sound, const AVCodec** decoder = nullptr);

// Where the movie's clock starts, in seconds: the earliest start of its
// pictures and sound (0 when none says).
double movieContainerStart(const AVFormatContext& format);

}
