#pragma once

#include <QtCore/QString>

#include <optional>

namespace kivo {

// What the desktop's permission store (xdg-desktop-portal's, on the session
// bus) holds for this app's screenshots: table "screenshot", id "screenshot",
// the entry of a host app (app id ""). "yes" allows them without asking, "no"
// refuses them; with no entry the desktop asks once, the first time.
enum class ScreenshotPermission { allowed, asksOnce, refused };

namespace PortalPermissionStore {

// None when the permission store cannot be reached (no portal in this session).
std::optional<ScreenshotPermission> screenshotPermission(const QString& busAddress = {});

// Puts this app's screenshots back to "ask": the desktop asks the user again
// at the next screenshot (the way back from a refusal). False when the store
// refused or cannot be reached.
bool askForScreenshotsAgain(const QString& busAddress = {});

// The rule on the stored values: the first of them decides.
ScreenshotPermission screenshotPermissionFrom(const std::optional<QStringList>& stored);

}

}
