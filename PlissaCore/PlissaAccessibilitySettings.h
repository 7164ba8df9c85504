#pragma once

#include <functional>
#include <optional>

namespace kivo {

// What the desktop says about motion and transparency; none where the
// desktop has no such setting, or it could not be read.
struct DesktopAccessibilityPreferences {
    std::optional<bool> reduceMotion;
    std::optional<bool> reduceTransparency;
};

// The kits' in-process accessibility flags: animations are skipped when
// reduce motion is on, surfaces are drawn solid when reduce transparency is
// on. Both start off; the application sets them from the desktop at start-up.
class PlissaAccessibilitySettings {
public:
    static bool reduceMotion();
    static void setReduceMotion(bool reduce);
    static bool reduceTransparency();
    static void setReduceTransparency(bool reduce);

    using Reader = std::function<DesktopAccessibilityPreferences()>;
    // Takes each flag the reader answers for and leaves the others as they are.
    static void loadFromDesktop(const Reader& reader);
    // The same with the desktop reader of DesktopAccessibilityReader.
    static void loadFromDesktop();
};

}
