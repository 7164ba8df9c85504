#include "KivoVeskApp/Shell/VeskGraphicalSession.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

namespace kivo {

namespace {

std::string graphicalSessionVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool xDisplayAnswers()
{
    if (graphicalSessionVariable("DISPLAY").empty())
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answered = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answered;
}

// The compositor's socket accepts a connection; the name is relative to
// XDG_RUNTIME_DIR unless it is a path of its own, as libwayland reads it.
bool waylandCompositorAnswers()
{
    const std::string name = graphicalSessionVariable("WAYLAND_DISPLAY");
    if (name.empty())
        return false;
    const std::string runtime = graphicalSessionVariable("XDG_RUNTIME_DIR");
    if (name.front() != '/' && runtime.empty())
        return false;
    const std::string path = name.front() == '/' ? name : runtime + "/" + name;
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Whether one platform of the toolkit starts here: xcb on an X server that
// answers, wayland on a compositor that answers, any other (offscreen, vnc)
// needs neither.
bool platformStarts(const std::string& platform)
{
    if (platform.rfind("xcb", 0) == 0)
        return xDisplayAnswers();
    if (platform.rfind("wayland", 0) == 0)
        return waylandCompositorAnswers();
    return !platform.empty();
}

}

bool VeskGraphicalSession::prepare()
{
    // Chosen by hand, maybe as a list the toolkit tries in its order.
    const std::string chosen = graphicalSessionVariable("QT_QPA_PLATFORM");
    if (!chosen.empty()) {
        std::size_t from = 0;
        while (from <= chosen.size()) {
            const std::size_t end = std::min(chosen.find(';', from), chosen.size());
            if (platformStarts(chosen.substr(from, end - from)))
                return true;
            from = end + 1;
        }
        return false;
    }
    // A Wayland session's compositor is asked first, by its socket: the toolkit
    // takes it there, and a test connection to X would wake an Xwayland that
    // the desktop starts only when an X client comes.
    const bool compositorAnswers = waylandCompositorAnswers();
    if (compositorAnswers && graphicalSessionVariable("XDG_SESSION_TYPE") == "wayland")
        return true;
    if (xDisplayAnswers())
        return true;
    if (!compositorAnswers)
        return false;
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    return true;
}

}
