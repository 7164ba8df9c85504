/*
 * Turns the callbacks in VeskShellActions into a menu: each entry passes an action name to
 * activateAction, so what a click leads to is decided by the caller.
 */
#include "KivoVeskApp/Shell/VeskShellMenu.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

namespace kivo {

QMenu* buildShellTrayMenu(const VeskShellActions& actions, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto add = [menu, &actions](const QString& title, const QString& name) {
        QAction* action = menu->addAction(title);
        // The function is captured by copy, since `actions` is a reference that may be gone by the
        // time an entry is clicked; an empty one makes the click do nothing.
        QObject::connect(action, &QAction::triggered, menu, [activate = actions.activateAction, name] {
            if (activate)
                activate(name);
        });
        return action;
    };
    QAction* area = add(QStringLiteral("Capture Area"), QStringLiteral("capture-area"));
    add(QStringLiteral("Open Image\u2026"), QStringLiteral("open"));
    menu->addSeparator();
    add(QStringLiteral("Quit Kivo Vesk"), QStringLiteral("quit"));
    auto refresh = [area, shortcutText = actions.shortcutText] {
        // With no callback or an empty text the key sequence is empty, which clears a shortcut
        // shown before.
        const QString text = shortcutText ? shortcutText(QStringLiteral("capture-area")) : QString();
        // Shown only: the global key is the desktop grab, not the menu's.
        area->setShortcut(QKeySequence(text));
        area->setShortcutContext(Qt::WidgetShortcut);
    };
    refresh();
    QObject::connect(menu, &QMenu::aboutToShow, menu, refresh);
    return menu;
}

}
