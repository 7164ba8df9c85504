#include "KivoVeskApp/Shell/VeskEditorKeyEquivalents.h"

#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace kivo {

namespace {

// Whether the key reached a widget of the editor's window. The active window
// alone does not say: a key another window of ours passes on (the recording's
// bar, while the desktop has yet to hand it the keyboard from the editor)
// comes while the editor is still the active window. The key is judged where
// it reaches a widget, not on its way through the editor's platform window:
// by then the bar's own filter has taken a key that was meant for it.
bool sentToWindow(QObject* watched, QWidget* window)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == window;
}

}

VeskEditorKeyEquivalents::VeskEditorKeyEquivalents(VeskEditorCoordinator& coordinator, QObject* parent)
    : QObject(parent)
    , m_coordinator(coordinator)
{
}

bool VeskEditorKeyEquivalents::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier) || (key->key() != Qt::Key_S && key->key() != Qt::Key_W))
        return QObject::eventFilter(watched, event);
    QWidget* active = QApplication::activeWindow();
    for (const auto& controller : m_coordinator.controllers()) {
        if (!active || controller->window() != active || !sentToWindow(watched, active))
            continue;
        // Keys typed into a modal alert of the editor stay the alert's.
        if (QApplication::activeModalWidget())
            return false;
        const Qt::KeyboardModifiers passed = modifiers & Qt::AltModifier;
        if (key->key() == Qt::Key_W)
            active->close();
        else if (modifiers & Qt::ShiftModifier)
            controller->saveAs(passed);
        else
            controller->save(passed);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}
