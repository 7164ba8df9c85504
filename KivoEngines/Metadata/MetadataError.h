#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The error of metadata reading and removal. File names are last path
// components; the reason of a failed removal is already localised.
class MetadataError : public Error {
public:
    enum class Case { unreadable, removalFailed, tookTooLong };

    // Could not read metadata from "<name>".
    static MetadataError unreadable(std::string fileName);
    // Could not remove metadata from "<name>": <reason>
    static MetadataError removalFailed(std::string fileName, std::string reason);
    // The metadata tool ran past its time limit on "<name>": nothing is said
    // of the picture itself, only that the work on it took too long.
    static MetadataError tookTooLong(std::string fileName);

    Case errorCase() const { return m_case; }
    const std::string& fileName() const { return m_fileName; }
    const std::string& reason() const { return m_reason; }

    friend bool operator==(const MetadataError& a, const MetadataError& b)
    {
        return a.m_case == b.m_case && a.m_fileName == b.m_fileName && a.m_reason == b.m_reason;
    }

private:
    MetadataError(Case errorCase, std::string fileName, std::string reason, const std::string& message);
    Case m_case;
    std::string m_fileName;
    std::string m_reason;
};

}
