#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/ScreenCapturer.h"
#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "KivoVesk/Capture/X11SharedMemory.h"
#include "KivoVesk/Capture/X11StackChanges.h"
#include "Platform/MainThread.h"
#include "Platform/PagePopulation.h"
#include "Platform/VirtualClock.h"
#include "Platform/X11ActiveApplication.h"
#include "testsupport/PeerRequirement.h"

#include <QThread>
#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <cstdio>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <set>

using namespace kivo;

namespace captureX11TestLocal {

// Puts a 32-bit image into a drawable of a depth-24 screen, in bands of rows.
void putImage(xcb_connection_t* xcb, xcb_drawable_t drawable, const QImage& image)
{
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    xcb_create_gc(xcb, gc, drawable, 0, nullptr);
    const int bandRows = std::max(1, 60000 / image.width());
    for (int top = 0; top < image.height(); top += bandRows) {
        const int rows = std::min(bandRows, image.height() - top);
        xcb_put_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(image.width()),
            static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, 24,
            static_cast<std::uint32_t>(image.bytesPerLine() * rows), image.constScanLine(top));
    }
    xcb_free_gc(xcb, gc);
}

// No two neighbours alike, in rows or columns, and no row like another: a
// read that lands a row, a column or a band off, or swaps a channel, shows.
QImage testPattern(QSize size, int seed = 0)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + y + seed * 85) & 0xff, (y * 3 + (x >> 5)) & 0xff, (x ^ (y * 5)) & 0xff);
    }
    return image;
}

// The pixels of a root rectangle in a still that differ from the image.
long pixelsOtherThanImage(const std::vector<DisplayCapture>& displays, const QRect& rootRect, const QImage& expected);

// A client of the test session's X server that opens plain windows of one colour
// each (the server paints them itself) and waits for the window manager to take them.
class TestDesk {
public:
    TestDesk()
    {
        // CTest runs each test in its own process, several at once, on the one
        // session: tests that look at the screen take turns through a lock file
        // beside the test binary.
        const std::string lockPath = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".capture-x11-desk.lock";
        m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX);
        m_xcb = xcb_connect(nullptr, nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_xcb, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        m_stacking = atom("_NET_CLIENT_LIST_STACKING");
        ensureTwoMonitors();
        // The session starts its window manager beside us: wait until it has taken
        // the screen, or windows we open would stay unmanaged.
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        waitUntil([&] { return hasProperty(check, XCB_ATOM_WINDOW) && hasProperty(m_stacking, XCB_ATOM_WINDOW); });
    }

    // The desk is two 1920x1080 monitors side by side. Monitors set up before any
    // client stayed connected vanish when the server resets, so we set them again
    // while our connection holds the server up.
    void ensureTwoMonitors()
    {
        auto* monitors = xcb_randr_get_monitors_reply(m_xcb, xcb_randr_get_monitors(m_xcb, m_screen->root, 1), nullptr);
        const int count = monitors ? xcb_randr_get_monitors_monitors_length(monitors) : 0;
        std::free(monitors);
        if (count >= 2 || m_screen->width_in_pixels < 3840)
            return;
        // xrandr itself, as the session script does; our connection keeps the server up.
        std::system("xrandr --setmonitor KIVO-LEFT 1920/508x1080/286+0+0 none >/dev/null 2>&1");
        std::system("xrandr --setmonitor KIVO-RIGHT 1920/508x1080/286+1920+0 none >/dev/null 2>&1");
        sync();
    }
    ~TestDesk()
    {
        for (xcb_window_t window : m_windows)
            xcb_destroy_window(m_xcb, window);
        sync();
        xcb_disconnect(m_xcb);
        if (m_lock >= 0)
            ::close(m_lock);
    }

    xcb_atom_t atom(const char* name)
    {
        auto* answer = xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = answer->atom;
        std::free(answer);
        return value;
    }

