#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The two video containers the video engines write: MPEG-4 and QuickTime movie.
enum class VideoFormat { mp4, mov };

inline constexpr std::array<VideoFormat, 2> allVideoFormats { VideoFormat::mp4, VideoFormat::mov };

// "mp4" or "mov": the raw value, which is also the file extension.
std::string_view rawValue(VideoFormat format);
// Exactly the raw values (lower case); nothing for any other text.
std::optional<VideoFormat> videoFormatFromRawValue(std::string_view raw);
// "MP4" or "MOV".
std::string displayName(VideoFormat format);
// The name of the muxer that writes the container ("mp4" or "mov").
const char* videoMuxerName(VideoFormat format);

}
