#include "Platform/PasteboardX11Reader.h"

#include "Platform/PasteboardReadError.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace kivo {

// Named rather than anonymous: unity builds join this file with others.
namespace x11_selection {

using SteadyClock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Largest piece of a property asked for in one request (in bytes); a large
// property comes in several requests so that no single reply is huge.
constexpr std::uint32_t chunkBytes = 1u << 20;
// The owner's list of targets is a few dozen atoms.
constexpr std::int64_t maximumTargetsBytes = 64 * 1024;

[[noreturn]] void fail(PasteboardReadError::Case errorCase)
{
    throw PasteboardReadError(errorCase);
}

// A window that exists for one transfer. Destroying it is how an abandoned
// transfer ends: the owner's next write to it fails, and whatever it was still
// going to send has nowhere to land.
class TransferWindow {
public:
    TransferWindow(xcb_connection_t* connection, std::uint32_t root)
        : m_connection(connection)
        , m_window(xcb_generate_id(connection))
    {
        const std::uint32_t values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    ~TransferWindow()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        // Events for the window that were already on their way are of no use to
        // the next transfer, which has a window of its own.
        while (auto* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }
    TransferWindow(const TransferWindow&) = delete;
    TransferWindow& operator=(const TransferWindow&) = delete;

    xcb_window_t id() const { return m_window; }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
};

// The next event that `wanted` accepts; null when the deadline passes or the
// connection breaks. Other events are dropped: this connection exists only for
// the transfers.
template<class Wanted>
Reply<xcb_generic_event_t> waitForEvent(xcb_connection_t* connection, SteadyClock::time_point deadline, Wanted wanted)
{
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            Reply<xcb_generic_event_t> event(raw);
            if (wanted(event.get()))
                return event;
        }
        if (xcb_connection_has_error(connection))
            return nullptr;
        const auto now = SteadyClock::now();
        if (now >= deadline)
            return nullptr;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
        int result = ::poll(&descriptor, 1, int(std::min<long long>(remaining, 60'000)));
        if (result < 0 && errno != EINTR)
            return nullptr;
    }
}

std::uint8_t eventType(const xcb_generic_event_t* event)
{
    return event->response_type & 0x7f;
}

struct PropertyShape {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::uint32_t bytes = 0;
};

// The property's type and size, without taking in any of its bytes.
std::optional<PropertyShape> probe(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return PropertyShape { reply->type, reply->format, reply->bytes_after };
}

// Appends the property's bytes to `bytes` piece by piece; the total may never
// pass `maximumBytes` (an owner could rewrite the property while we read).
void readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, std::string& bytes,
    std::int64_t maximumBytes)
{
    std::uint32_t offsetWords = 0;
    for (;;) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offsetWords, chunkBytes / 4),
            nullptr));
        if (!reply || reply->type == XCB_NONE)
            fail(PasteboardReadError::Case::failed);
        const int length = xcb_get_property_value_length(reply.get());
        if (length < 0)
            fail(PasteboardReadError::Case::failed);
        if (std::int64_t(bytes.size()) + length > maximumBytes)
            fail(PasteboardReadError::Case::tooLarge);
        bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), std::size_t(length));
        if (reply->bytes_after == 0)
            return;
        // Only the last piece of a property can end off a 32-bit boundary.
        if (length == 0 || length % 4 != 0)
            fail(PasteboardReadError::Case::failed);
        offsetWords += std::uint32_t(length / 4);
    }
}

}

// The helpers are named per function body below, never for the whole file,
// so that they do not leak into the files a unity build joins this one with.

std::unique_ptr<PasteboardX11Reader> PasteboardX11Reader::connect()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection)
        return nullptr;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<PasteboardX11Reader>(new PasteboardX11Reader(connection, screens.data->root));
}

PasteboardX11Reader::PasteboardX11Reader(xcb_connection_t* connection, std::uint32_t root)
    : m_connection(connection)
    , m_root(root)
{
}

PasteboardX11Reader::~PasteboardX11Reader()
{
    xcb_disconnect(m_connection);
}

std::uint32_t PasteboardX11Reader::atom(std::string_view name)
{
    using namespace x11_selection;
    auto found = m_atoms.find(name);
    if (found != m_atoms.end())
        return found->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, std::uint16_t(name.size()), name.data()), nullptr));
    if (!reply)
        fail(PasteboardReadError::Case::failed);
    m_atoms.emplace(std::string(name), reply->atom);
    m_names.emplace(reply->atom, std::string(name));
    return reply->atom;
}

std::string PasteboardX11Reader::atomName(std::uint32_t atom)
{
    using namespace x11_selection;
    auto found = m_names.find(atom);
    if (found != m_names.end())
        return found->second;
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
    if (!reply)
        return {};
    std::string name(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())));
    m_names.emplace(atom, name);
    m_atoms.emplace(name, atom);
    return name;
}