    // Opens a window at a root position (the frame's top-left) and returns it once
    // the window manager lists it and it is viewable.
    xcb_window_t open(QRect rect, std::uint32_t rgb, std::optional<std::int32_t> pid, const std::string& title,
        const char* windowType = nullptr)
    {
        const xcb_window_t window = xcb_generate_id(m_xcb);
        const std::uint32_t values[] = { rgb, XCB_EVENT_MASK_STRUCTURE_NOTIFY };
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, window, m_screen->root, static_cast<std::int16_t>(rect.x()),
            static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height()),
            0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_size_hints_t hints {};
        xcb_icccm_size_hints_set_position(&hints, 1, rect.x(), rect.y());
        xcb_icccm_size_hints_set_size(&hints, 1, rect.width(), rect.height());
        xcb_icccm_set_wm_normal_hints(m_xcb, window, &hints);
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
            static_cast<std::uint32_t>(title.size()), title.data());
        const char wmClass[] = "kivotest\0KivoTest";
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        if (windowType) {
            const xcb_atom_t type = atom(windowType);
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        }
        if (pid) {
            const std::uint32_t value = static_cast<std::uint32_t>(*pid);
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &value);
        }
        xcb_map_window(m_xcb, window);
        xcb_flush(m_xcb);
        m_windows.push_back(window);
        // A window manager busy with a monitor change can drop a map request; ask again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (waitFor([&] { return isListed(window) && isViewable(window); }, std::chrono::seconds(3))) {
                placeAt(window, rect.topLeft());
                return window;
            }
            xcb_unmap_window(m_xcb, window);
            xcb_map_window(m_xcb, window);
            xcb_flush(m_xcb);
        }
        ADD_FAILURE() << "the window manager did not take the window";
        return window;
    }

    // A loaded window manager may place a window elsewhere than its hints ask
    // (after a dropped map, say): the tests' geometry needs the frame's top-left
    // where it was asked for, so it is moved there as a pager would.
    void placeAt(xcb_window_t window, QPoint frameTopLeft)
    {
        const auto expectedClient = [&] {
            const QMargins frame = frameExtents(window);
            return frameTopLeft + QPoint(frame.left(), frame.top());
        };
        if (clientRect(window).topLeft() == expectedClient())
            return;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_MOVERESIZE_WINDOW");
        // North-west gravity, x and y given, from a pager.
        event.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
        event.data.data32[1] = static_cast<std::uint32_t>(frameTopLeft.x());
        event.data.data32[2] = static_cast<std::uint32_t>(frameTopLeft.y());
        xcb_send_event(m_xcb, 0, m_screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_xcb);
        if (!waitFor([&] { return clientRect(window).topLeft() == expectedClient(); }, std::chrono::seconds(5)))
            ADD_FAILURE() << "the window manager did not move the window to its place";
    }

    // The window manager's decoration around a client (_NET_FRAME_EXTENTS).
    QMargins frameExtents(xcb_window_t window)
    {
        auto* answer = xcb_get_property_reply(m_xcb,
            xcb_get_property(m_xcb, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        QMargins margins;
        if (answer && answer->format == 32 && xcb_get_property_value_length(answer) == 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(answer));
            margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        }
        std::free(answer);
        return margins;
    }

    void close(xcb_window_t window)
    {
        xcb_destroy_window(m_xcb, window);
        std::erase(m_windows, window);
        xcb_flush(m_xcb);
        waitUntil([&] { return !isListed(window); });
    }

    void raise(xcb_window_t window)
    {
        // Through the window manager, as a pager would ask for it.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        xcb_send_event(m_xcb, 0, m_screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_xcb);
        waitUntil([&] {
            const std::vector<xcb_window_t> list = stacking();
            return !list.empty() && list.back() == window;
        });
    }

    QRect clientRect(xcb_window_t window)
    {
        auto* geometry = xcb_get_geometry_reply(m_xcb, xcb_get_geometry(m_xcb, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(m_xcb, xcb_translate_coordinates(m_xcb, window, m_screen->root, 0, 0), nullptr);
        const QRect rect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(at);
        return rect;
    }

    // Puts the image into the window, a band of rows at a time (a request's size).
    void paint(xcb_window_t window, const QImage& image) { putImage(m_xcb, window, image); sync(); }

    void warpPointer(QPoint to)
    {
        xcb_warp_pointer(m_xcb, XCB_NONE, m_screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(to.x()), static_cast<std::int16_t>(to.y()));
        sync();
    }

    // The window manager's _NET_ACTIVE_WINDOW, waited for until it names `window`.
    bool becomesActive(xcb_window_t window)
    {
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        return waitFor(
            [&] {
                auto* answer = xcb_get_property_reply(m_xcb, xcb_get_property(m_xcb, 0, m_screen->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
                const bool named = answer && xcb_get_property_value_length(answer) == 4
                    && *static_cast<const xcb_window_t*>(xcb_get_property_value(answer)) == window;
                std::free(answer);
                return named;
            },
            std::chrono::seconds(10));
    }

    void sync() { std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr)); }

private:
    bool hasProperty(xcb_atom_t name, xcb_atom_t type)
    {
        auto* answer = xcb_get_property_reply(m_xcb, xcb_get_property(m_xcb, 0, m_screen->root, name, type, 0, 1), nullptr);
        const bool present = answer && answer->type == type;
        std::free(answer);
        return present;
    }

    std::vector<xcb_window_t> stacking()
    {
        auto* answer = xcb_get_property_reply(m_xcb, xcb_get_property(m_xcb, 0, m_screen->root, m_stacking, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        std::vector<xcb_window_t> list;
        if (answer && answer->format == 32) {
            const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(answer));
            list.assign(values, values + xcb_get_property_value_length(answer) / 4);
        }
        std::free(answer);
        return list;
    }
    bool isListed(xcb_window_t window)
    {
        const std::vector<xcb_window_t> list = stacking();
        return std::find(list.begin(), list.end(), window) != list.end();
    }
    bool isViewable(xcb_window_t window)
    {
        auto* attributes = xcb_get_window_attributes_reply(m_xcb, xcb_get_window_attributes(m_xcb, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    // Checks again after every event from the server, up to a time limit (a window
    // manager that never answers); true when the condition came about.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        sync();
        while (!condition()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb))
                std::free(event);
            if (condition())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd { xcb_get_file_descriptor(m_xcb), POLLIN, 0 };
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
        return true;
    }

    void waitUntil(const std::function<bool()>& condition)
    {
        if (!waitFor(condition, std::chrono::seconds(10)))
            ADD_FAILURE() << "the window manager did not answer";
    }

    int m_lock = -1;
    xcb_connection_t* m_xcb = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_stacking = 0;
    std::vector<xcb_window_t> m_windows;
};

constexpr std::int32_t x11OtherProcess = 1;

QRgb rgb(std::uint32_t value)
{
    return 0xff000000u | value;
}

class CaptureX11 : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(std::getenv("DISPLAY"), "an X display (DISPLAY unset: run under scripts/test-session)");
        desk.emplace();
    }

    std::shared_ptr<X11CaptureService> service = std::make_shared<X11CaptureService>();
    ScreenCapturer capturer { [] { return true; }, service };
    std::optional<TestDesk> desk;
};

const DisplayCapture& displayAt(const std::vector<DisplayCapture>& displays, QPoint rootPoint)
{
    for (const DisplayCapture& display : displays) {
        if (display.space.cgFrame.contains(rootPoint))
            return display;
    }
    throw std::runtime_error("no display there");
}

QRgb pixelAt(const std::vector<DisplayCapture>& displays, QPoint rootPoint)
{
    const DisplayCapture& display = displayAt(displays, rootPoint);
    const QPoint local = rootPoint - display.space.cgFrame.topLeft().toPoint();
    return display.image.pixel(local);
}

// How many processes have a shared-memory segment attached; none once the
// system has freed it.
std::optional<unsigned long> segmentAttachments(int id)
{
    shmid_ds status {};
    if (shmctl(id, IPC_STAT, &status) != 0)
        return std::nullopt;
    return static_cast<unsigned long>(status.shm_nattch);
}

// How many pixels of a root rectangle differ from the colour (all of them when
// the rectangle is not captured).
long pixelsOtherThan(const std::vector<DisplayCapture>& displays, const QRect& rootRect, QRgb colour)
{
    const DisplayCapture& display = displayAt(displays, rootRect.center());
    const QImage part = display.image.copy(rootRect.translated(-display.space.cgFrame.topLeft().toPoint()));
    if (part.isNull())
        return long(rootRect.width()) * rootRect.height();
    long other = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x)
            other += part.pixel(x, y) != colour;
    }
    return other;
}

