#pragma once

#include "PlissaCore/PlissaSymbol.h"

#include <QIcon>
#include <QString>

#include <optional>

namespace kivo {

// Turns symbol names into images. A symbol maps to a freedesktop icon-theme
// name (used when the desktop's theme has it) and to a bundled SVG fallback,
// so the app looks the same on every desktop. A symbol with no mapping
// gives a null icon.
namespace PlissaSymbolImage {

struct Mapping {
    QString themeName;    // freedesktop icon name
    QString resourcePath; // ":/plissa/icons/<name>.svg"
};

std::optional<Mapping> mapping(const std::string& symbolName);

// The bundled picture only: same look everywhere.
QIcon bundledIcon(const PlissaSymbol& symbol);
// The theme's icon when the theme has it, else the bundled one.
QIcon icon(const PlissaSymbol& symbol);

// The bundled glyph as a monochrome image in `color`, `pixelSize` square,
// for tiles and badges that tint their symbols.
QImage tintedImage(const PlissaSymbol& symbol, const QColor& color, int pixelSize);

}

}
