#pragma once

#include <QtCore/QString>
#include <QtCore/Qt>

namespace kivo {

// Whether a key press is the editor's copy shortcut: the letter C (either
// case, so Caps Lock counts) with Ctrl and neither Shift nor Meta. Alt is not
// looked at: Ctrl+Alt+C copies and keeps the editor open.
bool isCopyShortcut(int key, Qt::KeyboardModifiers modifiers);

// What the router does with a copy shortcut aimed at an editor window.
enum class VeskCopyRoute { passOn, copySelectedText, copyImage };

struct VeskCopyContext {
    bool hasCanvas = true;
    bool sheetAttached = false;   // a window-modal dialog over the editor
    bool appModalActive = false;  // any application-modal window up
    bool textEditorHasSelection = false;
};

// The decision after the event was recognised as the shortcut.
VeskCopyRoute routeCopy(const VeskCopyContext& context);

}
