/*
 * Overlays the kit's colours on a copy of the base palette, with the appearance read at the time
 * of the call, so the palette has to be built again after a switch between light and dark.
 */
#include "PlissaCore/PlissaPalette.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

namespace kivo {

QPalette plissaPalette(const QPalette& base, const PlissaPaletteSurfaces& surfaces)
{
    const bool dark = PlissaAppearance::isDark();
    QPalette palette = base;
    const QColor ink = PlissaChrome::ink().color();
    // Setting a role without a colour group changes the active, inactive and disabled groups
    // alike, so disabled text gets the same ink. Roles not set in this function, such as Link,
    // keep the base palette's colours.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText })
        palette.setColor(role, ink);
    palette.setColor(QPalette::Window, surfaces.window);
    palette.setColor(QPalette::Base, surfaces.base);
    palette.setColor(QPalette::AlternateBase, surfaces.alternateBase);
    palette.setColor(QPalette::Button, surfaces.button);
    palette.setColor(QPalette::Light, dark ? QColor(80, 82, 90) : QColor(255, 255, 255));
    palette.setColor(QPalette::Midlight, dark ? QColor(66, 68, 75) : QColor(236, 236, 240));
    palette.setColor(QPalette::Mid, dark ? QColor(50, 52, 58) : QColor(200, 200, 206));
    palette.setColor(QPalette::Dark, dark ? QColor(20, 21, 24) : QColor(160, 160, 166));
    palette.setColor(QPalette::Highlight, PlissaChrome::accent().color());
    palette.setColor(QPalette::HighlightedText, surfaces.highlightedText);
    palette.setColor(QPalette::PlaceholderText, PlissaChrome::inkTertiary().color());
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(44, 45, 51) : QColor(255, 255, 255));
    return palette;
}

}
