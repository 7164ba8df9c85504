#include "KivoVeskApp/Shell/VeskAppStrings.h"

#include <QtCore/QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must run outside any namespace.
static void initKivoVeskAppStringResources()
{
    Q_INIT_RESOURCE(KivoVeskAppStrings);
}

namespace kivo {

void loadVeskAppStrings()
{
    static std::once_flag loaded;
    std::call_once(loaded, initKivoVeskAppStringResources);
}

const std::vector<std::string_view>& veskAppStringTables()
{
    static const std::vector<std::string_view> names { "KivoVeskApp", "RecordingReview", "RecordingToolbar", "VeskCamera",
        "RecordingMicrophone" };
    return names;
}

}