long pixelsOtherThanImage(const std::vector<DisplayCapture>& displays, const QRect& rootRect, const QImage& expected)
{
    const DisplayCapture& display = displayAt(displays, rootRect.center());
    const QImage part = display.image.copy(rootRect.translated(-display.space.cgFrame.topLeft().toPoint()));
    if (part.size() != expected.size())
        return long(expected.width()) * expected.height();
    long other = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x)
            other += part.pixel(x, y) != (expected.pixel(x, y) | 0xff000000u);
    }
    return other;
}

// An X server of a test's own, started with the given extra arguments and
// ended with the test: for a server without MIT-SHM, or one reached over TCP.
class ScratchServer {
public:
    // A display number of its own, far above the sessions' (which take the
    // lowest free ones): one that another server holds is given up for the next.
    ScratchServer(const std::vector<std::string>& extra, bool overTcp)
    {
        const int first = 400 + static_cast<int>(::getpid() % 2000) * 3;
        for (int number = first; number < first + 3 && !m_display; ++number) {
            start(number, extra);
            if (answersWithin(name(number, overTcp), std::chrono::seconds(5)))
                m_display = number;
            else
                stop();
        }
    }
    ~ScratchServer() { stop(); }
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;

    std::optional<int> display() const { return m_display; }
    std::string name(bool overTcp) const { return name(m_display.value_or(-1), overTcp); }

private:
    static std::string name(int number, bool overTcp) { return (overTcp ? "127.0.0.1:" : ":") + std::to_string(number); }

    void start(int number, const std::vector<std::string>& extra)
    {
        // -noreset: the server stays as it is between the test's clients.
        std::vector<std::string> arguments { "Xvfb", ":" + std::to_string(number), "-noreset", "-screen", "0", "640x480x24" };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Connects until the server answers, it ends (the number was taken) or the time is up.
    bool answersWithin(const std::string& display, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
            const bool connected = xcb_connection_has_error(probe) == 0;
            xcb_disconnect(probe);
            if (connected)
                return true;
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t m_pid = -1;
    std::optional<int> m_display;
};

}
using namespace captureX11TestLocal;

TEST_F(CaptureX11, TwoMonitorsAreFrozenWithWhatTheyShow)
{
    const xcb_window_t left = desk->open(QRect(200, 200, 300, 200), 0xd02020, x11OtherProcess, "Left");
    const xcb_window_t right = desk->open(QRect(2200, 300, 300, 200), 0x2040d0, x11OtherProcess, "Right");
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_NE(displays[0].id, displays[1].id);
    EXPECT_EQ(displays[0].space.cgFrame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(displays[1].space.cgFrame, QRectF(1920, 0, 1920, 1080));
    EXPECT_EQ(displays[1].space.appKitFrame, QRectF(1920, 0, 1920, 1080));
    for (const DisplayCapture& display : displays) {
        EXPECT_EQ(display.image.size(), QSize(1920, 1080));
        EXPECT_EQ(display.space.scale, 1);
    }
    EXPECT_EQ(pixelAt(displays, desk->clientRect(left).center()), rgb(0xd02020));
    EXPECT_EQ(pixelAt(displays, desk->clientRect(right).center()), rgb(0x2040d0));
}

TEST_F(CaptureX11, PlainGetImageGivesTheSamePixels)
{
    const xcb_window_t window = desk->open(QRect(600, 500, 200, 150), 0x10a060, x11OtherProcess, "Plain");
    const std::vector<DisplayCapture> shared = capturer.captureDisplays();
    service->setSharedMemoryAllowed(false);
    const std::vector<DisplayCapture> plain = capturer.captureDisplays();
    ASSERT_EQ(plain.size(), shared.size());
    EXPECT_EQ(pixelAt(plain, desk->clientRect(window).center()), rgb(0x10a060));
    // The window's own pixels are the same either way (decorations may repaint in between).
    const QRect client = desk->clientRect(window);
    const DisplayCapture& a = displayAt(shared, client.center());
    const DisplayCapture& b = displayAt(plain, client.center());
    const QRect local = client.translated(-a.space.cgFrame.topLeft().toPoint());
    EXPECT_EQ(a.image.copy(local), b.image.copy(local));
}

// A still's memory is made in one call before the server's first band: after
// a pause each fresh page costs the system a while, and faulted in band by
// band between the server's answers that took about twice as long. Whatever
// the system answers, the still shows the screen.
TEST_F(CaptureX11, EachStillsMemoryIsMadeInOneCallBeforeItsPixelsArrive)
{
    const xcb_window_t window = desk->open(QRect(700, 400, 220, 160), 0x8030c0, x11OtherProcess, "Populated");
    desk->raise(window);
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "population refused" : "pages populated");
        std::vector<std::pair<const char*, std::size_t>> calls;
        std::vector<DisplayCapture> displays;
        {
            const PagePopulation::ScopedAdvice advice([&](void* address, std::size_t bytes) {
                calls.emplace_back(static_cast<const char*>(address), bytes);
                return refused ? (errno = EINVAL, -1) : 0;
            });
            displays = capturer.captureDisplays();
        }
        ASSERT_EQ(displays.size(), 2u);
        for (const DisplayCapture& display : displays) {
            const auto* first = reinterpret_cast<const char*>(display.image.constBits());
            const auto* end = first + display.image.sizeInBytes();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                [&](const auto& call) { return call.first <= first && call.first + call.second >= end; }))
                << "no single call covered the still of the display at " << display.space.cgFrame.x();
        }
        EXPECT_EQ(pixelsOtherThan(displays, desk->clientRect(window), rgb(0x8030c0)), 0);
    }
}

TEST_F(CaptureX11, StillsShowTheScreenAsItIsAndRegionFramesMaskOwnWindows)
{
    const xcb_window_t own = desk->open(QRect(300, 600, 400, 300), 0xffff00, static_cast<std::int32_t>(::getpid()), "Ours");
    const xcb_window_t above = desk->open(QRect(500, 700, 400, 300), 0x00ffff, x11OtherProcess, "Above");
    desk->raise(above);
    const QRect ours = desk->clientRect(own);
    const QRect theirs = desk->clientRect(above);
    // A still never cuts a hole: the app steps its windows aside before one.
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    EXPECT_EQ(pixelAt(displays, ours.topLeft() + QPoint(10, 10)), rgb(0xffff00));
    EXPECT_EQ(pixelAt(displays, theirs.topLeft() + QPoint(10, 10)), rgb(0x00ffff)); // theirs, over ours
    // A region stream runs beside the app's own border and HUD: they are masked
    // where they show, and what covers them is not.
    const DisplayCapture& display = displayAt(displays, ours.center());
    const QRectF cgSelection(QRect(ours.topLeft(), theirs.bottomRight()).adjusted(0, 0, -200, -200));
    const ScreenCaptureRegion region(display, display.space.appKitRect(cgSelection));
    ScreenRegionStream stream = capturer.regionStream(display, region);
    std::optional<ScreenRegionFrame> frame = stream.frames().next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(qAlpha(frame->image.pixel(10, 10)), 0); // ours, uncovered
    const QPoint theirsInRegion = theirs.topLeft() + QPoint(10, 10) - cgSelection.topLeft().toPoint();
    EXPECT_EQ(frame->image.pixel(theirsInRegion), rgb(0x00ffff));
    stream.stop();
}

