/*
 * Hands a Ctrl+C pressed in an editor window, or in a window parented to one, to that editor's own
 * copy handling, through one event filter on the application that looks the editor up at each key
 * press.
 */
#include "KivoVeskApp/Editor/VeskEditorCopyRouting.h"

#include "KivoVeskApp/Editor/VeskEditorWindow.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

namespace kivo {

VeskEditorCopyRouting& VeskEditorCopyRouting::shared()
{
    static auto* routing = new VeskEditorCopyRouting;
    return *routing;
}

void VeskEditorCopyRouting::registerWindow(VeskEditorWindow& window)
{
    // Editors destroyed since the last registration have left null pointers; they are dropped
    // here.
    std::erase_if(m_editors, [](const auto& editor) { return editor.isNull(); });
    if (std::find(m_editors.begin(), m_editors.end(), &window) == m_editors.end())
        m_editors.emplace_back(&window);
    if (!m_installed && qApp) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
}

VeskEditorWindow* VeskEditorCopyRouting::editorFor(QObject* receiver) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    QWidget* window = widget ? widget->window() : QApplication::activeWindow();
    while (window) {
        for (const auto& editor : m_editors) {
            if (editor == window)
                return editor.data();
        }
        // A popover's own window is no editor, so the search goes on from its parent's window; a
        // window without a parent ends it.
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    }
    return nullptr;
}

bool VeskEditorCopyRouting::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    // An unhandled key press travels on to the parents, and the filter sees
    // each delivery; a handled one is consumed here, so it copies once.
    VeskEditorWindow* editor = editorFor(watched);
    return editor && editor->handleCopyShortcut(key);
}

}
