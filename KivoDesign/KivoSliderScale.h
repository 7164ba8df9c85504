#pragma once

namespace kivo {

// The value arithmetic of the compact slider: a closed range and a grid of
// steps counted from the lower bound. Pure, so it runs without a display.
class KivoSliderScale {
public:
    // Stops the program when step is not finite or not above zero, or when
    // lo > hi: both are callers' mistakes, not run-time conditions.
    KivoSliderScale(double lo, double hi, double step);

    // 0.01 for ranges inside 0 ... 1, else 1 (also when lo is not a number).
    static double automaticStep(double lo, double hi);

    double lo() const { return m_lo; }
    double hi() const { return m_hi; }
    double step() const { return m_step; }

    // Clamps into the range, rounds to the nearest grid point (halves away
    // from zero) and clamps again.
    double snap(double value) const;
    // The snapped value at a fraction of the range; the fraction is clamped to 0 ... 1.
    double value(double fraction) const;
    // Where a value lies in the range, 0 ... 1; 0 for an empty range.
    double fraction(double value) const;

private:
    double clamp(double value) const;

    double m_lo;
    double m_hi;
    double m_step;
};

}