TEST_F(CaptureX11, PermissionFindsItsEvidenceAndProbesTheRealDisplay)
{
    // The shared permission's live checks against the server: another
    // application's named window is found in the window list, and the
    // one-pixel probe capture goes through.
    desk->open(QRect(900, 300, 300, 300), 0x804020, x11OtherProcess, "Evidence");
    EXPECT_TRUE(VeskScreenRecordingAccess::hasLiveGrant());
    EXPECT_NO_THROW(VeskScreenRecordingAccess::probeCapture());
    VeskScreenRecordingAccess access([] { return false; }, &VeskScreenRecordingAccess::hasLiveGrant,
        &VeskScreenRecordingAccess::probeCapture);
    EXPECT_EQ(access.check(), VeskScreenRecordingAccess::Status::granted);
    EXPECT_TRUE(access.preflight());
    EXPECT_TRUE(VeskScreenRecordingAccess::shared().preflight());
}

TEST_F(CaptureX11, WindowListAndWindowCapture)
{
    const xcb_window_t lower = desk->open(QRect(1000, 500, 400, 300), 0xa000a0, x11OtherProcess, "Lower");
    const xcb_window_t upper = desk->open(QRect(1100, 550, 200, 100), 0x00a000, x11OtherProcess, "Upper");
    desk->raise(upper);
    const xcb_window_t own = desk->open(QRect(100, 100, 200, 100), 0x0000a0, static_cast<std::int32_t>(::getpid()), "Ours");

    const std::vector<CapturableWindow> windows = capturer.windows();
    auto find = [&](xcb_window_t id) {
        return std::find_if(windows.begin(), windows.end(), [id](const CapturableWindow& w) { return w.id == id; });
    };
    ASSERT_NE(find(lower), windows.end());
    ASSERT_NE(find(upper), windows.end());
    EXPECT_EQ(find(own), windows.end());
    EXPECT_LT(find(upper), find(lower)); // front-most first
    EXPECT_EQ(find(upper)->title, "Upper");
    EXPECT_EQ(find(upper)->applicationName, "KivoTest");
    EXPECT_TRUE(find(lower)->frame.contains(QRectF(desk->clientRect(lower))));

    // The lower window comes out whole, though the upper one covers part of it.
    const QPoint clientOffset = desk->clientRect(lower).topLeft() - find(lower)->frame.topLeft().toPoint();
    const QPoint coveredCentre = desk->clientRect(upper).center() - desk->clientRect(lower).topLeft() + clientOffset;
    // The server paints a newly mapped window when it gets to it; under load
    // that can come after the window is listed, so wait (bounded) for its paint.
    WindowCapture capture = capturer.captureWindow(lower);
    for (int attempt = 0; attempt < 100 && capture.image.pixel(clientOffset + QPoint(5, 5)) != rgb(0xa000a0); ++attempt) {
        QThread::msleep(20);
        capture = capturer.captureWindow(lower);
    }
    EXPECT_EQ(capture.scale, 1);
    EXPECT_EQ(capture.image.size(), find(lower)->frame.size().toSize());
    EXPECT_EQ(capture.image.pixel(coveredCentre), rgb(0xa000a0));
    EXPECT_EQ(capture.image.pixel(clientOffset + QPoint(5, 5)), rgb(0xa000a0));

    EXPECT_THROW(capturer.captureWindow(own), CaptureError);
    desk->close(upper);
    EXPECT_THROW(capturer.captureWindow(upper), CaptureError);
}

TEST_F(CaptureX11, RegionStreamFollowsTheScreen)
{
    const xcb_window_t window = desk->open(QRect(2400, 400, 300, 300), 0x3070b0, x11OtherProcess, "Region");
    const QRect client = desk->clientRect(window);
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    const DisplayCapture& display = displayAt(displays, client.center());
    const QRectF cgSelection(client.adjusted(20, 20, -20, -20));
    const ScreenCaptureRegion region(display, display.space.appKitRect(cgSelection));
    EXPECT_EQ(region.pixelRect, cgSelection.translated(-display.space.cgFrame.topLeft()));

    ScreenRegionStream stream = capturer.regionStream(display, region);
    std::optional<ScreenRegionFrame> frame = stream.frames().next();
    ASSERT_TRUE(frame);
    const QSize size = cgSelection.size().toSize();
    ASSERT_EQ(frame->image.size(), size);
    EXPECT_EQ(frame->image.pixel(0, 0), rgb(0x3070b0));
    EXPECT_EQ(frame->image.pixel(size.width() - 1, size.height() - 1), rgb(0x3070b0));

    // The window goes: frames show what lies beneath it from then on.
    desk->close(window);
    std::optional<ScreenRegionFrame> later;
    for (int i = 0; i < 60; ++i) {
        later = stream.frames().next();
        ASSERT_TRUE(later);
        if (later->image.pixel(size.width() / 2, size.height() / 2) != rgb(0x3070b0))
            break;
    }
    EXPECT_NE(later->image.pixel(size.width() / 2, size.height() / 2), rgb(0x3070b0));
    stream.stop();
}

