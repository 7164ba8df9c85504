#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <QtCore/QSizeF>

#include <cstdint>
#include <filesystem>
#include <optional>

struct AVFormatContext;

namespace kivo {

constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The facts of a source movie that the editor needs.
struct VideoSourceInfo {
    MediaTime duration = MediaTime::zero();
    QSizeF size;
    MediaTime frameDuration { 1, 30 };
    bool hasAudio = false;
    std::uint32_t codec = fourCharCode("avc1");
    std::int64_t byteCount = 0;
    double videoBitRate = 0;
    // The file ends before the pictures or sound its index or header names (a
    // movie copied or downloaded in part): `duration` is the part it holds up
    // to where the first of them runs out, what can be played, edited and
    // exported, and the file itself is no copy of it.
    bool cutShort = false;
    // The file ends inside one of its boxes though it holds every picture and
    // sound (an MP4 whose index is cut in the data about the movie written
    // after its tracks): it plays whole, but is no whole file to hand out.
    bool endsInsideABox = false;

    VideoSourceInfo() = default;
    // A frame duration that is not positive becomes 1/30 s; no bit rate means an
    // estimate from the file size, less 192 kbit/s of sound.
    VideoSourceInfo(MediaTime duration, QSizeF size, MediaTime frameDuration, bool hasAudio, std::uint32_t codec,
        std::int64_t byteCount, std::optional<double> videoBitRate);

    // Reads a movie file's facts. Throws VideoEditError::noVideoTrack for a file
    // without picture (also one cut short before its first whole picture),
    // MediaFileError when the file cannot be opened or read.
    static VideoSourceInfo load(const std::filesystem::path& file);
    // The facts from a container already open (its header read); `file` gives
    // the size. Throws VideoEditError::noVideoTrack for a movie without picture.
    static VideoSourceInfo read(AVFormatContext& format, const std::filesystem::path& file);

    bool operator==(const VideoSourceInfo& other) const
    {
        return duration == other.duration && frameDuration == other.frameDuration && size.width() == other.size.width()
            && size.height() == other.size.height() && hasAudio == other.hasAudio && codec == other.codec
            && byteCount == other.byteCount && videoBitRate == other.videoBitRate && cutShort == other.cutShort
            && endsInsideABox == other.endsInsideABox;
    }
};

}
