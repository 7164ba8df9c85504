#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// An image file that cannot be opened in an editor: unreadable, not an
// image, a link that does not lead to the user's own file, or declaring more
// pixels than any decoder here will allocate.
class VeskEditorOpenError : public Error {
public:
    enum class Case { unreadable, tooLarge, link };

    static VeskEditorOpenError unreadable(const std::string& fileName);
    static VeskEditorOpenError tooLarge(const std::string& fileName);
    static VeskEditorOpenError link(const std::string& fileName);

    Case errorCase() const { return m_case; }

private:
    VeskEditorOpenError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case m_case;
};

}
