/*
 * Builds the error validateOptions throws, with its message passed through veskString.
 */
#include "KivoVesk/VeskExportError.h"

#include "KivoVesk/VeskStrings.h"

namespace kivo {

VeskExportError VeskExportError::invalidOptions()
{
    return VeskExportError(veskString("Invalid screenshot export options."));
}

}
