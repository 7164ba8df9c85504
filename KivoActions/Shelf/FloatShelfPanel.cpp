/*
 * Builds the shelf's top-level window and passes its window events on to the shelf. The
 * constructor stacks the float surface on the backdrop and then writes the X11 properties; on
 * other platforms that last step does nothing. Activation, deactivation and moves go to the shelf
 * after Qt's own handling, while a resize is dealt with here by stretching both layers.
 */
#include "KivoActions/Shelf/FloatShelfPanel.h"

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoActions/Shelf/FloatSurface.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

namespace kivo {

namespace {

// Waits for the server's answer. The 0 asks it to create a missing atom; a failed request gives
// XCB_ATOM_NONE. The reply belongs to the caller, and free accepts null.
xcb_atom_t shelfPanelAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

}

FloatShelfPanel::FloatShelfPanel(FloatShelf& shelf)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_shelf(shelf)
{
    setWindowTitle(QStringLiteral("Kivo Float"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Has to be set before winId() creates the native window. It depends on a compositor, which
    // blends the corners outside the rounded shape.
    setAttribute(Qt::WA_TranslucentBackground, PlissaSurfaces::windowSystemComposites());
    resize(FloatShelf::panelWidth, 80);
    m_backdrop = new PlissaSurfaceView(PlissaSurface::panel, SurfaceShape::roundedRectangle(14), false, this);
    m_surface = new FloatSurface(shelf, m_backdrop);
    pinToEveryWorkspace();
}

void FloatShelfPanel::pinToEveryWorkspace()
{
    // The window manager reads the desktop before it maps the window: all
    // desktops (0xFFFFFFFF), and sticky for managers that look at the state.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // Asking for the id creates the native window if there is none yet, so the properties can be
    // set before it is mapped.
    const auto window = xcb_window_t(winId());
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, shelfPanelAtom(connection, "_NET_WM_DESKTOP"),
        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    const xcb_atom_t states[] = { shelfPanelAtom(connection, "_NET_WM_STATE_STICKY"),
        shelfPanelAtom(connection, "_NET_WM_STATE_ABOVE"), shelfPanelAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR") };
    // Replaces the whole state list; the count 3 must match the array.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, shelfPanelAtom(connection, "_NET_WM_STATE"),
        XCB_ATOM_ATOM, 32, 3, states);
    xcb_flush(connection);
}

bool FloatShelfPanel::event(QEvent* event)
{
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        m_shelf.panelBecameKey();
    else if (event->type() == QEvent::WindowDeactivate)
        m_shelf.panelResignedKey();
    return handled;
}

void FloatShelfPanel::moveEvent(QMoveEvent* event)
{
    // Qt reports moves made by the program as well as by the user, so the shelf hears of both.
    QWidget::moveEvent(event);
    m_shelf.panelMoved();
}

void FloatShelfPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The backdrop goes first, because the surface takes its size from it.
    m_backdrop->setGeometry(rect());
    m_surface->setGeometry(m_backdrop->rect());
}

}
