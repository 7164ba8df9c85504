/*
 * Builds a menu from the current items each time it opens and runs it beside the control. A click
 * and the opening keys both lead to popUp(), which blocks until the menu closes, with the button
 * marked open meanwhile.
 */
#include "KivoVeskApp/Editor/VeskBarMenu.h"

#include "PlissaCore/PlissaSymbolImage.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>

namespace kivo {

VeskBarMenu::VeskBarMenu(QWidget* parent)
    : VeskBarButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &VeskBarMenu::popUp);
}

std::unique_ptr<QMenu> VeskBarMenu::buildMenu()
{
    auto menu = std::make_unique<QMenu>();
    // With no item source set, the menu is simply empty.
    for (const VeskMenuItem& item : m_items ? m_items() : std::vector<VeskMenuItem> {}) {
        // An item without an action becomes a separator; its title and symbol are ignored.
        if (!item.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        if (item.symbol)
            action->setIcon(PlissaSymbolImage::bundledIcon(*item.symbol));
        // The callback is copied, as the item list is gone once the menu has been built.
        connect(action, &QAction::triggered, this, [action = item.action] { action(); });
    }
    return menu;
}

void VeskBarMenu::popUp()
{
    if (!isEnabled() || !window())
        return;
    QScreen* screen = this->screen();
    if (!screen)
        return;
    auto menu = buildMenu();
    const QRect control(mapToGlobal(QPoint(0, 0)), size());
    const QPoint origin = veskMenuOrigin(control, screen->availableGeometry(), menu->sizeHint().height());
    setOpenState(true);
    menu->exec(origin);
    setOpenState(false);
}

void VeskBarMenu::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class sees them: it would also turn Space into a click on release and
    // open the menu a second time.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Down) {
        popUp();
        return;
    }
    VeskBarButton::keyPressEvent(event);
}

}
