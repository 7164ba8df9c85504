/*
 * Passes the base palette and five colours to plissaPalette, three of them picked by whether the
 * appearance is dark at the time of the call.
 */
#include "KivoVeskApp/Editor/VeskEditorPalette.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaPalette.h"

namespace kivo {

QPalette veskEditorPalette(const QPalette& base)
{
    const bool dark = PlissaAppearance::isDark();
    return plissaPalette(base,
        { PlissaChrome::surface().color(), dark ? QColor(36, 38, 44) : QColor(255, 255, 255),
            dark ? QColor(42, 44, 50) : QColor(244, 245, 247), dark ? QColor(52, 55, 62) : QColor(255, 255, 255),
            QColor(Qt::white) });
}

}
