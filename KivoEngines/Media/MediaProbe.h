#pragma once

#include "Platform/Error.h"

#include <QtGui/QTransform>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kivo {

// A media file that FFmpeg's libraries cannot open, read or write; the message
// is the library's reason.
class MediaTranscodeError : public Error {
public:
    using Error::Error;
};

// The output in particular could not be written: a full disk, a folder that
// refuses it, a muxer that refuses the streams.
class MediaWriteError : public MediaTranscodeError {
public:
    MediaWriteError(const std::string& message, std::error_code systemError)
        : MediaTranscodeError(message)
        , m_systemError(systemError)
    {
    }
    // What the system said (no room, no permission, ...); empty when the
    // media library refused for reasons of its own.
    std::error_code systemError() const { return m_systemError; }

private:
    std::error_code m_systemError;
};

enum class MediaStreamType { video, audio, subtitle, data, attachment, other };

// What the media engines need to know of one stream of a file.
struct MediaStreamInfo {
    int index = 0;
    MediaStreamType type = MediaStreamType::other;
    int codecID = 0;
    std::string codecName;
    // Pictures: the stored size and the turn that shows them upright, as the
    // affine transform (a, b, c, d, tx, ty) of a stored point to a shown one.
    double width = 0;
    double height = 0;
    QTransform transform;
    float nominalFrameRate = 0;
    // Sound: rate and channel count.
    int sampleRate = 0;
    int channels = 0;
    // The stream's format description: codec, its parameters and its
    // configuration bytes. Two streams with equal descriptions can follow one
    // another in one track without re-encoding.
    std::string formatDescription;
    double startSeconds = 0;
    double durationSeconds = 0; // 0 when the file does not say
};

struct MediaFileInfo {
    double durationSeconds = 0;
    std::vector<MediaStreamInfo> streams;

    // The streams of a type, in file order.
    std::vector<MediaStreamInfo> streamsOf(MediaStreamType type) const;
    // Of every stream, the one counted first (none: nullptr).
    const MediaStreamInfo* firstOf(MediaStreamType type) const;
};

// Throws MediaTranscodeError unless the file is a regular file (a FIFO or a
// device is refused before the media libraries could wait on it).
void requireRegularMediaFile(const std::filesystem::path& file);

// Opens the file and reads its streams. Throws MediaTranscodeError.
MediaFileInfo probeMedia(const std::filesystem::path& file);

// Whether the muxer ("mp4", "mov", "ipod"...) can carry a stream of the codec unchanged.
bool muxerAcceptsCodec(const char* muxer, int codecID);

// The quarter turn (0, 90, 180 or 270 degrees clockwise) a transform shows its picture with.
int clockwiseQuarterTurns(const QTransform& transform);

}
