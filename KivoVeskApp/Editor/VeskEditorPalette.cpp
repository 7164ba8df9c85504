#include "KivoVeskApp/Editor/VeskEditorPalette.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

namespace kivo {

QPalette veskEditorPalette(const QPalette& base)
{
    const bool dark = PlissaAppearance::isDark();
    QPalette palette = base;
    const QColor ink = PlissaChrome::ink().color();
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText })
        palette.setColor(role, ink);
    palette.setColor(QPalette::Window, PlissaChrome::surface().color());
    palette.setColor(QPalette::Base, dark ? QColor(36, 38, 44) : QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(42, 44, 50) : QColor(244, 245, 247));
    palette.setColor(QPalette::Button, dark ? QColor(52, 55, 62) : QColor(255, 255, 255));
    palette.setColor(QPalette::Light, dark ? QColor(80, 82, 90) : QColor(255, 255, 255));
    palette.setColor(QPalette::Midlight, dark ? QColor(66, 68, 75) : QColor(236, 236, 240));
    palette.setColor(QPalette::Mid, dark ? QColor(50, 52, 58) : QColor(200, 200, 206));
    palette.setColor(QPalette::Dark, dark ? QColor(20, 21, 24) : QColor(160, 160, 166));
    palette.setColor(QPalette::Highlight, PlissaChrome::accent().color());
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::PlaceholderText, PlissaChrome::inkTertiary().color());
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(44, 45, 51) : QColor(255, 255, 255));
    return palette;
}

}
