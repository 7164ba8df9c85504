/*
 * Makes the application's compiled-in text tables available to lookups and names them for checks.
 */
#include "KivoVeskApp/Shell/VeskAppStrings.h"

#include "KivoCore/ModuleStringTables.h"

#include <QtCore/QtGlobal>

// Q_INIT_RESOURCE must run outside any namespace.
static void initKivoVeskAppStringResources()
{
    Q_INIT_RESOURCE(KivoVeskAppStrings);
}

namespace kivo {

void loadVeskAppStrings()
{
    registerModuleStringTablesOnce<initKivoVeskAppStringResources>();
}

const std::vector<std::string_view>& veskAppStringTables()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<std::string_view> names { "KivoVeskApp", "RecordingReview", "RecordingToolbar", "VeskCamera",
        "RecordingMicrophone" };
    return names;
}

}
