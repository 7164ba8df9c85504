/*
 * Gives each error case a fixed message for the Error base class and keeps the case itself for
 * callers to branch on.
 */
#include "KivoVeskApp/Recent/VeskRecentError.h"

namespace kivo {

namespace {

const char* describe(VeskRecentError::Case errorCase)
{
    switch (errorCase) {
    case VeskRecentError::Case::missingEntry: return "recent entry missing";
    case VeskRecentError::Case::invalidImage: return "recent image invalid";
    case VeskRecentError::Case::invalidIndex: return "recent index invalid";
    case VeskRecentError::Case::corruptEntry: return "recent entry corrupt";
    }
    // Reached only by a value outside the enumerators.
    return "recent error";
}

}

VeskRecentError::VeskRecentError(Case errorCase)
    : Error(describe(errorCase))
    , m_case(errorCase)
{
}

}
