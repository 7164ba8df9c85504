/*
 * Converts the localized std::string into the QString that Qt callers need.
 */
#include "KivoVeskApp/EditorModel/VeskEditorText.h"

#include "Platform/Localization.h"

namespace kivo {

QString editorText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

}
