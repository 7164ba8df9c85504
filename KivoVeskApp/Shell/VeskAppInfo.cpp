#include "KivoVeskApp/Shell/VeskAppInfo.h"

namespace kivo::VeskAppInfo {

const char* version()
{
    // Given by the build from the project's declared version.
    return KIVO_VESK_VERSION;
}

}
