#pragma once

#include <QtCore/QString>

#include <functional>

namespace kivo {

// What the tray menu and the launcher window can ask of the application.
// `shortcutText` gives the text of a capture mode's shortcut as it stands now
// ("Ctrl+Shift+4"), empty when it has none registered.
struct VeskShellActions {
    std::function<void(const QString& actionName)> activateAction; // the names of VeskShellRequest
    std::function<QString(const QString& actionName)> shortcutText;
};

}