// Docks, panels and the desktop are the desktop's own furniture: window mode
// offers the ordinary windows beside them only.
TEST_F(CaptureX11, DocksAndTheDesktopAreNeverOffered)
{
    const xcb_window_t dock = desk->open(QRect(200, 900, 800, 60), 0x303030, x11OtherProcess, "Panel", "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t background = desk->open(QRect(2000, 100, 600, 400), 0x102030, x11OtherProcess, "Desktop", "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_window_t normal = desk->open(QRect(1000, 300, 300, 200), 0xa0a000, x11OtherProcess, "Editor");

    const std::vector<CapturableWindow> windows = capturer.windows();
    auto offered = [&](xcb_window_t id) {
        return std::any_of(windows.begin(), windows.end(), [id](const CapturableWindow& w) { return w.id == id; });
    };
    EXPECT_FALSE(offered(dock)) << "a dock is offered in window mode";
    EXPECT_FALSE(offered(background));
    EXPECT_TRUE(offered(normal));
}

// The application in front is named by the window manager's active window and
// its WM_CLASS; Recent records it as the source of a copied image.
TEST_F(CaptureX11, TheActiveApplicationIsTheClassOfTheActiveWindow)
{
    const xcb_window_t window = desk->open(QRect(300, 300, 300, 200), 0x40a040, x11OtherProcess, "Front");
    desk->raise(window);
    ASSERT_TRUE(desk->becomesActive(window));
    EXPECT_EQ(x11ActiveApplicationName(), std::optional<std::string>("KivoTest"));
}

// With the idle rule the first still after a pause takes plain GetImage and
// makes no shared segment; the second still of the burst makes it, and it
// serves the burst that follows as one segment, goes back to the system (the
// server's attachment and ours) after the idle time, and the first still after
// that pause again makes none. Every still shows the screen as it is,
// whichever road it took.
TEST_F(CaptureX11, StillSegmentServesABurstAndIsGivenBackWhenIdle)
{
    using namespace std::chrono_literals;
    VirtualClock clock;
    service->releaseStillMemoryWhenIdle(clock, 5s);
    // The segment after a still, once its idle wait is set.
    auto segmentMade = [&] {
        MainThread::drainForTesting();
        return service->stillSegmentID();
    };
    // Low on the right monitor and raised: away from where other tests' windows
    // open on the shared display.
    const QRect place(3300, 760, 260, 180);
    const xcb_window_t first = desk->open(place, 0xc08020, x11OtherProcess, "Before");
    desk->raise(first);
    const QRect client = desk->clientRect(first);
    EXPECT_EQ(pixelsOtherThan(capturer.captureDisplays(), client, rgb(0xc08020)), 0) << "plain GetImage";
    EXPECT_FALSE(segmentMade()) << "the first still after a pause made a segment";
    EXPECT_EQ(pixelsOtherThan(capturer.captureDisplays(), client, rgb(0xc08020)), 0) << "through the segment";
    const std::optional<int> segment = segmentMade();
    ASSERT_TRUE(segment);
    EXPECT_EQ(segmentAttachments(*segment), 2u) << "the X server and we share it";
    EXPECT_EQ(pixelsOtherThan(capturer.captureDisplays(), client, rgb(0xc08020)), 0) << "through the kept segment";

    clock.advance(4s);
    capturer.captureDisplays();
    EXPECT_EQ(service->stillSegmentID(), segment) << "a capture within the idle time made a new segment";
    clock.advance(4s); // 8 s after the first capture, 4 s after the last
    EXPECT_EQ(service->stillSegmentID(), segment);
    EXPECT_EQ(segmentAttachments(*segment), 2u);

    clock.advance(1s);
    EXPECT_FALSE(service->stillSegmentID());
    EXPECT_FALSE(segmentAttachments(*segment)) << "the segment outlived the idle time";

    // A window of another colour where the first was: both roads carry the
    // screen as it is now, every pixel of it.
    desk->close(first);
    const xcb_window_t second = desk->open(place, 0x2090e0, x11OtherProcess, "After");
    desk->raise(second);
    const QRect secondClient = desk->clientRect(second);
    EXPECT_EQ(pixelsOtherThan(capturer.captureDisplays(), secondClient, rgb(0x2090e0)), 0) << "plain GetImage";
    EXPECT_FALSE(segmentMade()) << "the first still after the second pause made a segment";
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(pixelsOtherThan(displays, secondClient, rgb(0x2090e0)), 0) << "through the new segment";
    const std::optional<int> again = segmentMade();
    ASSERT_TRUE(again);
    EXPECT_EQ(segmentAttachments(*again), 2u);
    clock.advance(5s);
    EXPECT_FALSE(segmentAttachments(*again));
}

// A still of a kept size finds its memory made ahead of the first capture,
// and keeps it through every pause: each still after one fills the same
// buffers (none made afresh) through the same shared band segment, kept with
// them, and shows the screen exactly, though the buffers hold the last
// still's pixels; a smaller size gives its memory and the segment back, and
// its first stills after a pause take plain GetImage.
TEST_F(CaptureX11, KeptStillMemoryServesEveryStillAfterAPause)
{
    using namespace std::chrono_literals;
    const std::size_t monitorBytes = std::size_t(1920) * 1080 * 4;
    const xcb_window_t window = desk->open(QRect(2300, 420, 480, 300), 0x000000, x11OtherProcess, "Kept");
    desk->raise(window);
    const QRect client = desk->clientRect(window);
    struct Case {
        const char* name;
        std::size_t keptFrom;
        std::size_t keptAfterAPause;
        bool sharedAfterAPause;
    };
    const Case cases[] = {
        { "a kept size", monitorBytes, 2 * monitorBytes, true },
        { "a size smaller than kept", monitorBytes + 1, 0, false },
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        auto own = std::make_shared<X11CaptureService>();
        own->releaseStillMemoryWhenIdle(clock, 5s);
        own->keepStillMemoryFrom(c.keptFrom);
        ScreenCapturer ownCapturer([] { return true; }, own);
        EXPECT_EQ(own->prepareStillMemory(), c.keptAfterAPause) << "made ahead";
        const std::optional<int> segment = own->stillSegmentID();
        EXPECT_EQ(segment.has_value(), c.sharedAfterAPause);
        for (int pause = 0; pause < 3; ++pause) {
            SCOPED_TRACE("after pause " + std::to_string(pause));
            const QImage pattern = testPattern(client.size(), ++seed);
            desk->paint(window, pattern);
            const X11CaptureService::ReadCounts before = own->readCounts();
            EXPECT_EQ(pixelsOtherThanImage(ownCapturer.captureDisplays(), client, pattern), 0);
            const X11CaptureService::ReadCounts after = own->readCounts();
            EXPECT_EQ(after.bandSegment - before.bandSegment, c.sharedAfterAPause ? 2 : 0);
            EXPECT_EQ(after.plain - before.plain, c.sharedAfterAPause ? 0 : 2);
            MainThread::drainForTesting();
            clock.advance(10s);
            EXPECT_EQ(own->stillSegmentID(), segment) << "the segment did not stay with the kept memory";
            if (segment)
                EXPECT_EQ(segmentAttachments(*segment), 2u) << "the X server and we share it";
            const X11CaptureService::StillMemory memory = own->stillMemory();
            EXPECT_EQ(memory.freeBytes, c.keptAfterAPause);
            if (c.keptAfterAPause > 0) {
                EXPECT_EQ(memory.buffersMade, 2) << "a still after a pause made fresh memory";
                EXPECT_EQ(memory.buffersReused, 2 * (pause + 1));
            }
        }
    }
}

// Memory kept for a monitor's size goes back to the system once no monitor
// has that size: here the one monitor of a server of our own is split in two.
TEST_F(CaptureX11, KeptStillMemoryGoesWhenTheMonitorsChangeSize)
{
    ScratchServer server({}, false);
    ASSERT_TRUE(server.display()) << "Xvfb did not start";
    const std::string name = server.name(false);
    auto own = std::make_shared<X11CaptureService>(name);
    own->keepStillMemoryFrom(1);
    ScreenCapturer ownCapturer([] { return true; }, own);
    const std::size_t whole = std::size_t(640) * 480 * 4;
    EXPECT_EQ(own->prepareStillMemory(), whole);

    for (const char* half : { "KIVO-A 320/85x480/127+0+0", "KIVO-B 320/85x480/127+320+0" }) {
        const std::string command = "DISPLAY=" + name + " xrandr --setmonitor " + half + " none >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    {
        const std::vector<DisplayCapture> halves = ownCapturer.captureDisplays();
        ASSERT_EQ(halves.size(), 2u);
        EXPECT_EQ(halves[0].image.size(), QSize(320, 480));
    }
    // Each half's buffer, and nothing more.
    const X11CaptureService::StillMemory memory = own->stillMemory();
    EXPECT_EQ(memory.buffersMade, 2) << "the whole screen's memory outlived its monitor";
    EXPECT_EQ(memory.freeBytes, whole);
    EXPECT_EQ(own->prepareStillMemory(), whole);
}

// A screen made smaller with no monitor left lit (xrandr --fb on a server
// whose one output then goes dark, as a headless or remote desktop does) is
// frozen at its new size, where the still was asked at the size the screen
// had when the app connected and the server refused it.
TEST_F(CaptureX11, AScreenResizedWithoutMonitorsIsFrozenAtItsNewSize)
{
    ScratchServer server({}, false);
    ASSERT_TRUE(server.display()) << "Xvfb did not start";
    const std::string name = server.name(false);
    auto own = std::make_shared<X11CaptureService>(name);
    ScreenCapturer ownCapturer([] { return true; }, own);
    ASSERT_EQ(ownCapturer.captureDisplays().size(), 1u);

    // xrandr says it could not light the output at the new size; the screen has it all the same.
    const std::string resize = "DISPLAY=" + name + " xrandr --fb 320x240 >/dev/null 2>&1";
    std::system(resize.c_str());
    xcb_connection_t* painter = xcb_connect(name.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(painter), 0) << name;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter)).data->root;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(painter, xcb_get_geometry(painter, root), nullptr);
    ASSERT_NE(geometry, nullptr);
    const QSize resized(geometry->width, geometry->height);
    std::free(geometry);
    ASSERT_EQ(resized, QSize(320, 240)) << "the server did not resize its screen";
    const QImage pattern = testPattern(resized);
    putImage(painter, root, pattern);
    std::free(xcb_get_input_focus_reply(painter, xcb_get_input_focus(painter), nullptr));
    xcb_disconnect(painter);

    std::vector<DisplayCapture> displays;
    ASSERT_NO_THROW(displays = ownCapturer.captureDisplays());
    ASSERT_EQ(displays.size(), 1u);
    ASSERT_EQ(displays[0].image.size(), resized);
    EXPECT_EQ(pixelsOtherThanImage(displays, QRect(QPoint(0, 0), resized), pattern), 0);
}

