#pragma once

#include <optional>

class QDBusConnection;

namespace kivo {

// Which of the two appearances a drawing best matches. `none` stands for an
// appearance that matches neither; tokens then take their light value.
enum class AppearanceMatch { light, dark, none };

// The desktop's colour scheme: the freedesktop portal's `color-scheme`
// setting where the portal answers, else the lightness of the palette's
// window colour. Tests pin it with setOverride().
class PlissaAppearance {
public:
    static AppearanceMatch current();
    static bool isDark() { return current() == AppearanceMatch::dark; }

    // Whether the desktop asks for increased contrast (portal `contrast` == 1).
    static bool increasedContrast();

    // Pinning the appearance (or the desktop changing it) tells every widget,
    // as a palette change does, so views restyle themselves.
    static void setOverride(std::optional<AppearanceMatch> appearance);
    static void notifyChanged();
    static void setIncreasedContrastOverride(std::optional<bool> increased);

    // Maps the portal's `color-scheme` value (0 no preference, 1 dark,
    // 2 light) and the palette's window lightness (0 ... 255) to a match.
    static AppearanceMatch fromPortal(std::optional<unsigned> colorScheme, int paletteWindowLightness);

    // One value of the portal's `org.freedesktop.appearance` namespace
    // ("color-scheme", "contrast") over `bus`, or none when nobody answers.
    static std::optional<unsigned> readPortalSetting(const QDBusConnection& bus, const char* key);
};

}
