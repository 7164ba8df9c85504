#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

class ImageToolError;

// Failure of a file conversion step: the file could not be read, or the image
// could not be encoded. The payload is the file's last path component only.
class ImageConversionError : public Error {
public:
    enum class Case { unreadable, encodeFailed };

    static ImageConversionError unreadable(std::string fileName);
    static ImageConversionError encodeFailed(std::string fileName);

    Case errorCase() const { return m_case; }
    const std::string& fileName() const { return m_fileName; }

    friend bool operator==(const ImageConversionError& a, const ImageConversionError& b)
    {
        return a.m_case == b.m_case && a.m_fileName == b.m_fileName;
    }

private:
    // The image tools' error of the same case words it: the two read the same.
    ImageConversionError(Case errorCase, const ImageToolError& sameCase);
    Case m_case;
    std::string m_fileName;
};

}
