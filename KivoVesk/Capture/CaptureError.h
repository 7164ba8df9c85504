#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// How a capture fails. The engine throws only permissionDenied and noContent;
// cancelled is thrown by the engine's users when the user backs out.
class CaptureError : public Error {
public:
    enum class Case {
        permissionDenied,
        cancelled,
        noContent,
    };

    explicit CaptureError(Case kind);

    static CaptureError permissionDenied() { return CaptureError(Case::permissionDenied); }
    static CaptureError cancelled() { return CaptureError(Case::cancelled); }
    static CaptureError noContent() { return CaptureError(Case::noContent); }

    Case kind() const { return m_case; }
    // The English text, which is also the localisation key.
    static std::string englishText(Case kind);
    // The text for the current language; the English text when there is no translation.
    std::string errorDescription() const;

    bool operator==(const CaptureError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

}
