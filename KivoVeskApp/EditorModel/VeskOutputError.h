#pragma once

#include "Platform/Error.h"

namespace kivo {

// An output that could not be written, where the platform gives no detail
// (the image could not be encoded, or the clipboard refused it).
class VeskOutputError : public Error {
public:
    enum class Case { fileWriteUnknown };
    static VeskOutputError fileWriteUnknown() { return VeskOutputError("The file couldn’t be saved."); }
    Case errorCase() const { return Case::fileWriteUnknown; }

private:
    explicit VeskOutputError(const std::string& message) : Error(message) { }
};

}
