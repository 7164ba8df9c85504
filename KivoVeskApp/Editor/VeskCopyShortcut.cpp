/*
 * Recognises the copy shortcut from a key and its modifiers, then chooses what to copy, if
 * anything, from the editor's current situation.
 */
#include "KivoVeskApp/Editor/VeskCopyShortcut.h"

namespace kivo {

bool isCopyShortcut(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_C)
        return false;
    const auto masked = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
    return masked == Qt::ControlModifier;
}

VeskCopyRoute routeCopy(const VeskCopyContext& context)
{
    // Blocking conditions come first, so they win even over selected text.
    if (context.sheetAttached || context.appModalActive || !context.hasCanvas)
        return VeskCopyRoute::passOn;
    return context.textEditorHasSelection ? VeskCopyRoute::copySelectedText : VeskCopyRoute::copyImage;
}

}
