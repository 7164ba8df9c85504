#include "KivoVesk/VeskStrings.h"

#include "Platform/Localization.h"

#include <QtCore/QtGlobal>

#include <mutex>

// Resources in a static library are only linked in when referenced.
static void loadVeskStringTables()
{
    Q_INIT_RESOURCE(KivoVeskStrings);
}

namespace kivo {

std::string veskString(std::string_view englishKey)
{
    static std::once_flag loaded;
    std::call_once(loaded, loadVeskStringTables);
    return localized(veskStringTable, englishKey);
}

}
