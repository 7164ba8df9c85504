#include "KivoVeskApp/Shell/VeskEditorKeyEquivalents.h"

#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace kivo {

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
        if (!active || controller->window() != active)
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
