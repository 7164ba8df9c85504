#pragma once

// What the drivers that time "to the pixels on the display" share: a filter
// that notes a widget's paint, and a round trip that returns once the X server
// has done everything sent before it (the backing store's put included).

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kivo::bench {

class PaintProbe : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Nothing to wait for offscreen.
inline void serverRoundTrip()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}
