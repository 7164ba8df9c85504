/*
 * Looks up engine texts in the module's table and builds messages that end in a quoted file name.
 */
#include "KivoEngines/EngineStrings.h"

#include "KivoCore/ModuleStringTables.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QtGlobal>

// Resources in a static library are only linked in when referenced.
static void loadEngineStringTables()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside kivo.
    Q_INIT_RESOURCE(KivoEnginesStrings);
}

namespace kivo {

std::string engineString(std::string_view englishKey)
{
    return moduleLocalized<loadEngineStringTables>(engineStringTable, englishKey);
}

std::string engineMessageNamingFile(std::string_view englishLead, std::string_view fileName)
{
    std::string message = engineString(englishLead);
    message += " \"";
    message += nameInSentence(fileName);
    message += "\".";
    return message;
}

}
