/*
 * Asks the X server whether a known screenshot tool has a window on screen, and polls such a
 * question over time. onScreen() collects window classes with viewableWindowClasses() and tests
 * them with isToolWindowClass(). watch() and waitUntilGone() take the test as a function and run
 * it from clock timers on a ToolPoll, which gives at most one answer. The canceller they return
 * owns the poll and its step while the timers hold weak references, so dropping the canceller ends
 * the polling without an answer.
 */
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotTool.h"

#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace kivo::DesktopScreenshotTool {

namespace {

// On an exact clock a watch that sees nothing looks 31 times: at 0, 20, 40 and so on up to 600 ms.
constexpr auto toolWatchTime = std::chrono::milliseconds(600);
constexpr auto toolWatchInterval = std::chrono::milliseconds(20);
constexpr auto toolGoneInterval = std::chrono::milliseconds(250);
// Sightings after which the wait still goes on; the next one ends it. With 239 pauses of 250 ms
// that is 59.75 seconds after the first look.
constexpr int toolGoneLooks = 239;

std::string lowerWindowClass(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

xcb_atom_t toolAtom(xcb_connection_t* connection, std::string_view name)
{
    // The 1 asks for an existing atom only: a name nobody has interned gives XCB_ATOM_NONE instead
    // of creating it.
    auto* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

std::optional<WindowClass> windowClassOf(xcb_connection_t* connection, xcb_window_t window)
{
    // The length is counted in 32-bit units, so at most 1024 bytes are read.
    auto* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!reply)
        return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    std::optional<WindowClass> result;
    if (length > 0) {
        const std::string text(data, static_cast<std::size_t>(length));
        // WM_CLASS is two strings, each ended by a zero byte. For "spectacle\0Spectacle\0" split
        // is 9, so the instance is the first 9 characters and the class starts at 10 and runs to
        // the next zero. Without any zero byte the whole text is the instance and the class stays
        // empty.
        const auto split = text.find('\0');
        WindowClass windowClass;
        windowClass.first = text.substr(0, split);
        if (split != std::string::npos)
            windowClass.second = std::string(text.c_str() + split + 1);
        result = windowClass;
    }
    std::free(reply);
    return result;
}

struct ToolWindowState {
    bool viewable = false;
    bool overrideRedirect = false;
};

ToolWindowState toolWindowState(xcb_connection_t* connection, xcb_window_t window)
{
    // A window can be destroyed between being listed and being queried; there is then no reply,
    // both flags stay false and the callers skip it.
    ToolWindowState state;
    if (auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr)) {
        // Viewable means that the window and all its ancestors are mapped, so a client inside an
        // unmapped frame does not count.
        state.viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
        state.overrideRedirect = reply->override_redirect != 0;
        std::free(reply);
    }
    return state;
}

}

bool isToolWindowClass(const WindowClass& windowClass)
{
    static constexpr std::array<std::string_view, 10> tools { "gnome-screenshot", "org.gnome.screenshot", "spectacle",
        "org.kde.spectacle", "flameshot", "ksnip", "xfce4-screenshooter", "deepin-screenshot", "shutter",
        "screengrab" };
    // The whole name must match, not a part of it: "Spectacle" is found, "spectacle-helper" is
    // not. Entries in the table must be lower case, because only the window's names are converted.
    const std::string instance = lowerWindowClass(windowClass.first);
    const std::string className = lowerWindowClass(windowClass.second);
    return std::any_of(tools.begin(), tools.end(),
        [&](std::string_view tool) { return instance == tool || className == tool; });
}

std::optional<std::vector<WindowClass>> viewableWindowClasses(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    std::vector<xcb_window_t> windows;
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    } else {
        return std::nullopt;
    }
    // Managed clients sit inside frames: the window manager lists them.
    const xcb_atom_t clientList = toolAtom(connection, "_NET_CLIENT_LIST");
    std::vector<xcb_window_t> clients;
    if (clientList != XCB_ATOM_NONE) {
        if (auto* reply = xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, screen->root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr)) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            // The length is in bytes and each window id takes 4. A property that is not set has
            // length 0 and leaves the list empty.
            clients.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
            std::free(reply);
        }
    }
    std::vector<WindowClass> classes;
    for (const auto window : windows) {
        const auto state = toolWindowState(connection, window);
        // Other children of the root are passed over here, as managed windows are reached through
        // the client list below.
        if (state.viewable && state.overrideRedirect)
            if (auto windowClass = windowClassOf(connection, window))
                classes.push_back(std::move(*windowClass));
    }
    for (const auto window : clients)
        if (toolWindowState(connection, window).viewable)
            if (auto windowClass = windowClassOf(connection, window))
                classes.push_back(std::move(*windowClass));
    return classes;
}

