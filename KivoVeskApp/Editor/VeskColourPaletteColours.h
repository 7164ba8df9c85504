#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVeskApp/EditorModel/Mixed.h"

#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// The colour palette's eight named colours and the short label of an
// inspector colour, without the view.
namespace VeskColourPaletteColours {
// In palette order: Coral, Cobalt, Yellow, Green, Purple, White, Black, Grey.
std::vector<std::pair<QString, VeskColor>> namedColours();
// "Mixed", "" for unavailable, a named colour's name on an exact match of all
// four components, else "#RRGGBB" (halves away from zero).
QString label(const Mixed<VeskColor>& colour);
// The index of the chosen named swatch; none for no exact match.
std::optional<std::size_t> chosenIndex(const Mixed<VeskColor>& colour);
// The custom button is chosen for a single colour that no swatch matches.
bool customChosen(const Mixed<VeskColor>& colour);
// Black on White and Yellow, white elsewhere.
bool checkmarkIsBlack(const VeskColor& colour);
}

}
