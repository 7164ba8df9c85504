/*
 * Builds a timed log of window and key events in one string, fed by a filter on the application
 * object. The constructor starts the clock before the filter goes in, since eventFilter hands its
 * steps to note, which reads the elapsed time. Each note then asks Qt for its active window and
 * the X server for its focus, the latter at the cost of a blocking round trip.
 */
#include "X11FocusTrail.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kivo::test {

namespace {

std::string focusTrailStep(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
        return "shown";
    case QEvent::Hide:
        return "hidden";
    case QEvent::WindowActivate:
        return "activated";
    case QEvent::WindowDeactivate:
        return "left";
    default:
        return "event " + std::to_string(int(type));
    }
}

std::string focusTrailTitle(const QWidget* window)
{
    const QString title = window->windowTitle();
    return title.isEmpty() ? std::string(window->metaObject()->className()) : "\"" + title.toStdString() + "\"";
}

}

X11FocusTrail::X11FocusTrail()
{
    m_clock.start();
    qApp->installEventFilter(this);
}

X11FocusTrail::~X11FocusTrail()
{
    qApp->removeEventFilter(this);
}

void X11FocusTrail::note(const std::string& step)
{
    const QWidget* active = QApplication::activeWindow();
    m_text += "\n  " + std::to_string(m_clock.elapsed()) + " ms: " + step + " (Qt's active " + (active ? focusTrailTitle(active) : "none")
        + ", X focus " + windowName(focusedWindow()) + ")";
}

bool X11FocusTrail::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application, so QWindow and other non-widget objects pass here too;
    // the cast below needs a widget.
    if (!watched->isWidgetType())
        return false;
    const auto* widget = static_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        note("key " + QKeySequence(key->key()).toString().toStdString() + (key->spontaneous() ? " from X" : " passed on") + " to "
            + focusTrailTitle(widget->window()));
    } else if (widget->isWindow() && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowActivate || type == QEvent::WindowDeactivate)) {
        // Child widgets are told of activation as well; isWindow() keeps one step per window.
        note(focusTrailTitle(widget) + " " + focusTrailStep(type));
    }
    // False lets the event travel on, so recording does not alter what the test observes.
    return false;
}

WId X11FocusTrail::focusedWindow()
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const WId focused = reply ? reply->focus : 0;
    std::free(reply);
    return focused;
}

std::string X11FocusTrail::windowName(WId window)
{
    // internalWinId() only reads the id, where winId() would create a native window.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->internalWinId() == window)
            return focusTrailTitle(widget);
    return "window " + std::to_string(window);
}

}
