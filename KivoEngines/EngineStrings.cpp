#include "KivoEngines/EngineStrings.h"

#include "Platform/Localization.h"

#include <QtCore/QtGlobal>

#include <mutex>

// Resources in a static library are only linked in when referenced.
static void loadEngineStringTables()
{
    Q_INIT_RESOURCE(KivoEnginesStrings);
}

namespace kivo {

std::string engineString(std::string_view englishKey)
{
    static std::once_flag loaded;
    std::call_once(loaded, loadEngineStringTables);
    return localized(engineStringTable, englishKey);
}

std::string engineMessageNamingFile(std::string_view englishLead, std::string_view fileName)
{
    std::string message = engineString(englishLead);
    message += " \"";
    message += fileName;
    message += "\".";
    return message;
}

}