// Every road a still takes gives the screen's exact pixels: plain GetImage
// (the first stills after a pause), the shared band segment (the stills of a
// burst; the window lies across the seam of its two bands at 1080p), the
// segment made ahead beside kept still memory (the first still after the
// start) and plain GetImage again where shared memory is not allowed, each
// counted as taken.
TEST_F(CaptureX11, EveryRoadOfAStillGivesTheScreensExactPixels)
{
    const xcb_window_t window = desk->open(QRect(300, 380, 640, 330), 0x000000, x11OtherProcess, "Pattern");
    desk->raise(window);
    const QRect client = desk->clientRect(window);

    auto plain = std::make_shared<X11CaptureService>();
    plain->setSharedMemoryAllowed(false);
    ScreenCapturer plainCapturer([] { return true; }, plain);
    auto kept = std::make_shared<X11CaptureService>();
    kept->keepStillMemoryFrom(std::size_t(1920) * 1080 * 4);
    kept->prepareStillMemory();
    ScreenCapturer keptCapturer([] { return true; }, kept);
    struct Road {
        const char* name;
        ScreenCapturer* capturer;
        X11CaptureService* service;
        long X11CaptureService::ReadCounts::*counted;
    };
    const Road roads[] = {
        { "plain GetImage after a pause", &capturer, service.get(), &X11CaptureService::ReadCounts::plain },
        { "the shared band segment", &capturer, service.get(), &X11CaptureService::ReadCounts::bandSegment },
        { "the segment made ahead", &keptCapturer, kept.get(), &X11CaptureService::ReadCounts::bandSegment },
        { "shared memory not allowed", &plainCapturer, plain.get(), &X11CaptureService::ReadCounts::plain },
    };
    int seed = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Another picture each time: memory a still reuses holds the last one.
        const QImage pattern = testPattern(client.size(), ++seed);
        desk->paint(window, pattern);
        const long before = road.service->readCounts().*road.counted;
        const std::vector<DisplayCapture> displays = road.capturer->captureDisplays();
        ASSERT_EQ(displays.size(), 2u);
        EXPECT_EQ(road.service->readCounts().*road.counted - before, 2) << "the still took another road";
        EXPECT_EQ(pixelsOtherThanImage(displays, client, pattern), 0);
    }
}

