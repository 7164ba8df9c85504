/*
 * Builds the error; the base class composes its message before the strings are moved into the
 * members.
 */
#include "KivoVesk/VeskDecodingError.h"

namespace kivo {

VeskDecodingError::VeskDecodingError(Case errorCase, std::string description, std::string codingPath)
    : Error(codingPath.empty() ? description : codingPath + ": " + description)
    , m_case(errorCase)
    , m_description(std::move(description))
    , m_codingPath(std::move(codingPath))
{
}

}
