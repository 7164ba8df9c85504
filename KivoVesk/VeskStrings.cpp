#include "KivoVesk/VeskStrings.h"

#include "KivoCore/ModuleStringTables.h"

#include <QtCore/QtGlobal>

// Resources in a static library are only linked in when referenced.
static void loadVeskStringTables()
{
    Q_INIT_RESOURCE(KivoVeskStrings);
}

namespace kivo {

std::string veskString(std::string_view englishKey)
{
    return moduleLocalized<loadVeskStringTables>(veskStringTable, englishKey);
}

}
