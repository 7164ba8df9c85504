#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The error of the video engines (conversion, compression, mute, join). The
// file name is a last path component, extension included; the reason of
// exportFailed is already localized.
class VideoToolError : public Error {
public:
    enum class Case { unreadable, exportFailed };

    static VideoToolError unreadable(std::string fileName);
    static VideoToolError exportFailed(std::string fileName, std::string reason);

    // The reasons the export support gives of its own.
    static constexpr const char* formatNotSupported = "The output format is not supported.";
    static constexpr const char* exportDidNotComplete = "Export did not complete.";
    static constexpr const char* tracksNotRetained
        = "Passthrough export cannot retain all subtitle, caption, text, or other non-audio tracks in this container.";

    Case errorCase() const { return m_case; }
    const std::string& fileName() const { return m_fileName; }
    const std::string& reason() const { return m_reason; }

    friend bool operator==(const VideoToolError& a, const VideoToolError& b)
    {
        return a.m_case == b.m_case && a.m_fileName == b.m_fileName && a.m_reason == b.m_reason;
    }

private:
    VideoToolError(Case errorCase, std::string fileName, std::string reason, const std::string& message);
    Case m_case;
    std::string m_fileName;
    std::string m_reason;
};

// Conversion between MP4 and MOV words its failures the same way.
using VideoConversionError = VideoToolError;

}
