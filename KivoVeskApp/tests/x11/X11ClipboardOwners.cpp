/*
 * Two programs that own the X clipboard until another client takes it, each printing "ready" once
 * it has claimed it. One leaves the protocol to Qt and offers a whole file; the other speaks it
 * through xcb and hands its data over piece by piece. There the reader sets the pace: each time it
 * deletes the property, the event loop writes the next piece, with one transfer record holding the
 * progress. Both read their arguments from argv[2] on and need all of them.
 */
#include "X11ClipboardOwners.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace kivo::test {

// Offers the file named by argv[2] as a PNG, with argv[3] as the password manager hint, or "-" for
// no hint. Returns 2 when the file cannot be opened. The clipboard takes ownership of the mime
// data, so it is not deleted here.
int runQtClipboardOwner(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const std::string hint = argv[3];
    auto* mime = new QMimeData;
    mime->setData("image/png", file.readAll());
    if (hint != "-")
        mime->setData("x-kde-passwordManagerHint", QByteArray::fromStdString(hint));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    // The signal also comes for other selections, so the program quits only when the clipboard
    // itself has a new owner.
    QObject::connect(clipboard, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            app.quit();
    });
    // An owner whose test died must not stay forever.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    std::cout << "ready" << std::endl;
    return app.exec();
}

namespace {

// Waits for the server's reply and creates the atom if it does not exist yet; XCB_NONE means the
// request failed.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Ends the answer to one request. Call it after writing the property, because the requestor reads
// the property when this event arrives; XCB_NONE as property tells it that the conversion was
// refused.
void notifyRequestor(xcb_connection_t* connection, const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

}

// Takes the type, the total bytes, the size to announce and the piece size. The announced size
// goes only into the INCR property, so it may differ from the total that is sent. Returns 2
// without a display, 3 when the clipboard could not be claimed, and 0 when the event loop ends.
int runStreamingClipboardOwner(int argc, char** argv)
{
    const std::string type = argv[2];
    const std::uint64_t total = std::strtoull(argv[3], nullptr, 10);
    const std::uint32_t announced = std::uint32_t(std::strtoul(argv[4], nullptr, 10));
    std::uint32_t pieceBytes = std::uint32_t(std::strtoul(argv[5], nullptr, 10));

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Big requests let one piece be larger than 256 KiB.
    const std::uint32_t largestRequest = xcb_get_maximum_request_length(connection) * 4;
    // The 1024 bytes leave room for the request's own header beside the data.
    pieceBytes = std::min<std::uint32_t>(pieceBytes, largestRequest - 1024);

    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(connection, "TARGETS");
    const xcb_atom_t incremental = internAtom(connection, "INCR");
    const xcb_atom_t offered = internAtom(connection, type);
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    // Claiming a selection gives no reply, so asking for the owner shows whether it worked.
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection,
        xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return 3;
    std::cout << "ready" << std::endl;

    std::vector<char> piece(pieceBytes, '\x5a');
    const char signature[] = "\x89PNG\r\n\x1a\n";
    struct Transfer {
        bool active = false;
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::uint64_t sent = 0;
    } transfer;

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client; without it both kinds compare alike.
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (kind == XCB_SELECTION_REQUEST) {
            auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            // Older clients may name no property; the convention is then to use the target atom.
            const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
            if (request->target == targets) {
                const xcb_atom_t list[] = { targets, offered };
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM,
                    32, 2, list);
                notifyRequestor(connection, request, property);
            } else if (request->target == offered && !transfer.active) {
                // Watch the requestor's window: each delete asks for the next
                // piece, its destruction ends the transfer.
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                // Selected before the INCR property is written, so the deletion that starts the
                // transfer cannot be missed.
                xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, incremental, 32, 1,
                    &announced);
                notifyRequestor(connection, request, property);
                transfer = Transfer { true, request->requestor, property, 0 };
            } else {
                // Other targets are refused, and so is a second reader while a transfer runs,
                // since there is only one record.
                notifyRequestor(connection, request, XCB_NONE);
            }
            xcb_flush(connection);
        } else if (kind == XCB_PROPERTY_NOTIFY && transfer.active) {
            auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->window == transfer.requestor && change->atom == transfer.property
                && change->state == XCB_PROPERTY_DELETE) {
                // With a total of 100000 and pieces of 40000, the deletions bring 40000, 40000,
                // 20000 and then 0 bytes. The empty piece is what tells the reader that the data
                // is over, so it must be written too.
                const std::uint64_t left = total - transfer.sent;
                const std::uint32_t length = std::uint32_t(std::min<std::uint64_t>(left, pieceBytes));
                if (transfer.sent == 0)
                    std::memcpy(piece.data(), signature, std::min<std::size_t>(8, piece.size()));
                else if (piece.size() >= 8)
                    std::memset(piece.data(), '\x5a', 8);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, offered, 8,
                    length, piece.data());
                xcb_flush(connection);
                transfer.sent += length;
                if (length == 0) {
                    std::cout << "complete " << transfer.sent << std::endl;
                    transfer.active = false;
                }
            }
        } else if (kind == XCB_DESTROY_NOTIFY && transfer.active) {
            auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (destroyed->window == transfer.requestor) {
                // The count is what was written to the property, not what the reader took.
                std::cout << "abandoned " << transfer.sent << std::endl;
                transfer.active = false;
            }
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}

}
