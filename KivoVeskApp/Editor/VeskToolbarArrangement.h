#pragma once

#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include <vector>

namespace kivo {

// Which tools the editor toolbar shows at one width, which it gives up to its
// "More tools" menu, and in which form the style bar goes. Pure arithmetic
// over the bar's fixed measures; computed anew on every layout pass.
struct VeskToolbarArrangement {
    std::vector<VeskToolKind> preparation;
    std::vector<VeskToolKind> annotations;
    std::vector<VeskToolKind> overflow;
    double styleWidth = 0;
    bool compactStyle = false;
    double requiredWidth = 0;

    static const std::vector<VeskToolKind>& preparationTools();
    static const std::vector<VeskToolKind>& annotationTools();

    // The preparation, select, shapes and marks groups; empty ones dropped.
    static std::vector<std::vector<VeskToolKind>> groups(
        const std::vector<VeskToolKind>& preparation, const std::vector<VeskToolKind>& annotations);
    static double width(const std::vector<VeskToolKind>& preparation, const std::vector<VeskToolKind>& annotations,
        double styleWidth, double saveAsWidth);
    // The style bar goes compact before any tool leaves; tools leave in the
    // overflow order, never the active one.
    static VeskToolbarArrangement make(VeskToolKind activeTool, double availableWidth, double saveAsWidth,
        double styleWidth, double compactStyleWidth);

    bool operator==(const VeskToolbarArrangement&) const = default;
};

}
