#pragma once

#include "Platform/Error.h"

namespace kivo {

// Export options that cannot make an image: a scale other than 1 or 2, a
// quality outside 0...1, an empty output, or more pixels than we allocate.
class VeskExportError : public Error {
public:
    enum class Case { invalidOptions };

    static VeskExportError invalidOptions();

    Case errorCase() const { return Case::invalidOptions; }
    friend bool operator==(const VeskExportError&, const VeskExportError&) { return true; }

private:
    explicit VeskExportError(const std::string& message) : Error(message) { }
};

}