// Servers that cannot share our memory get every still the plain way, with the
// same pixels: one without MIT-SHM (xcb closed the connection on the version
// query of the missing extension, and every still failed), and one reached
// over TCP (where a server on another host would look the segment's number up
// among its own host's). The same server through its local socket shares it
// from the second still of a burst on.
TEST_F(CaptureX11, ServersThatShareNoMemoryGetTheScreenThePlainWay)
{
    struct Case {
        const char* name;
        std::vector<std::string> serverArguments;
        bool overTcp;
        long shared; // of the two stills
    };
    // Over TCP this server, unable to tell who we are, would refuse our
    // segment anyway; a server on another host is not to be asked at all.
    const Case cases[] = {
        { "no MIT-SHM", { "-extension", "MIT-SHM" }, false, 0 },
        { "over TCP", { "-listen", "tcp", "-ac" }, true, 0 },
        { "its local socket", { "-listen", "tcp", "-ac" }, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchServer server(c.serverArguments, c.overTcp);
        ASSERT_TRUE(server.display()) << "Xvfb did not start";
        const std::string name = server.name(c.overTcp);
        xcb_connection_t* painter = xcb_connect(name.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(painter), 0) << name;
        EXPECT_EQ(X11SharedMemory::available(painter), c.shared == 1);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(painter)).data;
        const QImage pattern = testPattern(QSize(screen->width_in_pixels, screen->height_in_pixels));
        putImage(painter, screen->root, pattern);
        std::free(xcb_get_input_focus_reply(painter, xcb_get_input_focus(painter), nullptr));

        auto own = std::make_shared<X11CaptureService>(name);
        ScreenCapturer ownCapturer([] { return true; }, own);
        for (int still = 0; still < 2; ++still) {
            const std::vector<DisplayCapture> displays = ownCapturer.captureDisplays();
            ASSERT_EQ(displays.size(), 1u);
            EXPECT_EQ(pixelsOtherThanImage(displays, QRect(QPoint(0, 0), pattern.size()), pattern), 0) << "still " << still;
        }
        xcb_disconnect(painter);
        EXPECT_EQ(own->readCounts().bandSegment, c.shared);
        EXPECT_EQ(own->readCounts().plain, 2 - c.shared);
    }
}

// A recording's frames come from a few buffers used again and again; a frame
// somebody still holds (the writer's last picture, a job on the encoder's queue)
// keeps its buffer and its pixels while later frames are taken.
TEST_F(CaptureX11, RegionFramesReuseTheirBuffersAndNeverOverwriteAHeldOne)
{
    const QRect place(2700, 560, 240, 160);
    const xcb_window_t first = desk->open(place, 0xe04080, x11OtherProcess, "Pooled");
    desk->raise(first);
    const QRect client = desk->clientRect(first);
    const DisplayCapture display = displayAt(capturer.captureDisplays(), client.center());
    const QRect local = client.translated(-display.space.cgFrame.topLeft().toPoint());
    const std::unique_ptr<RegionImageSource> region = service->openRegion(display.id, QRectF(local), local.size(), {});
    auto pixelsOther = [](const QImage& image, QRgb colour) {
        long other = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                other += image.pixel(x, y) != colour;
        }
        return other;
    };
    const QPoint middle(local.width() / 2, local.height() / 2);

    QImage held = region->captureFrame();
    for (int attempt = 0; attempt < 100 && held.pixel(middle) != rgb(0xe04080); ++attempt) {
        QThread::msleep(20);
        held = region->captureFrame();
    }
    ASSERT_EQ(held.size(), local.size());
    EXPECT_EQ(pixelsOther(held, rgb(0xe04080)), 0);
    const uchar* heldBuffer = held.constBits();

    desk->close(first);
    const xcb_window_t second = desk->open(place, 0x20c0a0, x11OtherProcess, "Pooled again");
    desk->raise(second);
    ASSERT_EQ(desk->clientRect(second), client);
    QImage latest = region->captureFrame();
    for (int attempt = 0; attempt < 100 && latest.pixel(middle) != rgb(0x20c0a0); ++attempt) {
        EXPECT_NE(latest.constBits(), heldBuffer) << "a held frame's buffer was handed out again";
        QThread::msleep(20);
        latest = region->captureFrame();
    }
    EXPECT_NE(latest.constBits(), heldBuffer);
    EXPECT_EQ(pixelsOther(latest, rgb(0x20c0a0)), 0);
    EXPECT_EQ(pixelsOther(held, rgb(0xe04080)), 0) << "a held frame was written over";

    // Thirty frames more, each let go when the next comes: they share the few
    // buffers the stream made (eight touched as it opened) and never take the
    // held one's; the last shows the very pixels a still of the display gives.
    QImage again;
    std::set<const uchar*> buffers;
    for (int i = 0; i < 30; ++i) {
        again = QImage();
        again = region->captureFrame();
        buffers.insert(again.constBits());
    }
    EXPECT_EQ(buffers.count(heldBuffer), 0u);
    ASSERT_TRUE(region->frameBuffersMade());
    EXPECT_LE(*region->frameBuffersMade(), 8);
    EXPECT_LE(buffers.size(), 7u);
    EXPECT_EQ(pixelsOther(held, rgb(0xe04080)), 0) << "a held frame was written over";
    const QImage still = displayAt(capturer.captureDisplays(), client.center()).image.copy(local);
    EXPECT_EQ(again, still);
}

// A full-HD stream keeps a buffer for every frame a recording holds while its
// encoder is behind (the writer's eight waiting and those on their way): a
// second such burst takes no fresh buffer, whose huge pages a busy machine
// makes the capture wait for.
TEST_F(CaptureX11, AFullHDRegionKeepsABufferForEveryFrameABehindEncoderHolds)
{
    const DisplayCapture display = displayAt(capturer.captureDisplays(), QPoint(10, 10));
    const QSize fullHD(1920, 1080);
    const std::unique_ptr<RegionImageSource> region = service->openRegion(display.id, QRectF(QPointF(0, 0), QSizeF(fullHD)), fullHD, {});
    constexpr int held = 13;
    const auto burst = [&] {
        std::vector<QImage> frames;
        for (int i = 0; i < held; ++i)
            frames.push_back(region->captureFrame());
        return frames.back().size();
    };
    ASSERT_EQ(burst(), fullHD);
    // The buffers touched as the stream opened are all made by now.
    for (int wait = 0; wait < 250 && region->frameBuffersMade().value_or(0) < 18; ++wait)
        QThread::msleep(20);
    const long made = region->frameBuffersMade().value_or(-1);
    ASSERT_EQ(burst(), fullHD);
    EXPECT_EQ(region->frameBuffersMade().value_or(-1), made) << "the second burst made fresh buffers";
}

