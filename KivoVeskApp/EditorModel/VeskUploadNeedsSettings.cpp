/*
 * Makes the notice object on first use and keeps it until the process ends.
 */
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"

namespace kivo {

VeskUploadNeedsSettings& VeskUploadNeedsSettings::shared()
{
    static auto* notice = new VeskUploadNeedsSettings;
    return *notice;
}

}
