/*
 * Turns pointer positions and single steps into values on the scale's grid and writes them through
 * the caller's binding. The value is not cached, so geometry and the spoken number reflect
 * whatever the binding returns. The only state that changes here is the drag flag, which pairs the
 * start of an edit with its end.
 */
#include "KivoDesign/KivoSliderInteraction.h"

#include "KivoDesign/KivoDesignBundle.h"

#include <cmath>
#include <limits>

namespace kivo {

KivoSliderGeometry KivoSliderGeometry::make(double width, double fraction)
{
    KivoSliderGeometry geometry;
    geometry.width = width;
    double usable = width - thumbDiameter;
    // The floor of 1 keeps fractionAt from dividing by zero or a negative length in a view no
    // wider than the thumb.
    geometry.usableLength = usable <= 1 ? 1 : usable;
    geometry.fraction = fraction;
    geometry.thumbLeft = geometry.usableLength * fraction;
    geometry.fillWidth = geometry.thumbLeft + inset;
    return geometry;
}

KivoSliderInteraction::KivoSliderInteraction(KivoBinding<double> value, double lo, double hi,
    std::optional<double> step, std::function<void(bool)> onEditingChanged)
    : m_value(std::move(value))
    , m_scale(lo, hi, step.value_or(KivoSliderScale::automaticStep(lo, hi)))
    , m_onEditingChanged(std::move(onEditingChanged))
{
}

KivoSliderGeometry KivoSliderInteraction::geometry(double width) const
{
    return KivoSliderGeometry::make(width, m_scale.fraction(value()));
}

void KivoSliderInteraction::editingChanged(bool editing)
{
    if (m_onEditingChanged)
        m_onEditingChanged(editing);
}

void KivoSliderInteraction::dragChanged(double x, double width)
{
    // Only the first report of a drag announces the edit, and it does so before the value is
    // written.
    if (!m_dragging) {
        m_dragging = true;
        editingChanged(true);
    }
    // The fraction given to make is irrelevant, as fractionAt uses only the usable length. At
    // width 176, x = 88 gives (88 - 8) / 160 = 0.5.
    auto fraction = KivoSliderGeometry::make(width, 0).fractionAt(x);
    m_value.set(m_scale.value(fraction));
}

void KivoSliderInteraction::dragEnded()
{
    m_dragging = false;
    editingChanged(false);
}

void KivoSliderInteraction::nudge(int direction)
{
    // Snapping also clamps, so a step past either end stays at that end.
    m_value.set(m_scale.snap(value() + direction * m_scale.step()));
}

void KivoSliderInteraction::disappeared()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    editingChanged(false);
}

std::int64_t KivoSliderInteraction::accessibilityNumber() const
{
    double shown = m_scale.hi() <= 1 ? value() * 100 : value();
    double rounded = std::round(shown);
    if (std::isnan(rounded))
        return 0;
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit)
        return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits; converting a double outside the range would be
    // undefined.
    if (rounded < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::string KivoSliderInteraction::accessibilityLabel() const
{
    return KivoDesignBundle::text("Quality");
}

std::string KivoSliderInteraction::accessibilityValue() const
{
    return KivoDesignBundle::percentText(accessibilityNumber());
}

}
