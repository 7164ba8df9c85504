#include "KivoVesk/VeskExportError.h"

#include "Platform/Localization.h"

namespace kivo {

VeskExportError VeskExportError::invalidOptions()
{
    return VeskExportError(localized("KivoKit_KivoVesk", "Invalid screenshot export options."));
}

}
