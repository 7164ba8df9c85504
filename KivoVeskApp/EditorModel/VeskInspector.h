#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVeskApp/EditorModel/Mixed.h"

#include <string>

namespace kivo {

// What the style bar shows: the style of the selection, or of the tool in hand
// when nothing is selected, attribute by attribute.
struct VeskInspector {
    std::string title;
    Mixed<VeskColor> color = Mixed<VeskColor>::unavailable();
    Mixed<double> lineWidth = Mixed<double>::unavailable();
    Mixed<double> fontSize = Mixed<double>::unavailable();
    Mixed<double> strength = Mixed<double>::unavailable();
    Mixed<bool> textOutline = Mixed<bool>::unavailable();
    bool hasArrow = false;

    bool operator==(const VeskInspector&) const = default;
};

}
