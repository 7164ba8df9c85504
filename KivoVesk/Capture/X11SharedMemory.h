#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace kivo {

// What the capture service needs to share a System V segment with the X
// server (MIT-SHM): whether it may, and the server's attach.
namespace X11SharedMemory {

// Whether this connection can share memory with its server at all: the server
// offers MIT-SHM and is reached through a local socket. A server on another
// host (a remote display, ssh's forwarded one on a TCP port) would look the
// segment's number up among its own host's segments, so it gets no segment.
bool available(xcb_connection_t* connection);

// Has the server attach a segment we have attached at `address`, then marks it
// for removal, so that it goes with the last detach whatever happens next. The
// server's id for it; none when the server refused it (ours is detached then).
std::optional<std::uint32_t> attachForServer(xcb_connection_t* connection, int id, void* address);

// A segment of the given size, attached on both sides (attachForServer) with
// every page touched now: a server that first touches fresh shared pages pays
// for them inside the request that uses them (a quarter second on Xvfb for a
// still). None where it could not be made or the server refused it.
struct Segment {
    int id = -1;
    std::uint8_t* data = nullptr;
    std::uint32_t server = 0;
};
std::optional<Segment> makeTouched(xcb_connection_t* connection, std::size_t bytes);

}

}
