/*
 * Filters the application's native X events for a list of window ids and reports each listed
 * window that is destroyed or found unmapped. watch() sets the list and installs the filter on
 * first need, and clear() or the destructor takes it out again. A reported window leaves the list,
 * so it is reported once unless it is watched anew.
 */
#include "KivoVeskApp/CaptureFlow/X11OverlayWindowWatch.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace {

xcb_connection_t* watchConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}

X11OverlayWindowWatch::X11OverlayWindowWatch(Lost lost)
    : m_lost(std::move(lost))
{
}

X11OverlayWindowWatch::~X11OverlayWindowWatch()
{
    clear();
}

void X11OverlayWindowWatch::watch(std::vector<std::uint32_t> windows)
{
    m_windows = std::move(windows);
    // Later calls only replace the list, since the filter is installed once. An empty list leaves
    // it installed but idle.
    if (!m_installed && !m_windows.empty() && watchConnection()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
    }
}

void X11OverlayWindowWatch::clear()
{
    m_windows.clear();
    // The application object may already be gone when the watch is destroyed.
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_installed = false;
}

bool X11OverlayWindowWatch::isWatched(std::uint32_t window) const
{
    return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
}

// Asks the server and blocks for its answer. No reply means the id no longer names a window; a
// window mapped under an unmapped parent still counts as shown.
X11OverlayWindowWatch::WindowState X11OverlayWindowWatch::stateOf(std::uint32_t window)
{
    xcb_connection_t* connection = watchConnection();
    if (!connection)
        return WindowState::gone;
    auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const WindowState state = !reply ? WindowState::gone
        : reply->map_state == XCB_MAP_STATE_UNMAPPED ? WindowState::unmapped
                                                     : WindowState::shown;
    std::free(reply);
    return state;
}

void X11OverlayWindowWatch::lose(std::uint32_t window, bool destroyed)
{
    // Removed before the callback, so the callback may call watch() or clear(). It also stops a
    // second report when a destroy event follows the unmap that already found the window gone.
    std::erase(m_windows, window);
    m_lost(window, destroyed);
}

bool X11OverlayWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message || m_windows.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client through SendEvent; masking it lets
    // those match as well.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY) {
        const auto window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        if (isWatched(window))
            lose(window, true);
    } else if (type == XCB_UNMAP_NOTIFY) {
        // An unmap of our own from an earlier presentation may arrive after
        // the window was shown again: the window's state now is what counts.
        // A destroyed window is unmapped first, and is gone by now.
        const auto window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        if (!isWatched(window))
            return false;
        if (const WindowState state = stateOf(window); state != WindowState::shown)
            lose(window, state == WindowState::gone);
    }
    // The event is never consumed: Qt still has to handle it for its own windows.
    return false;
}

}
