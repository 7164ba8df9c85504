#pragma once

#include "KivoEngines/EngineStagedOutput.h"
#include "Platform/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kivo {

// The sound formats the audio engines write: AAC in M4A, 16-bit PCM in WAV
// (little-endian) and AIFF (big-endian), and FLAC.
enum class AudioFormat { m4a, wav, aiff, flac };

inline constexpr std::array<AudioFormat, 4> allAudioFormats { AudioFormat::m4a, AudioFormat::wav, AudioFormat::aiff, AudioFormat::flac };

// The raw value, which is also the extension written.
std::string_view rawValue(AudioFormat format);
std::optional<AudioFormat> audioFormatFromRawValue(std::string_view raw);
// The raw value upper-cased ("FLAC").
std::string displayName(AudioFormat format);

// The audio engines' error: an already localized message.
class AudioOperationError : public Error {
public:
    using Error::Error;
    static AudioOperationError failed(const std::string& message) { return AudioOperationError(message); }
    // The item's sound could not be written; the reason is the system's or the media library's.
    static AudioOperationError exportFailed(const std::string& fileName, const std::string& reason);
};

// The extensions FFmpeg's demuxers read, lower-cased; built once per process.
const std::set<std::string>& readableAudioExtensions();

// Reads the first sound stream of any readable file and writes `destination`
// in `format` at the source's rate and channel count (AAC at `bitRate`, 256
// kbit/s when none is given). Checks cancellation between packets. Throws
// AudioOperationError ("Could not read audio ..." for a file without sound,
// exportFailed when the media library refuses to write it), FileWriteError
// (naming the result) when the disk refuses it, MediaTranscodeError when the
// source cannot be read, CancelledError.
void audioTranscode(const std::filesystem::path& source, const EngineStagedOutput& destination, AudioFormat format,
    std::optional<std::int64_t> bitRate, const std::function<void(double)>& progress);

}