bool onScreen()
{
    xcb_connection_t* connection = nullptr;
    if (qGuiApp)
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    // Without a Qt application or off X11 the connection is still null, which gives no list and so
    // the answer false.
    const auto classes = viewableWindowClasses(connection);
    return classes && std::any_of(classes->begin(), classes->end(), isToolWindowClass);
}

namespace {

// One poll of the screen on the clock, answered once.
struct ToolPoll : std::enable_shared_from_this<ToolPoll> {
    // Borrowed, not owned: the clock must outlive the polling.
    Clock* clock = nullptr;
    std::function<bool()> toolOnScreen;
    std::function<void(bool)> answer;
    TimerHandle timer;
    bool answered = false;

    void finish(bool value)
    {
        if (answered)
            return;
        // Set before the answer is called, so that a canceller invoked from inside the answer
        // finds the poll finished and does not answer twice.
        answered = true;
        timer.cancel();
        // Moved to a local and called last, so nothing of the poll is touched once the answer has
        // run.
        auto done = std::move(answer);
        if (done)
            done(value);
    }
    void schedule(Clock::Duration delay, std::function<void(ToolPoll&)> step)
    {
        // The poll owns the timer, so the callback holds it only weakly. The lock keeps the poll
        // alive while a step runs, even if the answer drops the canceller.
        std::weak_ptr<ToolPoll> weak = weak_from_this();
        timer = clock->schedule(delay, [weak, step = std::move(step)] {
            if (auto poll = weak.lock(); poll && !poll->answered)
                step(*poll);
        });
    }
};

}

std::function<void()> watch(Clock& clock, std::function<bool()> toolOnScreen, std::function<void(bool)> answer)
{
    auto poll = std::make_shared<ToolPoll>();
    poll->clock = &clock;
    poll->toolOnScreen = std::move(toolOnScreen);
    poll->answer = std::move(answer);
    const Clock::Instant deadline = clock.now() + toolWatchTime;
    // The step reschedules itself, so it refers to itself through a weak pointer; a shared one
    // would be a cycle that is never freed.
    auto step = std::make_shared<std::function<void(ToolPoll&)>>();
    *step = [deadline, step = std::weak_ptr(step)](ToolPoll& current) {
        // Looking comes before the deadline check, so a tool that shows up by the last look is
        // still reported.
        if (current.toolOnScreen && current.toolOnScreen())
            return current.finish(true);
        if (current.clock->now() >= deadline)
            return current.finish(false);
        if (auto next = step.lock())
            current.schedule(toolWatchInterval, *next);
    };
    // Even the first look goes through a timer, so the caller has the canceller before any answer
    // can arrive.
    poll->schedule(Clock::Duration::zero(), *step);
    // The watch lives as long as its canceller.
    auto keep = std::make_shared<std::pair<std::shared_ptr<ToolPoll>, decltype(step)>>(poll, step);
    return [keep] { keep->first->finish(false); };
}

std::function<void()> waitUntilGone(Clock& clock, std::function<bool()> toolOnScreen, std::function<void(bool)> answer)
{
    auto poll = std::make_shared<ToolPoll>();
    poll->clock = &clock;
    poll->toolOnScreen = std::move(toolOnScreen);
    poll->answer = std::move(answer);
    // Shared because each scheduling copies the step from the original; a count held by value
    // would start from 0 at every look.
    auto looks = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void(ToolPoll&)>>();
    *step = [looks, step = std::weak_ptr(step)](ToolPoll& current) {
        // An empty test function counts as gone, whereas in watch() it counts as not seen.
        if (!current.toolOnScreen || !current.toolOnScreen())
            return current.finish(true);
        if (++*looks > toolGoneLooks)
            return current.finish(false);
        if (auto next = step.lock())
            current.schedule(toolGoneInterval, *next);
    };
    poll->schedule(Clock::Duration::zero(), *step);
    auto keep = std::make_shared<std::pair<std::shared_ptr<ToolPoll>, decltype(step)>>(poll, step);
    // The answer is cleared first, so finish() only marks the poll as answered and cancels its
    // timer.
    return [keep] {
        keep->first->answer = nullptr; // cancelled: no answer
        keep->first->finish(false);
    };
}

}
