#pragma once

#include "KivoDesign/KivoBinding.h"
#include "KivoDesign/KivoSliderScale.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// Where the slider's parts stand in a view of a given width: a 26-point-high
// strip with a 4-point track, a filled part that ends under the thumb's
// centre, and a 16-point thumb whose centre travels from 8 to width - 8.
struct KivoSliderGeometry {
    static constexpr double height = 26;
    static constexpr double trackHeight = 4;
    static constexpr double thumbDiameter = 16;
    static constexpr double inset = thumbDiameter / 2;

    double width = 0;
    double usableLength = 1; // width - 16, at least 1
    double fraction = 0;
    double fillWidth = inset; // usable * fraction + 8
    double thumbLeft = 0;     // usable * fraction

    static KivoSliderGeometry make(double width, double fraction);
    // The fraction under a pointer at x (not clamped; the scale clamps it).
    double fractionAt(double x) const { return (x - inset) / usableLength; }
};

// What the compact slider does with pointer, keys and accessibility, apart
// from any widget: it reads and writes the caller's value through a binding
// and reports the start and end of pointer drags.
class KivoSliderInteraction {
public:
    // Without a step the automatic one is used; a step that is not finite or
    // not above zero stops the program.
    KivoSliderInteraction(KivoBinding<double> value, double lo, double hi, std::optional<double> step = std::nullopt,
        std::function<void(bool)> onEditingChanged = {});

    const KivoSliderScale& scale() const { return m_scale; }
    double value() const { return m_value.get(); }
    bool dragging() const { return m_dragging; }

    KivoSliderGeometry geometry(double width) const;

    // One report of a pointer drag (a press counts as the first) at x in a
    // view of the given width. Writes the value on every report.
    void dragChanged(double x, double width);
    void dragEnded();
    // Writes the value one step down (-1) or up (+1); never reports editing.
    void nudge(int direction);
    // The slider went away; ends a drag in progress.
    void disappeared();

    // The whole number read out: percent for ranges up to 1, the value itself otherwise.
    std::int64_t accessibilityNumber() const;
    std::string accessibilityLabel() const;
    std::string accessibilityValue() const;

private:
    void editingChanged(bool editing);

    KivoBinding<double> m_value;
    KivoSliderScale m_scale;
    std::function<void(bool)> m_onEditingChanged;
    bool m_dragging = false;
};

}
