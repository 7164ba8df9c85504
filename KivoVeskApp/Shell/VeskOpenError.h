#pragma once

#include "Platform/Error.h"

#include <filesystem>
#include <string>

namespace kivo {

// Why files or URLs handed to the application from outside were refused, in
// the app's words: nothing that is not an image file opens, a file URL must
// name this machine, and a path typed wrong (a file that is not there, a
// folder) is told by its name.
class VeskOpenError : public Error {
public:
    enum class Case { corruptFile, unsupportedScheme, noSuchFile, isAFolder };

    static VeskOpenError corruptFile();
    static VeskOpenError unsupportedScheme();
    static VeskOpenError noSuchFile(const std::filesystem::path& file);
    static VeskOpenError isAFolder(const std::filesystem::path& folder);

    Case errorCase() const { return m_case; }

private:
    VeskOpenError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case m_case;
};

}
