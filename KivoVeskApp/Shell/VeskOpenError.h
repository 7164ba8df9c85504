#pragma once

#include "Platform/Error.h"

namespace kivo {

// Why files or URLs handed to the application from outside were refused,
// with the desktop's own wording: nothing that is not an image file opens,
// and a file URL must name this machine.
class VeskOpenError : public Error {
public:
    enum class Case { corruptFile, unsupportedScheme };

    static VeskOpenError corruptFile()
    {
        return { Case::corruptFile, "The file couldn’t be opened because it isn’t in the correct format." };
    }
    static VeskOpenError unsupportedScheme()
    {
        return { Case::unsupportedScheme, "The file couldn’t be opened because the specified URL type isn’t supported." };
    }

    Case errorCase() const { return m_case; }

private:
    VeskOpenError(Case errorCase, const char* message) : Error(message), m_case(errorCase) { }
    Case m_case;
};

}
