#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVeskApp/EditorModel/Mixed.h"

#include <QtCore/QString>

#include <array>
#include <vector>

namespace kivo {

class VeskEditorModel;

// The two size-like style properties the style bar edits with presets.
enum class VeskStyleDimension { lineWidth, fontSize };

namespace VeskStyleDimensions {
QString title(VeskStyleDimension dimension);          // "Stroke width", "Size"
const std::array<double, 4>& presets(VeskStyleDimension dimension);
const std::array<QString, 4>& presetLabels();          // "S", "M", "L", "XL"
// The compact form's text: a preset's label, else "7 pt"; "—" unless one value.
QString valueLabel(VeskStyleDimension dimension, const Mixed<double>& value);
// The inspector's value of the dimension.
Mixed<double> inspectorValue(const VeskEditorModel& model, VeskStyleDimension dimension);
// The width of a group of four preset buttons.
double presetsRequiredWidth();
}

// Which controls the style bar shows for the model as it is now; derived
// afresh on every redraw.
struct VeskStylePresentation {
    bool showsColour = false;
    Mixed<VeskColor> colour = Mixed<VeskColor>::unavailable();
    std::vector<VeskStyleDimension> dimensions;
    bool showsStrength = false;
    bool showsTextOutline = false;

    explicit VeskStylePresentation(const VeskEditorModel& model);
    VeskStylePresentation() = default;

    // "More style options" puts each row's presets under it only when there
    // are two rows: with one, the bar itself already shows them.
    bool moreOptionsShowPresets() const { return dimensions.size() == 2; }

    // The width the bar needs in one form; 0 when it shows nothing.
    double width(bool compact, const VeskEditorModel& model) const;
};

}
