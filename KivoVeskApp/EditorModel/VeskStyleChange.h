#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

namespace kivo {

// One change made by a style control of the style bar.
struct VeskStyleChange {
    enum class Case { color, lineWidth, fontSize, strength, textOutline };

    static VeskStyleChange color(VeskColor value) { return { Case::color, value, 0, false }; }
    static VeskStyleChange lineWidth(double value) { return { Case::lineWidth, {}, value, false }; }
    static VeskStyleChange fontSize(double value) { return { Case::fontSize, {}, value, false }; }
    static VeskStyleChange strength(double value) { return { Case::strength, {}, value, false }; }
    static VeskStyleChange textOutline(bool value) { return { Case::textOutline, {}, 0, value }; }

    // Whether the tools of this kind have the attribute the change sets.
    bool applies(VeskToolKind kind) const;

    Case changeCase;
    VeskColor colorValue;  // color
    double number = 0;     // lineWidth, fontSize, strength
    bool flag = false;     // textOutline

    bool operator==(const VeskStyleChange&) const = default;
};

}
