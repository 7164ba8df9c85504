/*
 * Opens a menu from a bar button and follows it until it hides. A click or an opening key leads to
 * showMenu, which asks the factory for a menu, places it and pops it up. m_open marks the menu as
 * showing and blocks a second opening until the hide handler clears it.
 */
#include "KivoVeskApp/Recording/VeskRecordingMenuButton.h"

#include "KivoVeskApp/Editor/VeskMenuItem.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>

namespace kivo {

VeskRecordingMenuButton::VeskRecordingMenuButton(QWidget* parent)
    : VeskBarButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &VeskRecordingMenuButton::showMenu);
}

void VeskRecordingMenuButton::setAccessibility(const QString& label, const QString& value, const QString& help)
{
    setAccessibleName(label);
    setAccessibleDescription(help);
    setToolTip(help);
    // QWidget has no setter for an accessible value, so it travels as a dynamic property.
    setProperty("accessibleValue", value);
}

void VeskRecordingMenuButton::showMenu()
{
    if (!isEnabled() || !window() || !m_makeMenu || m_open)
        return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QMenu* menu = m_makeMenu();
    if (!menu)
        return;
    m_open = menu;
    const QRect control(mapToGlobal(QPoint(0, 0)), size());
    // The size hint stands in for the height, as the menu has not been shown yet.
    const QPoint origin = veskMenuOrigin(control, screen->availableGeometry(), menu->sizeHint().height());
    setOpenState(true);
    // Connected before the popup, which returns at once. The menu is still emitting its signal
    // here, so it is deleted later, not on the spot.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        setOpenState(false);
        if (m_open == menu)
            m_open = nullptr;
        // A menu that someone keeps current (the window menu) outlives its opening.
        if (!menu->property(keptMenuProperty).toBool())
            menu->deleteLater();
    });
    menu->popup(origin);
}

void VeskRecordingMenuButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
        showMenu();
        return;
    default:
        VeskBarButton::keyPressEvent(event);
    }
}

}
