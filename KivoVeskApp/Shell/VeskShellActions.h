#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace kivo {

// What the tray menu and the launcher window can ask of the application.
// `shortcutText` gives the text of a capture mode's shortcut as it stands now
// ("Ctrl+Shift+4"), empty when it has none registered.
struct VeskShellActions {
    std::function<void(const QString& actionName)> activateAction; // the names of VeskShellRequest
    std::function<QString(const QString& actionName)> shortcutText;
    // The job center's window ("Jobs…"); none: no such entry.
    std::function<void()> openJobs;
    // "Undo Move" and the like: the newest finished job's undo, the entry
    // disabled while none can be undone; none: no undo entry.
    std::function<std::optional<QString>()> undoTitle;
    std::function<void()> undoLast;
};

}