std::vector<std::string> PasteboardX11Reader::targets(std::string_view selection)
{
    using namespace x11_selection;
    std::optional<std::string> bytes;
    try {
        bytes = read(selection, "TARGETS", maximumTargetsBytes);
    } catch (const PasteboardReadError&) {
        return {};
    }
    std::vector<std::string> names;
    if (!bytes)
        return names;
    const std::size_t count = bytes->size() / sizeof(std::uint32_t);
    // Ask for every unknown name at once rather than one round trip each.
    std::vector<std::uint32_t> atoms(count);
    std::memcpy(atoms.data(), bytes->data(), count * sizeof(std::uint32_t));
    std::vector<std::pair<std::uint32_t, xcb_get_atom_name_cookie_t>> pending;
    for (std::uint32_t value : atoms) {
        if (value != XCB_NONE && !m_names.count(value))
            pending.emplace_back(value, xcb_get_atom_name(m_connection, value));
    }
    for (auto& [value, cookie] : pending) {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        if (!reply)
            continue;
        std::string name(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())));
        m_names.emplace(value, name);
        m_atoms.emplace(name, value);
    }
    for (std::uint32_t value : atoms) {
        auto found = m_names.find(value);
        if (found != m_names.end() && !found->second.empty()
            && std::find(names.begin(), names.end(), found->second) == names.end())
            names.push_back(found->second);
    }
    return names;
}

std::optional<std::string> PasteboardX11Reader::read(std::string_view selection, std::string_view target,
    std::int64_t maximumBytes, std::uint32_t time)
{
    using namespace x11_selection;
    if (xcb_connection_has_error(m_connection))
        fail(PasteboardReadError::Case::failed);
    const xcb_atom_t selectionAtom = atom(selection);
    const xcb_atom_t targetAtom = atom(target);
    const xcb_atom_t property = atom("KIVO_SELECTION_TRANSFER");
    const xcb_atom_t incremental = atom("INCR");

    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(m_connection,
        xcb_get_selection_owner(m_connection, selectionAtom), nullptr));
    if (!owner)
        fail(PasteboardReadError::Case::failed);
    if (owner->owner == XCB_NONE)
        return std::nullopt;

    TransferWindow window(m_connection, m_root);
    xcb_convert_selection(m_connection, window.id(), selectionAtom, targetAtom, property, time);
    xcb_flush(m_connection);

    auto notice = waitForEvent(m_connection, SteadyClock::now() + stallTimeout, [&](const xcb_generic_event_t* event) {
        if (eventType(event) != XCB_SELECTION_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        return notify->requestor == window.id() && notify->selection == selectionAtom;
    });
    if (!notice)
        fail(PasteboardReadError::Case::failed);
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(notice.get());
    if (notify->property == XCB_NONE)
        return std::nullopt;
    const xcb_atom_t answer = notify->property;

    auto shape = probe(m_connection, window.id(), answer);
    if (!shape || shape->type == XCB_NONE)
        fail(PasteboardReadError::Case::failed);

    std::string bytes;
    if (shape->type != incremental) {
        if (std::int64_t(shape->bytes) > maximumBytes) {
            xcb_delete_property(m_connection, window.id(), answer);
            fail(PasteboardReadError::Case::tooLarge);
        }
        readProperty(m_connection, window.id(), answer, bytes, maximumBytes);
        xcb_delete_property(m_connection, window.id(), answer);
        xcb_flush(m_connection);
        return bytes;
    }

    // INCR: the property holds a lower bound of the size; the owner sends the
    // content in pieces, each after we delete the one before, and ends with an
    // empty piece.
    {
        Reply<xcb_get_property_reply_t> bound(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window.id(), answer, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        if (bound && bound->format == 32 && xcb_get_property_value_length(bound.get()) >= 4) {
            std::uint32_t lowerBound = 0;
            std::memcpy(&lowerBound, xcb_get_property_value(bound.get()), sizeof lowerBound);
            if (std::int64_t(lowerBound) > maximumBytes)
                fail(PasteboardReadError::Case::tooLarge);
            if (lowerBound > 0)
                bytes.reserve(std::size_t(lowerBound));
        }
    }
    xcb_delete_property(m_connection, window.id(), answer);
    xcb_flush(m_connection);
    for (;;) {
        auto written = waitForEvent(m_connection, SteadyClock::now() + stallTimeout, [&](const xcb_generic_event_t* event) {
            if (eventType(event) != XCB_PROPERTY_NOTIFY)
                return false;
            auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            return change->window == window.id() && change->atom == answer && change->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!written)
            fail(PasteboardReadError::Case::failed);
        auto piece = probe(m_connection, window.id(), answer);
        if (!piece)
            fail(PasteboardReadError::Case::failed);
        if (piece->type == XCB_NONE)
            continue;
        if (piece->bytes == 0) {
            xcb_delete_property(m_connection, window.id(), answer);
            xcb_flush(m_connection);
            return bytes;
        }
        // The piece that would pass the limit is never taken in, and without
        // our delete the owner sends nothing more.
        if (std::int64_t(bytes.size()) + std::int64_t(piece->bytes) > maximumBytes)
            fail(PasteboardReadError::Case::tooLarge);
        readProperty(m_connection, window.id(), answer, bytes, maximumBytes);
        xcb_delete_property(m_connection, window.id(), answer);
        xcb_flush(m_connection);
    }
}

}
