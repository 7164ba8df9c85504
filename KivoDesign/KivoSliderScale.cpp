#include "KivoDesign/KivoSliderScale.h"

#include <cmath>
#include <cstdlib>

namespace kivo {

KivoSliderScale::KivoSliderScale(double lo, double hi, double step)
    : m_lo(lo)
    , m_hi(hi)
    , m_step(step)
{
    if (!std::isfinite(step) || !(step > 0) || lo > hi)
        std::abort();
}

double KivoSliderScale::automaticStep(double lo, double hi)
{
    return (lo >= 0 && hi <= 1) ? 0.01 : 1;
}

double KivoSliderScale::clamp(double value) const
{
    if (std::isnan(value) || value < m_lo)
        return m_lo;
    if (value >= m_hi)
        return m_hi;
    return value;
}

double KivoSliderScale::snap(double value) const
{
    double clamped = clamp(value);
    // std::round rounds halves away from zero, which the grid needs.
    double steps = std::round((clamped - m_lo) / m_step);
    return clamp(m_lo + m_step * steps);
}

double KivoSliderScale::value(double fraction) const
{
    if (std::isnan(fraction) || fraction < 0)
        fraction = 0;
    else if (fraction > 1)
        fraction = 1;
    return snap(m_lo + (m_hi - m_lo) * fraction);
}

double KivoSliderScale::fraction(double value) const
{
    if (!(m_lo < m_hi))
        return 0;
    double result = (value - m_lo) / (m_hi - m_lo);
    // A value that is not a number would spread NaN through the drawing;
    // it sits at the lower end like every other out-of-range value below.
    if (std::isnan(result) || result < 0)
        return 0;
    if (result >= 1)
        return 1;
    return result;
}

}
