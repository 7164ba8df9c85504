#include "KivoVeskApp/CaptureFlow/PlatformWindowVisibility.h"

#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformwindow.h>

namespace kivo {

bool PlatformWindowVisibility::setShown(QWidget* widget, bool shown)
{
    QWindow* window = widget ? widget->windowHandle() : nullptr;
    QPlatformWindow* platform = window ? window->handle() : nullptr;
    if (!platform)
        return false;
    platform->setVisible(shown);
    // A modal dialog away blocks nothing: the capture's overlay and the
    // recording's bar, shown meanwhile, take the keys and the pointer.
    setBlocking(widget, shown);
    if (shown) {
        // The new surface (Wayland) or the mapped window (X11) has no picture
        // until the widget draws one.
        widget->update();
        window->requestUpdate();
    }
    return true;
}

void PlatformWindowVisibility::setBlocking(QWidget* widget, bool blocking)
{
    QWindow* window = widget ? widget->windowHandle() : nullptr;
    if (!window || !window->isModal())
        return;
    if (blocking)
        QGuiApplicationPrivate::showModalWindow(window);
    else
        QGuiApplicationPrivate::hideModalWindow(window);
}

}
