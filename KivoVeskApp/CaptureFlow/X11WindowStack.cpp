/*
 * Finds where windows lie in the X stack by querying the server over Qt's own connection, and asks
 * the window manager to move one. The root lists its direct children in stacking order, so a
 * window is first traced up to its ancestor just below the root, and windowAbove() goes down again
 * from such a frame to the client inside. Nothing is kept between calls: an answer is a snapshot,
 * and the stack may change while it is being read.
 */
#include "KivoVeskApp/CaptureFlow/X11WindowStack.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kivo {

namespace {

// Null before the application object exists and on platforms other than X11; the public methods
// turn that into their "none" answers.
xcb_connection_t* x11StackConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template <class Reply>
using X11StackReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The root's child that holds the window: the window manager's frame, or
// the window itself when it is unmanaged or withdrawn.
xcb_window_t x11StackTopLevel(xcb_connection_t* connection, xcb_window_t window)
{
    // For a client in a frame, the first pass finds the frame as parent and steps up, the second
    // finds the root as parent and stops with the frame. The bound ends the climb if windows are
    // reparented meanwhile. A failed query returns the window reached so far.
    for (int depth = 0; depth < 16; ++depth) {
        X11StackReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_NONE)
            break;
        window = tree->parent;
    }
    return window;
}

bool x11StackViewable(xcb_connection_t* connection, xcb_window_t window)
{
    // Viewable is stricter than mapped: X reports it when the window and its ancestors are all
    // mapped. A failed query, as for a window destroyed meanwhile, counts as not viewable.
    X11StackReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The client window a window manager's frame holds (the window with
// WM_STATE, the frame itself when it has it); none for a window no window
// manager manages (a popup, the manager's own windows).
xcb_window_t x11StackClient(xcb_connection_t* connection, xcb_window_t window, int depth = 0)
{
    // Looked up with only-if-exists set: when no client has ever made the atom, no window can
    // carry the property and the search ends.
    static const char name[] = "WM_STATE";
    X11StackReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_NONE)
        return XCB_NONE;
    // Zero length asks for no data, as the type alone tells whether the property is there: it is
    // none when the property is missing.
    X11StackReply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr),
        &std::free);
    if (state && state->type != XCB_NONE)
        return window;
    // The frame is depth 0, so its children and grandchildren are still tested, but nothing
    // deeper. This bounds the round trips spent on a window with a large tree.
    if (depth >= 2)
        return XCB_NONE;
    X11StackReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!tree)
        return XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Depth first: the first branch that holds a client wins, and zero from a branch means going
    // on to the next.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (const xcb_window_t client = x11StackClient(connection, children[i], depth + 1))
            return client;
    return XCB_NONE;
}

// The root's children, bottom to top.
std::vector<xcb_window_t> x11StackOrder(xcb_connection_t* connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    X11StackReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

}

bool X11WindowStack::viewable(unsigned long window)
{
    xcb_connection_t* connection = x11StackConnection();
    if (!connection || !window)
        return false;
    xcb_flush(connection);
    return x11StackViewable(connection, x11StackTopLevel(connection, xcb_window_t(window)));
}

int X11WindowStack::height(unsigned long window)
{
    xcb_connection_t* connection = x11StackConnection();
    if (!connection || !window)
        return -1;
    const std::vector<xcb_window_t> stack = x11StackOrder(connection);
    // The index counts unmapped and unmanaged siblings too, so heights serve to compare windows,
    // not to count the visible ones.
    const auto it = std::find(stack.begin(), stack.end(), x11StackTopLevel(connection, xcb_window_t(window)));
    return it == stack.end() ? -1 : int(it - stack.begin());
}

unsigned long X11WindowStack::windowAbove(unsigned long window, const std::vector<unsigned long>& leaving)
{
    xcb_connection_t* connection = x11StackConnection();
    if (!connection || !window)
        return 0;
    // The stack holds frames, so the leaving windows are traced to theirs before they can be
    // compared with its entries.
    std::vector<xcb_window_t> leavingTops;
    for (unsigned long other : leaving)
        leavingTops.push_back(x11StackTopLevel(connection, xcb_window_t(other)));
    const std::vector<xcb_window_t> stack = x11StackOrder(connection);
    auto it = std::find(stack.begin(), stack.end(), x11StackTopLevel(connection, xcb_window_t(window)));
    if (it == stack.end())
        return 0;
    // Starts one above the window's own frame. With the stack A, W, L, popup, B from the bottom
    // and L leaving, asking for W passes over L, finds no client in the popup and returns the
    // client in B.
    for (++it; it != stack.end(); ++it) {
        if (std::find(leavingTops.begin(), leavingTops.end(), *it) != leavingTops.end() || !x11StackViewable(connection, *it))
            continue;
        if (const xcb_window_t client = x11StackClient(connection, *it))
            return client;
    }
    return 0;
}

void X11WindowStack::restackBelow(unsigned long window, unsigned long sibling)
{
    xcb_connection_t* connection = x11StackConnection();
    if (!connection || !window || !sibling)
        return;
    static const char name[] = "_NET_RESTACK_WINDOW";
    // Here the atom is made if missing, so a null reply means the request itself failed.
    X11StackReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    if (!atom)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Zeroed first, so the data words not set below go out as 0. The struct is exactly the 32
    // bytes xcb_send_event reads.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom->atom;
    event.data.data32[0] = 2; // from a pager: the user's own arrangement
    event.data.data32[1] = std::uint32_t(sibling);
    event.data.data32[2] = XCB_STACK_MODE_BELOW;
    // Sent to the root with these masks so that it reaches the window manager, which is the client
    // that selects substructure redirection there. The event names the window to move in its own
    // field.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    // No reply is waited for, so nothing else would push the request out now. The stack may still
    // be unchanged when this returns.
    xcb_flush(connection);
}

}
