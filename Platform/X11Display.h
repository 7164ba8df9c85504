#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xcb_extension_t;

namespace kivo {

// An xcb reply, freed with free() as xcb asks.
struct X11ReplyFree {
    void operator()(void* reply) const;
};
template<class T>
using X11Reply = std::unique_ptr<T, X11ReplyFree>;

// Whether the server of a connection has the extension (xcb keeps the answer;
// one round trip the first time). Any request of an extension the server lacks,
// its version query included, makes xcb close the connection, so every user of
// an optional extension asks this first.
bool x11ServerHasExtension(xcb_connection_t* connection, xcb_extension_t& extension);

// A short connection of our own to the X display named in DISPLAY, with its
// default screen's root window, and the few window properties read over it.
// Every read is one round trip; an absent or ill-typed property reads as empty.
class X11Display {
public:
    // Absent without a reachable display or when it lacks the named screen.
    static std::optional<X11Display> open();

    xcb_connection_t* connection() const { return m_connection.get(); }
    std::uint32_t root() const { return m_root; }

    // The atom of `name`; none when `onlyIfExists` and no client has made it.
    std::uint32_t atom(const char* name, bool onlyIfExists) const;
    // A property of 32-bit items of `type` (windows, atoms, cardinals), at most `limit` of them.
    std::vector<std::uint32_t> cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type, std::uint32_t limit) const;

    struct WindowClass {
        std::string instance;  // one run of the application
        std::string className; // the application
    };
    // WM_CLASS, "instance\0Class\0".
    std::optional<WindowClass> windowClass(std::uint32_t window) const;

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    X11Display(std::unique_ptr<xcb_connection_t, Disconnect> connection, std::uint32_t root);

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    std::uint32_t m_root;
};

}
