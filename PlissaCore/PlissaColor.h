#pragma once

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/RGB.h"

#include <QColor>

namespace kivo {

// A colour token: one sRGB value for the light appearance, one for the dark.
// It resolves each time it is asked, so a window that follows the desktop
// into dark mode repaints with the other row without code of its own.
class PlissaColor {
public:
    PlissaColor(RGB light, RGB dark) : m_light(light), m_dark(dark) { }
    explicit PlissaColor(RGB both) : PlissaColor(both, both) { }

    const RGB& light() const { return m_light; }
    const RGB& dark() const { return m_dark; }

    // The components for an appearance: dark only on a dark match.
    const RGB& resolve(AppearanceMatch appearance) const
    {
        return appearance == AppearanceMatch::dark ? m_dark : m_light;
    }
    QColor color(AppearanceMatch appearance) const;
    // Resolved for the desktop's current appearance.
    QColor color() const { return color(PlissaAppearance::current()); }

    friend bool operator==(const PlissaColor& a, const PlissaColor& b)
    {
        return a.m_light == b.m_light && a.m_dark == b.m_dark;
    }

private:
    RGB m_light;
    RGB m_dark;
};

struct PlissaColorHash {
    std::size_t operator()(const PlissaColor& color) const;
};

}
