#pragma once

#include <QtCore/QSizeF>

#include <functional>
#include <optional>

namespace kivo {

class Clock;
class Defaults;
class Pasteboard;
struct VeskUploadWorkflow;

// What an editor takes from the program: preferences, time, the clipboard.
// Tests pass in-memory ones; the program passes the standard ones.
struct VeskEditorEnvironment {
    Defaults* defaults = nullptr;     // none: the standard preferences
    Clock* clock = nullptr;           // none: the system clock
    Pasteboard* pasteboard = nullptr; // none: the system clipboard
    // The screen's available size for the first window size; none asks the
    // primary screen (and without one the size limit is 1296 x 810).
    std::optional<QSizeF> screenAvailable;
    bool useScreen = true;
    // Builds the objects an upload runs through; none: the shared store.
    std::function<VeskUploadWorkflow()> uploadWorkflow;
};

}
