/*
 * Answers two questions about the desktop by asking it afresh at each call, with nothing
 * remembered in between. The tray check tries the session bus first and turns to the X selection
 * when no StatusNotifier host is reported. The menu check walks the root window's children and
 * looks for a viewable one of a menu type that is not ours. Both X checks borrow Qt's own
 * connection and answer false when the app does not run on X11. The calls wait for their replies,
 * so they hold up the calling thread.
 */
#include "KivoVeskApp/Shell/VeskTrayHost.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kivo::VeskTrayHost {

namespace {

// A watcher that is gone or slow must not hold up the app's start.
constexpr int trayHostCallTimeoutMs = 500;

bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // Looking the name up first means no property call goes to a watcher that nobody runs.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, trayHostCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its answer in a D-Bus variant, so the Boolean has to be unwrapped from
    // there first.
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayOwned()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    int screenNumber = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string text = display;
        // Only a dot after the colon starts a screen number: ":0.1" gives 1, while ":0" and
        // "a.b:0" keep 0.
        if (const auto dot = text.rfind('.'); dot != std::string::npos && text.find(':') < dot)
            screenNumber = std::atoi(text.c_str() + dot + 1);
    }
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    // The 1 asks for the atom only if it already exists, so the question does not create the name.
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever named it: no tray
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed request gives a null reply, which counts as no tray; free accepts null.
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

}

bool available()
{
    return statusNotifierHostRegistered() || xembedTrayOwned();
}

bool otherProgramsMenuShown()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    const auto atomOf = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    const xcb_atom_t windowType = atomOf("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t menuTypes[] = { atomOf("_NET_WM_WINDOW_TYPE_POPUP_MENU"), atomOf("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") };
    // Qt windows without a handle have no X window yet. They are skipped because winId() would
    // create one.
    std::set<xcb_window_t> ours;
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle())
            ours.insert(xcb_window_t(window->winId()));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Only direct children of the first screen's root are listed. Menus normally bypass the window
    // manager, so they sit there and not inside a frame.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // Every question asked before any answer is read: one round trip.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> types;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection, children[i]));
        // Reads at most 16 atoms, since the length counts 32-bit units. A window may list several
        // types in order of preference, so the menu type need not come first.
        types.push_back(xcb_get_property(connection, 0, children[i], windowType, XCB_ATOM_ATOM, 0, 16));
    }
    bool shown = false;
    for (int i = 0; i < count; ++i) {
        // Both replies are fetched for every child, even after a match, because each one asked for
        // has to be collected and freed. A window that closed since the tree was read gives null
        // and is passed over.
        xcb_get_window_attributes_reply_t* state = xcb_get_window_attributes_reply(connection, attributes[i], nullptr);
        xcb_get_property_reply_t* type = xcb_get_property_reply(connection, types[i], nullptr);
        const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
        if (!shown && viewable && type && !ours.count(children[i])) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type));
            const int atomCount = xcb_get_property_value_length(type) / int(sizeof(xcb_atom_t));
            for (int a = 0; a < atomCount; ++a)
                shown = shown || atoms[a] == menuTypes[0] || atoms[a] == menuTypes[1];
        }
        std::free(state);
        std::free(type);
    }
    std::free(tree);
    return shown;
}

}
