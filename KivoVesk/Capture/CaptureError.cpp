/*
 * Gives the base Error its English text at construction; the translation is looked up only when
 * errorDescription is called.
 */
#include "KivoVesk/Capture/CaptureError.h"

#include "KivoVesk/VeskStrings.h"

namespace kivo {

CaptureError::CaptureError(Case kind)
    : Error(englishText(kind))
    , m_case(kind)
{
}

std::string CaptureError::englishText(Case kind)
{
    switch (kind) {
    case Case::permissionDenied:
        return "Screen Recording permission is required.";
    case Case::cancelled:
        return "Capture was cancelled.";
    case Case::noContent:
        return "No screen content is available.";
    }
    // Reached only by a value outside the enumerators, which reads as empty text.
    return {};
}

std::string CaptureError::errorDescription() const
{
    return veskString(englishText(m_case));
}

}
