#pragma once

#include "Platform/Error.h"

#include <cstdint>

namespace kivo {

// Why a capped clipboard read gave no bytes although the type was offered.
// Never shown to the user: the readers that meet it skip the content.
class PasteboardReadError : public Error {
public:
    enum class Case {
        // The content is larger than the caller's limit; the transfer was
        // stopped before more than the limit was taken in.
        tooLarge,
        // The owner stopped answering, vanished mid-transfer or sent something
        // that is not a property we can read.
        failed,
    };

    explicit PasteboardReadError(Case errorCase)
        : Error(errorCase == Case::tooLarge ? "clipboard content too large" : "clipboard read failed")
        , m_case(errorCase)
    {
    }

    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

}
