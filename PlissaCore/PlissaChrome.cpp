/*
 * Defines the colour tokens as light and dark pairs, and two plain colours that are resolved at
 * the time of the call. Tokens keep both variants and leave the choice to whoever resolves them,
 * whereas separator() and windowBackground() ask PlissaAppearance on each call, so a result kept
 * by the caller goes stale when the appearance changes.
 */
#include "PlissaCore/PlissaChrome.h"

#include <QGuiApplication>
#include <QPalette>

namespace kivo::PlissaChrome {

namespace {
PlissaColor token(int lr, int lg, int lb, int dr, int dg, int db)
{
    return PlissaColor(RGB::from255(lr, lg, lb), RGB::from255(dr, dg, db));
}
}

// Function-local statics: built once, thread-safe, on first use.
#define PLISSA_TOKEN(name, lr, lg, lb, dr, dg, db) \
    const PlissaColor& name() \
    { \
        static const PlissaColor value = token(lr, lg, lb, dr, dg, db); \
        return value; \
    }

// Three light channels come first, then three dark ones: accent is (43, 75, 255) in light and
// (141, 180, 255) in dark.
PLISSA_TOKEN(accent, 43, 75, 255, 141, 180, 255)
PLISSA_TOKEN(paper, 255, 255, 255, 11, 20, 51)
PLISSA_TOKEN(accentText, 43, 75, 255, 141, 180, 255)
PLISSA_TOKEN(kivo, 255, 201, 60, 255, 201, 60)
PLISSA_TOKEN(navy, 11, 20, 51, 11, 20, 51)
PLISSA_TOKEN(coral, 255, 90, 78, 255, 90, 78)
PLISSA_TOKEN(danger, 159, 48, 40, 255, 154, 142)
PLISSA_TOKEN(canvas, 244, 241, 234, 11, 20, 51)
PLISSA_TOKEN(surface, 255, 255, 255, 21, 33, 68)
PLISSA_TOKEN(hairline, 231, 233, 240, 34, 49, 84)
PLISSA_TOKEN(dangerStrong, 184, 59, 50, 255, 154, 142)
PLISSA_TOKEN(success, 23, 106, 69, 128, 219, 175)
PLISSA_TOKEN(warning, 168, 95, 0, 255, 201, 60)
PLISSA_TOKEN(ink, 11, 20, 51, 244, 241, 234)
PLISSA_TOKEN(inkSecondary, 60, 71, 97, 200, 208, 229)
PLISSA_TOKEN(inkMuted, 65, 76, 101, 181, 193, 220)
PLISSA_TOKEN(inkTertiary, 135, 147, 172, 117, 134, 171)
PLISSA_TOKEN(focusRing, 43, 75, 255, 141, 180, 255)

#undef PLISSA_TOKEN

QColor separator()
{
    // The palette's mid-light line colour under the kit's appearance, so a
    // pinned dark appearance gets a dark separator even on a light palette.
    if (PlissaAppearance::isDark())
        return QColor(255, 255, 255, 28);
    return QColor(0, 0, 0, 26);
}

QColor windowBackground()
{
    const QPalette palette = QGuiApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    const bool paletteDark = window.lightness() < 128;
    // The desktop's own window colour is used only while it agrees with the appearance. With a
    // window lightness of 240 and dark pinned, the two differ and the fixed dark grey is returned.
    if (paletteDark == PlissaAppearance::isDark())
        return window;
    return PlissaAppearance::isDark() ? QColor(30, 31, 35) : QColor(246, 246, 247);
}

}