// The frame memory of a region the user is choosing is touched before it
// opens, so that the recording's first frames fault in no fresh buffer: a
// region of that size opens with every buffer ready and a burst as deep as
// the encoder's opening holds makes none; another size, or the choosing
// given up, gives the memory back.
TEST_F(CaptureX11, AnExpectedRegionOpensWithItsFrameMemoryReady)
{
    const DisplayCapture display = displayAt(capturer.captureDisplays(), QPoint(10, 10));
    const QSize fullHD(1920, 1080);
    const QRectF source(QPointF(0, 0), QSizeF(fullHD));
    const auto readyWithin5s = [&](std::size_t buffers) {
        for (int wait = 0; wait < 250 && service->expectedFrameBuffersReady() < buffers; ++wait)
            QThread::msleep(20);
        return service->expectedFrameBuffersReady();
    };
    service->expectRegion(fullHD);
    ASSERT_EQ(readyWithin5s(18), 18u) << "a 1080p recording's frames and those waiting for its encoder";
    const std::unique_ptr<RegionImageSource> region = service->openRegion(display.id, source, fullHD, {});
    EXPECT_EQ(region->frameBuffersMade().value_or(-1), 18) << "the region made its own memory";
    std::vector<QImage> held;
    for (int i = 0; i < 18; ++i)
        held.push_back(region->captureFrame());
    EXPECT_EQ(held.back().size(), fullHD);
    EXPECT_EQ(region->frameBuffersMade().value_or(-1), 18) << "a frame faulted in a fresh buffer";

    const struct {
        const char* end;
        std::function<void()> choosingEnds;
    } ends[] = {
        { "a region of another size opened", [&] { service->openRegion(display.id, QRectF(0, 0, 640, 480), QSize(640, 480), {}); } },
        { "the choosing was given up", [&] { service->forgetExpectedRegion(); } },
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.end);
        service->expectRegion(fullHD);
        ASSERT_GT(readyWithin5s(1), 0u);
        end.choosingEnds();
        EXPECT_EQ(service->expectedFrameBuffersReady(), 0u);
    }
}

// A region stream reads the window stack again only when the root's children
// change (or once a second): the mask on our own windows must still follow
// them as they move, open and close while it runs.
TEST_F(CaptureX11, RegionFramesMaskOwnWindowsWhereverTheyGo)
{
    const QRect area(100, 100, 900, 700);
    const xcb_window_t first = desk->open(QRect(150, 150, 200, 150), 0xc04040, static_cast<std::int32_t>(::getpid()), "Ours first");
    const std::vector<DisplayCapture> displays = capturer.captureDisplays();
    const DisplayCapture& display = displayAt(displays, area.center());
    const QPoint origin = display.space.cgFrame.topLeft().toPoint();
    const std::unique_ptr<RegionImageSource> region
        = service->openRegion(display.id, QRectF(area.translated(-origin)), area.size(), { static_cast<std::int32_t>(::getpid()) });
    const auto masked = [&](const QImage& image, QPoint rootPoint) { return qAlpha(image.pixel(rootPoint - area.topLeft())) == 0; };
    // Frames until the condition holds on one, for up to ten seconds.
    const auto frameWhere = [&](const std::function<bool(const QImage&)>& condition) {
        QImage frame = region->captureFrame();
        for (int attempt = 0; attempt < 500 && !condition(frame); ++attempt) {
            QThread::msleep(20);
            frame = region->captureFrame();
        }
        return frame;
    };

    const QPoint firstAt = desk->clientRect(first).center();
    EXPECT_TRUE(masked(region->captureFrame(), firstAt));

    desk->placeAt(first, QPoint(600, 450));
    const QPoint movedTo = desk->clientRect(first).center();
    ASSERT_FALSE(QRect(150, 150, 200, 150).contains(movedTo));
    QImage frame = frameWhere([&](const QImage& f) { return masked(f, movedTo) && !masked(f, firstAt); });
    EXPECT_TRUE(masked(frame, movedTo)) << "our window is cut out at its new place";
    EXPECT_FALSE(masked(frame, firstAt)) << "its old place shows the screen again";

    const xcb_window_t second = desk->open(QRect(150, 500, 200, 150), 0x40c040, static_cast<std::int32_t>(::getpid()), "Ours second");
    const QPoint secondAt = desk->clientRect(second).center();
    frame = frameWhere([&](const QImage& f) { return masked(f, secondAt); });
    EXPECT_TRUE(masked(frame, secondAt)) << "a window of ours opened while the stream ran is cut out";

    desk->close(first);
    frame = frameWhere([&](const QImage& f) { return !masked(f, movedTo); });
    EXPECT_FALSE(masked(frame, movedTo)) << "a closed window of ours shows the screen again";
    EXPECT_TRUE(masked(frame, secondAt));
}

// What lets a region stream keep the window stack between frames: quiet while
// nothing moves, and told of a move without asking the server.
TEST_F(CaptureX11, StackChangesAreHeardWithoutARoundTrip)
{
    const xcb_window_t window = desk->open(QRect(300, 300, 200, 150), 0x4040c0, x11OtherProcess, "Watched");
    X11StackChanges changes { std::string() };
    // Asks until the answer comes, for up to the limit.
    const auto eventually = [](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QThread::msleep(10);
        }
        return true;
    };
    ASSERT_TRUE(changes.isListening());
    EXPECT_TRUE(changes.changedSinceLastCall()) << "the first question has nothing to compare with";
    EXPECT_TRUE(eventually([&] { return !changes.changedSinceLastCall(); }, std::chrono::seconds(10)))
        << "a desk where nothing moves goes quiet";
    desk->placeAt(window, QPoint(700, 500));
    EXPECT_TRUE(eventually([&] { return changes.changedSinceLastCall(); }, std::chrono::seconds(10))) << "a moved window is heard of";
    EXPECT_TRUE(eventually([&] { return !changes.changedSinceLastCall(); }, std::chrono::seconds(10)));
    desk->close(window);
    EXPECT_TRUE(eventually([&] { return changes.changedSinceLastCall(); }, std::chrono::seconds(10))) << "a closed window is heard of";
}
