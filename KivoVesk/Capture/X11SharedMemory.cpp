/*
 * Decides whether a connection may use MIT-SHM and sets up System V segments attached by both this
 * process and the X server. A new segment is created, attached here, zeroed, then attached by the
 * server and marked for removal, so no later step has to delete it by id.
 */
#include "KivoVesk/Capture/X11SharedMemory.h"

#include "Platform/X11Display.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace kivo::X11SharedMemory {

bool available(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return false;
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    // A TCP connection, even to this same host, is turned down here because only a Unix socket
    // passes.
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) != 0
        || address.ss_family != AF_UNIX)
        return false;
    // Asked first because xcb shuts the connection down when a request of an absent extension is
    // sent.
    if (!x11ServerHasExtension(connection, xcb_shm_id))
        return false;
    xcb_shm_query_version_reply_t* version
        = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool offered = version != nullptr;
    std::free(version);
    return offered;
}

std::optional<std::uint32_t> attachForServer(xcb_connection_t* connection, int id, void* address)
{
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* refused
        = xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 0));
    // Must follow the checked attach, whose reply shows the server is done with the id; after a
    // refusal, the shmdt below then frees the segment.
    shmctl(id, IPC_RMID, nullptr);
    if (refused) {
        std::free(refused);
        shmdt(address);
        return std::nullopt;
    }
    return segment;
}

std::optional<Segment> makeTouched(xcb_connection_t* connection, std::size_t bytes)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return std::nullopt;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    std::memset(address, 0, bytes);
    const std::optional<std::uint32_t> server = attachForServer(connection, id, address);
    if (!server)
        return std::nullopt; // detached already
    return Segment { id, static_cast<std::uint8_t*>(address), *server };
}

}
