/*
 * Works out from the model's inspector, active tool and selection which style controls apply, what
 * text a size value shows and how wide the bar must be. The constructor fills in the flags and
 * dimensions, and width() adds up the controls they call for, so both should see the same model
 * state.
 */
#include "KivoVeskApp/Editor/VeskStylePresentation.h"

#include "KivoVesk/ArrowSizePreset.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"


#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The font must match the one VeskStylePresets gives its button titles, or the required width no
// longer fits the buttons.
double styleLabelWidth(const QString& text)
{
    return measuredTextWidth(text, 11, QFont::Medium);
}

bool toolHidesStyle(VeskToolKind tool)
{
    return tool == VeskToolKind::crop || tool == VeskToolKind::addImage || tool == VeskToolKind::colorPicker;
}

}

QString VeskStyleDimensions::title(VeskStyleDimension dimension)
{
    return dimension == VeskStyleDimension::lineWidth ? editorText("Stroke width")
                                                      : editorText("Size");
}

// Entry i pairs with entry i of presetLabels(), so the order must stay S, M, L, XL. The arrays are
// static, which keeps the returned reference valid after the call.
const std::array<double, 4>& VeskStyleDimensions::presets(VeskStyleDimension dimension)
{
    static const std::array<double, 4> widths { lineWidth(ArrowSizePreset::s), lineWidth(ArrowSizePreset::m),
        lineWidth(ArrowSizePreset::l), lineWidth(ArrowSizePreset::xl) };
    static const std::array<double, 4> sizes { 14, 18, 24, 32 };
    return dimension == VeskStyleDimension::lineWidth ? widths : sizes;
}

const std::array<QString, 4>& VeskStyleDimensions::presetLabels()
{
    static const std::array<QString, 4> labels { QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"),
        QStringLiteral("XL") };
    return labels;
}

QString VeskStyleDimensions::valueLabel(VeskStyleDimension dimension, const Mixed<double>& value)
{
    if (value.mixedCase() != Mixed<double>::Case::value)
        return QStringLiteral("\u2014");
    const double v = *value.sharedValue();
    const auto& values = presets(dimension);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The match is exact: a font size of 18 shows "M", while 18.4 matches no preset and is
        // rounded to "18 pt".
        if (values[i] == v)
            return presetLabels()[i];
    }
    return QStringLiteral("%1 pt").arg(qint64(std::round(v)));
}

Mixed<double> VeskStyleDimensions::inspectorValue(const VeskEditorModel& model, VeskStyleDimension dimension)
{
    const VeskInspector inspector = model.inspector();
    return dimension == VeskStyleDimension::lineWidth ? inspector.lineWidth : inspector.fontSize;
}

double VeskStyleDimensions::presetsRequiredWidth()
{
    // The 12 is three gaps of 4 between four buttons, so the least result is 12 + 4 * 32 = 140.
    // VeskStylePresets lays out its row by the same numbers; change both together.
    double total = 12;
    for (const QString& label : presetLabels())
        total += std::max(styleLabelWidth(label) + 16, 32.0);
    return total;
}

VeskStylePresentation::VeskStylePresentation(const VeskEditorModel& model)
{
    const VeskInspector inspector = model.inspector();
    const VeskToolKind tool = model.activeTool();
    colour = inspector.color;
    if (inspector.color.mixedCase() == Mixed<VeskColor>::Case::unavailable || toolHidesStyle(tool)
        || tool == VeskToolKind::blur || tool == VeskToolKind::emoji)
        showsColour = false;
    else if (tool == VeskToolKind::select)
        showsColour = !model.selection().empty();
    else
        showsColour = true;
    // Returning here leaves dimensions empty and the other flags false, so width() is 0 for these
    // tools.
    if (toolHidesStyle(tool))
        return;
    using Case = Mixed<double>::Case;
    // Line width goes in first, so dimensions.front() is the stroke width whenever both apply.
    if (inspector.lineWidth.mixedCase() != Case::unavailable)
        dimensions.push_back(VeskStyleDimension::lineWidth);
    if (inspector.fontSize.mixedCase() != Case::unavailable)
        dimensions.push_back(VeskStyleDimension::fontSize);
    showsStrength = inspector.strength.mixedCase() != Case::unavailable;
    showsTextOutline = inspector.textOutline.mixedCase() != Mixed<bool>::Case::unavailable;
}

double VeskStylePresentation::width(bool compact, const VeskEditorModel& model) const
{
    std::vector<double> items;
    if (showsColour)
        items.push_back(32);
    if (!dimensions.empty()) {
        const QString label = VeskStyleDimensions::valueLabel(dimensions.front(),
            VeskStyleDimensions::inspectorValue(model, dimensions.front()));
        items.push_back(compact ? std::max(styleLabelWidth(label) + 22, 32.0) : VeskStyleDimensions::presetsRequiredWidth());
    }
    if (showsStrength)
        items.push_back(styleLabelWidth(editorText("Mosaic size")) + 144);
    if (showsTextOutline)
        items.push_back(32);
    // Only the full form has this item. With colour, one dimension and labels at their minimum
    // width it needs 32 + 140 + 32 plus two gaps of 4, or 212.
    if (!compact && !dimensions.empty())
        items.push_back(32);
    // The size is unsigned, so an empty list must leave before items.size() - 1 wraps round.
    if (items.empty())
        return 0;
    double total = 4 * double(items.size() - 1);
    for (double item : items)
        total += item;
    return total;
}

}
