#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// An image file that cannot be opened in an editor: unreadable, not an
// image, or declaring more pixels than any decoder here will allocate.
class VeskEditorOpenError : public Error {
public:
    enum class Case { unreadable, tooLarge };

    static VeskEditorOpenError unreadable(const std::string& fileName);
    static VeskEditorOpenError tooLarge(const std::string& fileName);

    Case errorCase() const { return m_case; }

private:
    VeskEditorOpenError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case m_case;
};

}
