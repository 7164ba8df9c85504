#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The error of image reading and writing and of the image engines. File names
// in the payload are last path components, never full paths.
class ImageToolError : public Error {
public:
    enum class Case { unreadable, encodeFailed, invalidOptions, noQRCode, clipboardFailed };

    static ImageToolError unreadable(std::string fileName);
    static ImageToolError encodeFailed(std::string fileName);
    static ImageToolError invalidOptions(std::string message);
    static ImageToolError noQRCode(std::string fileName);
    static ImageToolError clipboardFailed();

    // The message resize gives for a size outside 1...65536 per side or 2^28 pixels.
    static constexpr const char* dimensionsTooLarge = "The requested image dimensions are too large.";

    Case errorCase() const { return m_case; }
    // The file name, or for invalidOptions the message; empty for clipboardFailed.
    const std::string& payload() const { return m_payload; }

    friend bool operator==(const ImageToolError& a, const ImageToolError& b)
    {
        return a.m_case == b.m_case && a.m_payload == b.m_payload;
    }

private:
    ImageToolError(Case errorCase, std::string payload, const std::string& message);
    Case m_case;
    std::string m_payload;
};

}
