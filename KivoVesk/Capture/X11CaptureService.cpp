#include "KivoVesk/Capture/X11CaptureService.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/FrameBufferPool.h"
#include "KivoVesk/Capture/X11StackChanges.h"
#include "KivoVesk/Capture/OpaquePixelCopy.h"
#include "KivoVesk/Capture/X11SharedMemory.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/PagePopulation.h"
#include "Platform/X11Display.h"

#include <QtGui/QRegion>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

namespace {

template<class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<class T>
Reply<T> reply(T* value)
{
    return Reply<T>(value, &std::free);
}

[[noreturn]] void fail(const std::string& what)
{
    throw CaptureServiceError(CaptureServiceError::failed, "X11 capture failed: " + what);
}

// Layers as the window list ranks them: normal windows 0, floating windows above
// them, panels at the dock's layer; desktops below everything and transient
// popups above everything, so that neither is offered.
constexpr int desktopLayer = -2147483623;
constexpr int floatingLayer = 3;
constexpr int dockLayer = 20;
constexpr int popupLayer = 1500;

constexpr std::array<const char*, 22> atomNames { "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_WM_PID",
    "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_OPACITY", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_WM_CM_S0" };

enum Atom : std::size_t {
    clientListStacking,
    clientList,
    wmPid,
    wmName,
    utf8String,
    windowType,
    typeDesktop,
    typeDock,
    typeNotification,
    typeTooltip,
    typeMenu,
    typeDropdownMenu,
    typePopupMenu,
    typeCombo,
    typeDnd,
    wmState,
    stateAbove,
    stateHidden,
    windowOpacity,
    strutPartial,
    strut,
    compositingManager,
};

struct Monitor {
    std::uint32_t id = 0;
    QRect pixels; // root coordinates
    bool primary = false;
};

// The monitors and the scale at one moment, with conversions to global points.
struct Layout {
    std::vector<Monitor> monitors;
    double scale = 1;
    QPoint primaryOrigin;
    double primaryHeightPoints = 0;

    QRectF points(const QRect& pixels) const
    {
        return QRectF((pixels.x() - primaryOrigin.x()) / scale, (pixels.y() - primaryOrigin.y()) / scale,
            pixels.width() / scale, pixels.height() / scale);
    }
    QRect pixels(const QRectF& points) const
    {
        const double left = std::floor(points.left() * scale + primaryOrigin.x());
        const double top = std::floor(points.top() * scale + primaryOrigin.y());
        const double right = std::ceil(points.right() * scale + primaryOrigin.x());
        const double bottom = std::ceil(points.bottom() * scale + primaryOrigin.y());
        return QRect(int(left), int(top), int(right - left), int(bottom - top));
    }
    const Monitor* monitor(std::uint32_t id) const
    {
        for (const Monitor& m : monitors) {
            if (m.id == id)
                return &m;
        }
        return nullptr;
    }
};

// One managed window as the window manager lists it.
struct Client {
    xcb_window_t window = 0;
    xcb_window_t toplevel = 0; // the frame the window manager put around it, or the window itself
    QRect pixels; // the toplevel's rectangle, decorations included
    std::optional<std::int32_t> processID;
    std::string title;
    std::string instanceName;
    std::string className;
    int layer = 0;
    bool hidden = false;
    // The desktop's own furniture (the desktop window, docks and panels): never
    // a window the user means to capture.
    bool desktopElement = false;
    std::optional<double> opacity;
};

// A top-level window of the root in stacking order (bottom first).
struct Toplevel {
    xcb_window_t window = 0;
    QRect pixels;
    std::optional<std::int32_t> processID;
};

}

namespace {

QImage getImageDestination(QSize size, FrameBufferPool* pool);
void copyPixelRows(const std::uint8_t* data, QImage& image, int firstRow, int rows, int depth);

// The most a still's segment holds: a band of rows (4 MB, 546 rows at 1080p).
constexpr std::size_t stillBandBytes = std::size_t(4) << 20;
// Stills of one size kept for the next one while a burst goes on: one per
// monitor of two.
constexpr std::size_t keptStillBuffers = 2;

}

// Named, not unnamed: the connection (a type the header declares) holds one.
namespace x11CaptureServiceLocal {

// A shared-memory segment the server writes images into: no pixels travel
// through the socket, which is what keeps a 1920x1080 still well under 30 ms.
class SharedImage {
public:
    SharedImage(xcb_connection_t* xcb, bool hasShm, std::size_t bytes)
        : m_xcb(xcb)
    {
        if (!hasShm)
            return;
        // Refused: plain GetImage it is.
        if (const std::optional<X11SharedMemory::Segment> segment = X11SharedMemory::makeTouched(xcb, bytes)) {
            m_id = segment->id;
            m_data = segment->data;
            m_segment = segment->server;
            m_bytes = bytes;
        }
    }
    ~SharedImage()
    {
        // Checked, so that the server has let go when we return: with both sides
        // detached the system frees the segment at once.
        if (m_segment)
            std::free(xcb_request_check(m_xcb, xcb_shm_detach_checked(m_xcb, m_segment)));
        if (m_data)
            shmdt(m_data);
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    bool isUsable() const { return m_data != nullptr; }
    std::size_t size() const { return m_bytes; }
    int id() const { return m_id; }

    // The rectangle's pixels, band by band when the segment holds fewer
    // rows than it has.
    std::optional<QImage> capture(xcb_drawable_t drawable, const QRect& rect, int depth, FrameBufferPool* pool)
    {
        const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
        if (!m_data || rowBytes == 0 || rowBytes > m_bytes)
            return std::nullopt;
        const int bandRows = static_cast<int>(std::min<std::size_t>(m_bytes / rowBytes, static_cast<std::size_t>(rect.height())));
        QImage image = getImageDestination(rect.size(), pool);
        if (image.isNull())
            return std::nullopt;
        for (int first = 0; first < rect.height(); first += bandRows) {
            const int rows = std::min(bandRows, rect.height() - first);
            if (!fill(drawable, QRect(rect.x(), rect.y() + first, rect.width(), rows)))
                return std::nullopt;
            copyPixelRows(m_data, image, first, rows, depth);
        }
        return image;
    }

    // Has the server write the rectangle's pixels into the segment.
    bool fill(xcb_drawable_t drawable, const QRect& rect)
    {
        if (!m_data || static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * 4 > m_bytes)
            return false;
        xcb_generic_error_t* error = nullptr;
        auto answer = reply(xcb_shm_get_image_reply(m_xcb,
            xcb_shm_get_image(m_xcb, drawable, static_cast<std::int16_t>(rect.x()),
                static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                static_cast<std::uint16_t>(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
            &error));
        if (error || !answer) {
            std::free(error);
            return false;
        }
        return true;
    }

private:
    xcb_connection_t* m_xcb;
    int m_id = -1;
    std::uint8_t* m_data = nullptr;
    std::size_t m_bytes = 0;
    xcb_shm_seg_t m_segment = 0;
};

}
using namespace x11CaptureServiceLocal;


namespace {
void scheduleStillRelease(const std::weak_ptr<X11CaptureService::Connection>& connection, std::uint64_t taken);
}

struct X11CaptureService::Connection {
    std::string displayName; // as asked for; empty: DISPLAY
    xcb_connection_t* xcb = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    // Read with the monitors, for every thread that clamps a read to the root.
    mutable std::atomic<int> rootWidth { 0 };
    mutable std::atomic<int> rootHeight { 0 };
    std::array<xcb_atom_t, atomNames.size()> atoms {};
    bool hasShm = false;
    bool hasComposite = false;
    // Which road each read took; under stillMutex for stills, on the region's
    // thread for its frames (read for tests and benchmarks only).
    struct {
        std::atomic<long> bandSegment { 0 };
        std::atomic<long> plain { 0 };
    } reads;
    bool hasRandr = false;

    // One segment reused by every still of this connection, grown as needed, and
    // given back after a while without stills when the service has a clock for it.
    std::mutex stillMutex;
    std::unique_ptr<SharedImage> stillBuffer;
    // The stills' own memory, one pool per monitor size, reused through a
    // burst (a fresh one faults in) and given back with the segment; huge
    // pages where the system has them. A size of at least keptStillBytes
    // keeps a buffer per monitor of that size however long the pause, until
    // no monitor has that size any more. Under stillMutex.
    struct StillPool {
        std::unique_ptr<FrameBufferPool> pool;
        std::size_t monitors = 1; // of this size, as the last layout had them
    };
    std::vector<StillPool> stillPools;
    std::size_t keptStillBytes = std::numeric_limits<std::size_t>::max();
    std::uint64_t stillsTaken = 0; // under stillMutex
    // Stills taken since the memory was last given back. Under stillMutex.
    std::uint64_t stillsSinceRelease = 0;
    Clock* idleClock = nullptr;
    Clock::Duration idleRelease {};
    TimerHandle idleTimer; // on the clock's thread only
    std::uint64_t idleTimerAfter = 0; // the still count it waits after; on the clock's thread only
    std::weak_ptr<Connection> self;
    // Drops the segment unless a still is being taken now, or one was taken after
    // the given count (its own idle wait is on the way).
    void releaseStill(std::optional<std::uint64_t> unlessAfter)
    {
        std::unique_lock lock(stillMutex, std::try_to_lock);
        if (!lock.owns_lock() || (unlessAfter && stillsTaken != *unlessAfter))
            return;
        std::erase_if(stillPools, [this](const StillPool& kept) { return kept.pool->bufferBytes() < keptStillBytes; });
        for (StillPool& kept : stillPools)
            kept.pool->trim(kept.monitors);
        if (!keepsStillSegment())
            stillBuffer.reset();
        stillsSinceRelease = 0;
    }

    // Whether a monitor of a size whose still memory is kept is there, under
    // stillMutex: the band segment is kept with that memory, so that every
    // still of such a monitor, the first after a pause too, is read through
    // shared memory (a 4K still through the socket took 24 to 59 ms here).
    bool keepsStillSegment() const
    {
        return std::any_of(stillPools.begin(), stillPools.end(),
            [this](const StillPool& kept) { return kept.pool->bufferBytes() >= keptStillBytes; });
    }

    // Keeps still memory only for the sizes the monitors have now, under
    // stillMutex: a monitor resized or gone gives its memory back.
    void keepStillSizes(const Layout& layout)
    {
        std::erase_if(stillPools, [&layout](const StillPool& kept) {
            return std::none_of(layout.monitors.begin(), layout.monitors.end(),
                [&kept](const Monitor& monitor) { return monitor.pixels.size() == kept.pool->size(); });
        });
    }

    static std::size_t bytesOf(const QSize& pixels)
    {
        return static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4;
    }

    // The segment for a still of this size, under stillMutex: one band of
    // rows at most, which the still passes through band by band. Small, so
    // that making it costs little (a fresh page faults in on both sides, and
    // a whole-screen segment made that way took a fifth of a second at 1080p
    // here, over a second at 4K on a busy machine), while a band still spares
    // the socket the pixels. Made within a burst, never by the first round
    // of stills after a pause (StillUse).
    FrameBufferPool* stillPixels(const QSize& pixels, std::size_t monitors)
    {
        auto kept = std::find_if(stillPools.begin(), stillPools.end(), [&](const StillPool& p) { return p.pool->size() == pixels; });
        if (kept == stillPools.end())
            kept = stillPools.insert(stillPools.end(),
                { std::make_unique<FrameBufferPool>(pixels, QImage::Format_ARGB32_Premultiplied, keptStillBuffers), 1 });
        kept->monitors = std::clamp<std::size_t>(monitors, 1, keptStillBuffers);
        return kept->pool.get();
    }

    SharedImage* stillImage(const QSize& pixels)
    {
        const std::size_t bytes = std::min(bytesOf(pixels), stillBandBytes);
        if (stillBuffer && (!stillBuffer->isUsable() || stillBuffer->size() >= bytes))
            return stillBuffer.get();
        stillBuffer = std::make_unique<SharedImage>(xcb, hasShm, bytes);
        return stillBuffer.get();
    }

    // The band segment for stills of this size, made ahead and with every
    // page of it written once by the server too, under stillMutex: the
    // server's first touch of a fresh shared page costs it a fault inside the
    // request that reads the screen.
    void prepareStillSegment(const QSize& pixels)
    {
        SharedImage* segment = stillImage(pixels);
        const QSize rootPixels = rootSize();
        const std::size_t rowBytes = static_cast<std::size_t>(rootPixels.width()) * 4;
        if (!segment->isUsable() || rowBytes == 0 || rootPixels.height() == 0)
            return;
        const int rows = static_cast<int>(std::min<std::size_t>(segment->size() / rowBytes, rootPixels.height()));
        if (rows > 0)
            segment->fill(root, QRect(0, 0, rootPixels.width(), rows));
    }

    explicit Connection(const std::string& name)
        : displayName(name)
    {
        int screenNumber = 0;
        xcb = xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber);
        if (!xcb || xcb_connection_has_error(xcb)) {
            if (xcb)
                xcb_disconnect(xcb);
            xcb = nullptr;
            throw CaptureServiceError(CaptureServiceError::unavailable, "No X display could be opened.");
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        screen = it.data;
        root = screen->root;
        rootWidth = screen->width_in_pixels;
        rootHeight = screen->height_in_pixels;

        std::array<xcb_intern_atom_cookie_t, atomNames.size()> cookies;
        for (std::size_t i = 0; i < atomNames.size(); ++i)
            cookies[i] = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(atomNames[i])), atomNames[i]);
        for (std::size_t i = 0; i < atomNames.size(); ++i) {
            auto answer = reply(xcb_intern_atom_reply(xcb, cookies[i], nullptr));
            atoms[i] = answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        }

        hasShm = X11SharedMemory::available(xcb);
        // An extension is asked for its version only where the server has it:
        // xcb closes the connection on a request of one it lacks.
        if (x11ServerHasExtension(xcb, xcb_composite_id)) {
            auto composite = reply(xcb_composite_query_version_reply(xcb, xcb_composite_query_version(xcb, 0, 4), nullptr));
            hasComposite = composite && (composite->major_version > 0 || composite->minor_version >= 2);
        }
        if (x11ServerHasExtension(xcb, xcb_randr_id)) {
            auto randr = reply(xcb_randr_query_version_reply(xcb, xcb_randr_query_version(xcb, 1, 5), nullptr));
            hasRandr = randr && (randr->major_version > 1 || randr->minor_version >= 5);
        }
    }
    ~Connection()
    {
        idleTimer.cancel();
        stillBuffer.reset();
        if (xcb)
            xcb_disconnect(xcb);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_atom_t atom(Atom which) const { return atoms[which]; }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t longs) const
    {
        return reply(xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, name, type, 0, longs), nullptr));
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        auto answer = property(window, name, type, 1024);
        if (!answer || answer->format != 32)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
        return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(answer.get()) / 4);
    }

    // A property that holds one 32-bit value: read alone, with no list made
    // for it.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        auto answer = property(window, name, type, 1);
        if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 4)
            return std::nullopt;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    }

    std::string text(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        auto answer = property(window, name, type, 4096);
        if (!answer || answer->format != 8)
            return {};
        const char* value = static_cast<const char*>(xcb_get_property_value(answer.get()));
        return std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
    }

    double scale() const
    {
        // Xft.dpi is what toolkits scale by; without it the desktop is at 96 dpi.
        const std::string resources = text(root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
        const std::string key = "Xft.dpi:";
        std::size_t at = resources.find(key);
        while (at != std::string::npos && at != 0 && resources[at - 1] != '\n')
            at = resources.find(key, at + 1);
        if (at == std::string::npos)
            return 1;
        const double dpi = std::atof(resources.c_str() + at + key.size());
        return dpi > 0 && std::isfinite(dpi) ? dpi / 96.0 : 1;
    }

    // The root window's size as last read with the monitors: the
    // connection's setup keeps the size the screen had when we connected, and
    // a screen resized since (xrandr --fb) had every still asked beyond its
    // edge and refused.
    QSize rootSize() const { return QSize(rootWidth.load(), rootHeight.load()); }

    QSize readRootSize() const
    {
        if (auto geometry = reply(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, root), nullptr))) {
            rootWidth = geometry->width;
            rootHeight = geometry->height;
        }
        return rootSize();
    }

    Layout layout() const
    {
        const QSize rootPixels = readRootSize();
        Layout layout;
        layout.scale = scale();
        if (hasRandr) {
            auto monitors = reply(xcb_randr_get_monitors_reply(xcb, xcb_randr_get_monitors(xcb, root, 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t* info = it.data;
                    if (info->width == 0 || info->height == 0)
                        continue;
                    layout.monitors.push_back(
                        { info->name, QRect(info->x, info->y, info->width, info->height), info->primary != 0 });
                }
            }
        }
        // A monitor that spans two or more others (the output's own monitor on a
        // screen split with xrandr --setmonitor) is not a display of its own.
        std::vector<Monitor> separate;
        for (const Monitor& m : layout.monitors) {
            const auto inside = std::count_if(layout.monitors.begin(), layout.monitors.end(),
                [&m](const Monitor& other) { return &other != &m && m.pixels.contains(other.pixels) && m.pixels != other.pixels; });
            if (inside < 2)
                separate.push_back(m);
        }
        layout.monitors = std::move(separate);
        if (layout.monitors.empty())
            layout.monitors.push_back({ 1, QRect(QPoint(0, 0), rootPixels), true });
        // The primary monitor comes first, as the origin of both global spaces.
        std::stable_partition(layout.monitors.begin(), layout.monitors.end(), [](const Monitor& m) { return m.primary; });
        layout.primaryOrigin = layout.monitors.front().pixels.topLeft();
        layout.primaryHeightPoints = layout.monitors.front().pixels.height() / layout.scale;
        return layout;
    }

    std::vector<xcb_window_t> clientWindows() const
    {
        std::vector<std::uint32_t> list = cardinals(root, atom(clientListStacking), XCB_ATOM_WINDOW);
        if (list.empty())
            list = cardinals(root, atom(clientList), XCB_ATOM_WINDOW);
        return list;
    }

    // Walks up from a client to the child of the root that holds it.
    xcb_window_t toplevelOf(xcb_window_t window) const
    {
        xcb_window_t current = window;
        for (int depth = 0; depth < 16; ++depth) {
            auto tree = reply(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, current), nullptr));
            if (!tree)
                return current;
            if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
                return current;
            current = tree->parent;
        }
        return current;
    }

    std::optional<QRect> rootRect(xcb_window_t window) const
    {
        auto geometry = reply(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr));
        if (!geometry)
            return std::nullopt;
        const int border = geometry->border_width;
        auto translated = reply(xcb_translate_coordinates_reply(xcb, xcb_translate_coordinates(xcb, window, root, 0, 0), nullptr));
        if (!translated)
            return std::nullopt;
        return QRect(translated->dst_x - border, translated->dst_y - border, geometry->width + 2 * border,
            geometry->height + 2 * border);
    }

    std::optional<std::int32_t> processID(xcb_window_t window) const
    {
        const std::optional<std::uint32_t> pid = cardinal(window, atom(wmPid), XCB_ATOM_CARDINAL);
        if (!pid)
            return std::nullopt;
        return static_cast<std::int32_t>(*pid);
    }

    std::vector<Client> clients() const
    {
        std::vector<Client> result;
        for (xcb_window_t window : clientWindows()) {
            auto attributes = reply(xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr));
            if (!attributes)
                continue; // gone since the list was read
            Client client;
            client.window = window;
            client.toplevel = toplevelOf(window);
            auto toplevelAttributes = reply(
                xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, client.toplevel), nullptr));
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || !toplevelAttributes
                || toplevelAttributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue; // on another desktop, minimized or withdrawn: not on screen
            auto rect = rootRect(client.toplevel);
            if (!rect)
                continue;
            client.pixels = *rect;
            client.processID = processID(window);
            client.title = text(window, atom(wmName), atom(utf8String));
            if (client.title.empty())
                client.title = text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            const std::string wmClass = text(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            const std::size_t split = wmClass.find('\0');
            client.instanceName = wmClass.substr(0, split);
            if (split != std::string::npos) {
                const std::string rest = wmClass.substr(split + 1);
                client.className = rest.substr(0, rest.find('\0'));
            }
            for (std::uint32_t type : cardinals(window, atom(windowType), XCB_ATOM_ATOM)) {
                if (type == atom(typeDesktop)) {
                    client.desktopElement = true;
                    client.layer = desktopLayer;
                } else if (type == atom(typeDock)) {
                    client.desktopElement = true;
                    client.layer = dockLayer;
                } else if (type == atom(typeNotification) || type == atom(typeTooltip) || type == atom(typeMenu)
                    || type == atom(typeDropdownMenu) || type == atom(typePopupMenu) || type == atom(typeCombo)
                    || type == atom(typeDnd)) {
                    client.layer = popupLayer;
                } else {
                    continue;
                }
                break;
            }
            for (std::uint32_t state : cardinals(window, atom(wmState), XCB_ATOM_ATOM)) {
                if (state == atom(stateHidden))
                    client.hidden = true;
                if (state == atom(stateAbove) && client.layer == 0)
                    client.layer = floatingLayer;
            }
            std::vector<std::uint32_t> opacity = cardinals(window, atom(windowOpacity), XCB_ATOM_CARDINAL);
            if (opacity.empty())
                opacity = cardinals(client.toplevel, atom(windowOpacity), XCB_ATOM_CARDINAL);
            if (!opacity.empty())
                client.opacity = opacity.front() / 4294967295.0;
            result.push_back(std::move(client));
        }
        std::reverse(result.begin(), result.end()); // front-most first
        return result;
    }

    // Every viewable child of the root, bottom first, with the process that owns it
    // (its own _NET_WM_PID, or that of the client it frames).
    std::vector<Toplevel> toplevels() const
    {
        std::map<xcb_window_t, std::int32_t> framedProcesses;
        for (xcb_window_t client : clientWindows()) {
            if (auto pid = processID(client))
                framedProcesses[toplevelOf(client)] = *pid;
        }
        std::vector<Toplevel> result;
        auto tree = reply(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr));
        if (!tree)
            return result;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        for (int i = 0; i < count; ++i) {
            attributeCookies.push_back(xcb_get_window_attributes(xcb, children[i]));
            geometryCookies.push_back(xcb_get_geometry(xcb, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            auto attributes = reply(xcb_get_window_attributes_reply(xcb, attributeCookies[std::size_t(i)], nullptr));
            auto geometry = reply(xcb_get_geometry_reply(xcb, geometryCookies[std::size_t(i)], nullptr));
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            Toplevel toplevel;
            toplevel.window = children[i];
            const int border = geometry->border_width;
            toplevel.pixels = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
            toplevel.processID = processID(children[i]);
            if (!toplevel.processID) {
                if (auto framed = framedProcesses.find(children[i]); framed != framedProcesses.end())
                    toplevel.processID = framed->second;
            }
            result.push_back(toplevel);
        }
        return result;
    }

    // Where the excluded processes' windows show inside `area`: their rectangles
    // minus whatever lies above them.
    QRegion excludedRegion(const QRect& area, const std::vector<std::int32_t>& excluded) const
    {
        if (excluded.empty())
            return {};
        const std::vector<Toplevel> stack = toplevels();
        QRegion region;
        for (const Toplevel& toplevel : stack) {
            const bool ours = toplevel.processID
                && std::find(excluded.begin(), excluded.end(), *toplevel.processID) != excluded.end();
            if (ours)
                region += toplevel.pixels.intersected(area);
            else
                region -= toplevel.pixels; // drawn above what came before it
        }
        return region;
    }

    std::uint8_t depthOf(xcb_drawable_t drawable) const
    {
        auto geometry = reply(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, drawable), nullptr));
        return geometry ? geometry->depth : screen->root_depth;
    }
};

namespace {

// Starts the idle wait of the stills' segment afresh, on the main thread (where
// the clock's timers live); a wait already running is cancelled by the new one.
void scheduleStillRelease(const std::weak_ptr<X11CaptureService::Connection>& connection, std::uint64_t taken)
{
    auto start = [weak = connection, taken] {
        auto c = weak.lock();
        // A wait asked for late (the segment maker's, after newer stills) must not
        // replace a newer one.
        if (!c || !c->idleClock || taken < c->idleTimerAfter)
            return;
        c->idleTimerAfter = taken;
        c->idleTimer = c->idleClock->schedule(c->idleRelease, [weak, taken] {
            if (auto alive = weak.lock())
                alive->releaseStill(taken);
        });
    };
    if (MainThread::isCurrent())
        start();
    else
        MainThread::post(std::move(start));
}

// One still taken through the shared segment: holds the segment for as long as it
// lasts, and starts the idle wait when it ends, whether the capture worked or not.
// The first round of stills after a pause (one still per monitor) takes no
// shared segment.
class StillUse {
public:
    StillUse(std::shared_ptr<X11CaptureService::Connection> connection, std::size_t firstRound)
        : m_connection(std::move(connection))
        , m_lock(m_connection->stillMutex)
        , m_taken(++m_connection->stillsTaken)
        , m_burst(m_connection->stillsSinceRelease++ >= firstRound)
    {
    }
    ~StillUse()
    {
        m_lock.unlock();
        if (m_connection->idleClock)
            scheduleStillRelease(m_connection, m_taken);
    }
    StillUse(const StillUse&) = delete;
    StillUse& operator=(const StillUse&) = delete;

    // The shared band segment within a burst, and always where it is kept
    // (beside a kept still's memory: made ahead, every page in place on both
    // sides); none for the first round of stills after a pause otherwise,
    // which takes plain GetImage into huge pages: a fresh segment's pages are
    // small pages (the system gives shared memory no huge ones) that fault in
    // on both sides, the X server's too. A 4K still read through a fresh
    // segment of its own that then was the image (the pixels copied once, by
    // the server) took 208 ms against plain GetImage's 135 on the build
    // machine, where fresh pages cost most.
    SharedImage* segment(const QSize& pixels)
    {
        return m_burst || m_connection->keepsStillSegment() ? m_connection->stillImage(pixels) : nullptr;
    }
    // The memory for a still of a monitor of this size, of which the layout
    // has `monitors`.
    FrameBufferPool* pool(const QSize& pixels, std::size_t monitors) { return m_connection->stillPixels(pixels, monitors); }

private:
    std::shared_ptr<X11CaptureService::Connection> m_connection;
    std::unique_lock<std::mutex> m_lock;
    std::uint64_t m_taken;
    bool m_burst;
};

// Copies rows of 32-bit Z-pixmap pixels into a premultiplied ARGB image from
// the given row on. A depth-24 source has no alpha byte of its own, so it is
// made opaque.
void copyPixelRows(const std::uint8_t* data, QImage& image, int firstRow, int rows, int depth)
{
    const auto width = static_cast<std::size_t>(image.width());
    const std::size_t rowBytes = width * 4;
    if (static_cast<std::size_t>(image.bytesPerLine()) == rowBytes) {
        // One block: the image's rows lie back to back, as the server's do.
        std::uint8_t* out = image.scanLine(firstRow);
        if (depth == 32)
            std::memcpy(out, data, rowBytes * static_cast<std::size_t>(rows));
        else
            copyOpaquePixels(data, out, width * static_cast<std::size_t>(rows));
        return;
    }
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = data + rowBytes * static_cast<std::size_t>(y);
        if (depth == 32)
            std::memcpy(image.scanLine(firstRow + y), in, rowBytes);
        else
            copyOpaquePixels(in, image.scanLine(firstRow + y), width);
    }
}

void maskOut(QImage& image, const QRegion& region, const QPoint& imageOrigin)
{
    for (const QRect& rect : region.translated(-imageOrigin)) {
        const QRect clipped = rect.intersected(image.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            std::memset(image.scanLine(y) + clipped.left() * 4, 0, static_cast<std::size_t>(clipped.width()) * 4);
    }
}

bool zPixmap32(const X11CaptureService::Connection& connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection.xcb);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == connection.screen->root_depth)
            return it.data->bits_per_pixel == 32;
    }
    return false;
}

// Plain GetImage, in bands of rows of at most this many bytes, two of them
// asked for at a time: each reply is a buffer of its own, and bands keep those
// buffers small and reused (freed and taken again at one size) instead of one
// screen-sized buffer that, after the idle trim gave the heap back, faulted in
// page by page (a 1080p still after a pause spent most of its time there).
constexpr std::size_t getImageBandBytes = 256 * 1024;
constexpr int getImageBandsInFlight = 2;

xcb_get_image_cookie_t askForBand(const X11CaptureService::Connection& connection, xcb_drawable_t drawable,
    const QRect& rect, int firstRow, int rows)
{
    return xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x()),
        static_cast<std::int16_t>(rect.y() + firstRow), static_cast<std::uint16_t>(rect.width()),
        static_cast<std::uint16_t>(rows), ~0u);
}

// The image a plain GetImage fills: the pool's when it has the size, else
// memory of its own on huge pages (faulted in 2 MB at a time, not 4 kB: a
// fresh 1080p image costs a few page faults instead of two thousand), given
// back to the system when the image goes. Its pages are made in one call
// before the first band arrives: after a pause the system takes a while over
// each fresh huge page, and faulted in band by band, between answers of the
// server, that took about twice as long here as the one call.
QImage getImageDestination(QSize size, FrameBufferPool* pool)
{
    QImage image;
    if (pool && pool->size() == size && pool->format() == QImage::Format_ARGB32_Premultiplied) {
        image = pool->take();
    } else {
        FrameBufferPool own(size, QImage::Format_ARGB32_Premultiplied, 0);
        image = own.take();
    }
    if (!image.isNull())
        PagePopulation::populateForWriting(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
    return image;
}

QImage getImage(const X11CaptureService::Connection& connection, xcb_drawable_t drawable, const QRect& rect, int depth,
    FrameBufferPool* pool)
{
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, getImageBandBytes / std::max<std::size_t>(rowBytes, 1)));
    QImage image = getImageDestination(rect.size(), pool);
    if (image.isNull())
        fail("no memory for the image");
    std::vector<std::pair<xcb_get_image_cookie_t, int>> asked; // cookie, first row
    int nextRow = 0;
    auto askNext = [&] {
        const int rows = std::min(bandRows, rect.height() - nextRow);
        asked.emplace_back(askForBand(connection, drawable, rect, nextRow, rows), nextRow);
        nextRow += rows;
    };
    while (nextRow < rect.height() && static_cast<int>(asked.size()) < getImageBandsInFlight)
        askNext();
    for (std::size_t band = 0; band < asked.size(); ++band) {
        xcb_generic_error_t* error = nullptr;
        auto answer = reply(xcb_get_image_reply(connection.xcb, asked[band].first, &error));
        // The next band is asked for before this one is copied: the server
        // works on it meanwhile.
        if (nextRow < rect.height())
            askNext();
        if (error || !answer) {
            std::free(error);
            for (std::size_t later = band + 1; later < asked.size(); ++later)
                xcb_discard_reply(connection.xcb, asked[later].first.sequence);
            fail("GetImage was refused");
        }
        const int firstRow = asked[band].second;
        const int rows = std::min(bandRows, rect.height() - firstRow);
        if (static_cast<std::size_t>(xcb_get_image_data_length(answer.get())) < rowBytes * static_cast<std::size_t>(rows)) {
            for (std::size_t later = band + 1; later < asked.size(); ++later)
                xcb_discard_reply(connection.xcb, asked[later].first.sequence);
            fail("GetImage returned too few pixels");
        }
        copyPixelRows(xcb_get_image_data(answer.get()), image, firstRow, rows, depth);
    }
    return image;
}

QImage grab(X11CaptureService::Connection& connection, SharedImage* shared, xcb_drawable_t drawable, const QRect& rect,
    int depth, FrameBufferPool* pool = nullptr)
{
    if (shared) {
        if (auto image = shared->capture(drawable, rect, depth, pool)) {
            ++connection.reads.bandSegment;
            return *image;
        }
    }
    QImage image = getImage(connection, drawable, rect, depth, pool);
    ++connection.reads.plain;
    return image;
}

// Keeps the captured rectangle on the root window: GetImage refuses any part outside it.
QRect onRoot(const X11CaptureService::Connection& connection, const QRect& rect)
{
    return rect.intersected(QRect(QPoint(0, 0), connection.rootSize()));
}

// The rectangle of the root with the given region of it (root pixels) cleared.
QImage captureRootRectMasked(X11CaptureService::Connection& connection, SharedImage* shared, const QRect& wanted,
    const QRegion& masked, FrameBufferPool* pool = nullptr)
{
    if (!zPixmap32(connection))
        fail("the screen's pixel format is not 32 bits");
    const QRect rect = onRoot(connection, wanted);
    if (rect.isEmpty())
        fail("the rectangle lies off the screen");
    QImage image = grab(connection, shared, connection.root, rect, connection.screen->root_depth, pool);
    maskOut(image, masked.intersected(rect), rect.topLeft());
    if (rect == wanted)
        return image;
    // Parts beyond the root stay transparent, at the size that was asked for.
    QImage whole(wanted.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(whole.scanLine(rect.y() - wanted.y() + y) + (rect.x() - wanted.x()) * 4, image.constScanLine(y),
            static_cast<std::size_t>(rect.width()) * 4);
    return whole;
}

QImage captureRootRect(X11CaptureService::Connection& connection, SharedImage* shared, const QRect& wanted,
    const std::vector<std::int32_t>& excluded, FrameBufferPool* pool = nullptr)
{
    return captureRootRectMasked(connection, shared, wanted, connection.excludedRegion(onRoot(connection, wanted), excluded), pool);
}

std::size_t monitorsOfSize(const Layout& layout, QSize size)
{
    return static_cast<std::size_t>(std::count_if(layout.monitors.begin(), layout.monitors.end(),
        [size](const Monitor& monitor) { return monitor.pixels.size() == size; }));
}

QImage toSize(QImage image, QSize size)
{
    if (image.size() == size || size.isEmpty())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A recording holds about three frames at once (the one being taken, the
// writer's last picture, the one being encoded), and while its encoder opens
// every frame taken meanwhile waits for it (7 to 16 at 1080p60 here, the
// opening taking 0.1 to 0.3 s): about nineteen. A large frame's buffer made
// fresh in the stream cost its capture 15 to 270 ms of page faults (a machine
// gathering huge pages, or one whose host fills every page it gives back),
// passing over slots, so as many as fit in 150 MB are kept (18 at 1080p), at least eight (a
// larger frame's recording holds no more). A small frame faults in plain
// pages, and its recording's queue is longer than any pool: eight.
std::size_t keptFrameBuffers(QSize size)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t frame = std::max<std::size_t>(1, static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4);
    return frame < hugePage ? 8 : std::clamp<std::size_t>((std::size_t(150) << 20) / frame, 8, 20);
}

// A region stream's frame memory, every page touched on a thread of its own
// before the frames need it (the stream does not wait for it): a frame that
// faulted in a fresh buffer while a recording's encoder opened held its core
// 17 to 63 ms here, against 1.5 ms in touched memory.
std::unique_ptr<FrameBufferPool> makeRegionFrameBuffers(QSize size)
{
    auto pool = std::make_unique<FrameBufferPool>(size, QImage::Format_ARGB32_Premultiplied, keptFrameBuffers(size));
    pool->prepareInBackground(keptFrameBuffers(size));
    return pool;
}

class X11RegionSource final : public RegionImageSource {
public:
    // `frames`: the memory made ready for this size while the user chose it
    // (expectRegion); none: made now.
    X11RegionSource(std::shared_ptr<X11CaptureService::Connection> connection, QRect rect, QSize size,
        std::vector<std::int32_t> excluded, std::unique_ptr<FrameBufferPool> frames)
        : m_connection(std::move(connection))
        , m_rect(rect)
        , m_size(size)
        , m_excluded(std::move(excluded))
        , m_shared(m_connection->xcb, m_connection->hasShm, static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * 4)
        , m_frames(frames ? std::move(frames) : makeRegionFrameBuffers(rect.size()))
    {
        if (!m_excluded.empty())
            m_stackChanges.emplace(m_connection->displayName);
        const QRect onScreen = onRoot(*m_connection, rect);
        if (!onScreen.isEmpty())
            m_shared.fill(m_connection->root, onScreen);
    }

    QImage captureFrame() override
    {
        return toSize(captureRootRectMasked(*m_connection, &m_shared, m_rect, excludedRegion(), m_frames.get()), m_size);
    }

    std::optional<long> frameBuffersMade() const override { return m_frames->counts().made; }

private:
    // Where the excluded processes' windows show, read from the server again
    // only when the window stack may have changed (and once a second besides,
    // for what the root's children do not announce, such as a process id set
    // on a window after it showed).
    const QRegion& excludedRegion()
    {
        if (m_excluded.empty())
            return m_excludedRegion;
        const auto now = std::chrono::steady_clock::now();
        const bool changed = !m_stackChanges || m_stackChanges->changedSinceLastCall();
        if (changed || now - m_excludedRegionAt >= excludedRegionLife) {
            m_excludedRegion = m_connection->excludedRegion(onRoot(*m_connection, m_rect), m_excluded);
            m_excludedRegionAt = now;
        }
        return m_excludedRegion;
    }

    static constexpr std::chrono::seconds excludedRegionLife { 1 };

    std::shared_ptr<X11CaptureService::Connection> m_connection;
    QRect m_rect;
    QSize m_size;
    std::vector<std::int32_t> m_excluded;
    std::optional<X11StackChanges> m_stackChanges;
    QRegion m_excludedRegion;
    std::chrono::steady_clock::time_point m_excludedRegionAt;
    SharedImage m_shared;
    std::unique_ptr<FrameBufferPool> m_frames;
};

}

X11CaptureService::X11CaptureService()
    : X11CaptureService(std::string())
{
}

X11CaptureService::X11CaptureService(std::string displayName)
    : m_displayName(std::move(displayName))
{
}

X11CaptureService::~X11CaptureService() = default;

bool X11CaptureService::displayOpens(const std::string& displayName)
{
    xcb_connection_t* xcb = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    const bool opens = xcb && !xcb_connection_has_error(xcb);
    if (xcb)
        xcb_disconnect(xcb);
    return opens;
}

void X11CaptureService::setSharedMemoryAllowed(bool allowed)
{
    std::lock_guard lock(m_mutex);
    m_sharedMemoryAllowed = allowed;
    m_connection.reset();
}

void X11CaptureService::releaseStillMemoryWhenIdle(Clock& clock, std::chrono::nanoseconds idle)
{
    std::lock_guard lock(m_mutex);
    m_idleClock = &clock;
    m_idleRelease = idle;
    m_connection.reset();
}

void X11CaptureService::keepStillMemoryFrom(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_keptStillBytes = bytes;
    m_connection.reset();
}

std::size_t X11CaptureService::prepareStillMemory()
{
    auto c = connection();
    const Layout layout = c->layout();
    std::lock_guard lock(c->stillMutex);
    c->keepStillSizes(layout);
    std::size_t kept = 0;
    std::vector<QSize> sizes;
    for (const Monitor& monitor : layout.monitors) {
        const QSize size = monitor.pixels.size();
        if (Connection::bytesOf(size) < c->keptStillBytes || std::find(sizes.begin(), sizes.end(), size) != sizes.end())
            continue;
        sizes.push_back(size);
        const std::size_t monitors = monitorsOfSize(layout, size);
        FrameBufferPool* pool = c->stillPixels(size, monitors);
        // Made and touched here, on the caller's thread, so that the first
        // still of this size after the start finds every page in place.
        pool->prepare(std::min(monitors, keptStillBuffers));
        kept += pool->counts().free * pool->bufferBytes();
        c->prepareStillSegment(size);
    }
    return kept;
}

X11CaptureService::StillMemory X11CaptureService::stillMemory()
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(m_mutex);
        c = m_connection;
    }
    StillMemory memory;
    if (!c)
        return memory;
    std::lock_guard lock(c->stillMutex);
    for (const Connection::StillPool& kept : c->stillPools) {
        const FrameBufferPool::Counts counts = kept.pool->counts();
        memory.buffersMade += counts.made;
        memory.buffersReused += counts.reused;
        memory.freeBytes += counts.free * kept.pool->bufferBytes();
    }
    return memory;
}

void X11CaptureService::releaseStillMemory()
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(m_mutex);
        c = m_connection;
    }
    if (c)
        c->releaseStill(std::nullopt);
}

X11CaptureService::ReadCounts X11CaptureService::readCounts()
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(m_mutex);
        c = m_connection;
    }
    if (!c)
        return {};
    return { c->reads.bandSegment.load(), c->reads.plain.load() };
}

std::optional<int> X11CaptureService::stillSegmentID()
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(m_mutex);
        c = m_connection;
    }
    if (!c)
        return std::nullopt;
    std::lock_guard lock(c->stillMutex);
    if (!c->stillBuffer || !c->stillBuffer->isUsable())
        return std::nullopt;
    return c->stillBuffer->id();
}

std::shared_ptr<X11CaptureService::Connection> X11CaptureService::connection()
{
    std::lock_guard lock(m_mutex);
    // A server that went away leaves the connection in error; the next call tries afresh.
    if (!m_connection || xcb_connection_has_error(m_connection->xcb)) {
        m_connection = std::make_shared<Connection>(m_displayName);
        m_connection->hasShm = m_connection->hasShm && m_sharedMemoryAllowed;
        m_connection->idleClock = m_idleClock;
        m_connection->self = m_connection;
        m_connection->idleRelease = m_idleRelease;
        m_connection->keptStillBytes = m_keptStillBytes;
    }
    return m_connection;
}

ShareableContent X11CaptureService::shareableContent()
{
    auto c = connection();
    const Layout layout = c->layout();
    ShareableContent content;
    for (const Monitor& monitor : layout.monitors)
        content.displays.push_back(monitor.id);
    std::map<std::int32_t, bool> seenProcesses;
    for (const Client& client : c->clients()) {
        if (client.desktopElement)
            continue;
        ShareableWindow window;
        window.id = client.window;
        window.title = client.title;
        window.frame = layout.points(client.pixels);
        window.layer = client.layer;
        window.isOnScreen = !client.hidden;
        if (client.processID || !client.instanceName.empty() || !client.className.empty()) {
            window.owner = ShareableApplication { client.processID, client.instanceName, client.className };
            const std::int32_t key = client.processID.value_or(-1);
            if (!seenProcesses[key]) {
                seenProcesses[key] = true;
                content.applications.push_back(*window.owner);
            }
        }
        content.windows.push_back(std::move(window));
    }
    return content;
}

std::vector<ScreenDescription> X11CaptureService::screens()
{
    auto c = connection();
    const Layout layout = c->layout();

    // Panels reserve a strip along the top of the root window (a strut); the part
    // of it over a monitor is that monitor's menu-bar strip.
    struct TopStrut {
        int bottom;
        int startX;
        int endX;
    };
    std::vector<TopStrut> struts;
    for (xcb_window_t client : c->clientWindows()) {
        std::vector<std::uint32_t> partial = c->cardinals(client, c->atom(strutPartial), XCB_ATOM_CARDINAL);
        if (partial.size() >= 12 && partial[2] > 0) {
            struts.push_back({ int(partial[2]), int(partial[8]), int(partial[9]) });
            continue;
        }
        std::vector<std::uint32_t> plain = c->cardinals(client, c->atom(strut), XCB_ATOM_CARDINAL);
        if (plain.size() >= 4 && plain[2] > 0)
            struts.push_back({ int(plain[2]), 0, c->screen->width_in_pixels - 1 });
    }

    std::vector<ScreenDescription> result;
    for (const Monitor& monitor : layout.monitors) {
        ScreenDescription screen;
        screen.displayID = monitor.id;
        screen.appKitFrame = appKitFrameFromCG(layout.points(monitor.pixels), layout.primaryHeightPoints);
        screen.scale = layout.scale;
        int strip = 0;
        for (const TopStrut& s : struts) {
            const bool overlaps = s.startX <= monitor.pixels.right() && s.endX >= monitor.pixels.left();
            if (overlaps && s.bottom > monitor.pixels.top())
                strip = std::max(strip, s.bottom - monitor.pixels.top());
        }
        screen.menuBarHeight = std::min(strip, monitor.pixels.height()) / layout.scale;
        result.push_back(screen);
    }
    return result;
}

std::optional<QRectF> X11CaptureService::displayBounds(std::uint32_t displayID)
{
    auto c = connection();
    const Layout layout = c->layout();
    if (const Monitor* monitor = layout.monitor(displayID))
        return layout.points(monitor->pixels);
    return std::nullopt;
}

std::optional<std::vector<WindowServerEntry>> X11CaptureService::windowServerList()
{
    auto c = connection();
    std::vector<WindowServerEntry> entries;
    for (const Client& client : c->clients())
        entries.push_back({ client.window, client.opacity, std::nullopt });
    return entries;
}

QImage X11CaptureService::captureDisplay(std::uint32_t displayID, QSize pixelSize, const std::vector<std::int32_t>&)
{
    auto c = connection();
    const Layout layout = c->layout();
    const Monitor* monitor = layout.monitor(displayID);
    if (!monitor)
        fail("the display is gone");
    QImage image;
    {
        StillUse still(c, layout.monitors.size());
        c->keepStillSizes(layout);
        // The screen as the user sees it: the app puts its own windows out
        // of the way before a still (a cut-out would leave a hole in the
        // picture), so none is masked here.
        image = captureRootRect(*c, still.segment(monitor->pixels.size()), monitor->pixels, {},
            still.pool(monitor->pixels.size(), monitorsOfSize(layout, monitor->pixels.size())));
    }
    return toSize(std::move(image), pixelSize);
}

std::unique_ptr<RegionImageSource> X11CaptureService::openRegion(std::uint32_t displayID, const QRectF& sourceRect,
    QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses)
{
    auto c = connection();
    const Layout layout = c->layout();
    const Monitor* monitor = layout.monitor(displayID);
    if (!monitor)
        fail("the display is gone");
    const QRectF source = sourceRect.normalized();
    const QRect rect(monitor->pixels.x() + int(std::lround(source.x() * layout.scale)),
        monitor->pixels.y() + int(std::lround(source.y() * layout.scale)), pixelSize.width(), pixelSize.height());
    return std::make_unique<X11RegionSource>(c, rect, pixelSize, excludedProcesses, takeExpectedFrames(rect.size()));
}

void X11CaptureService::expectRegion(QSize pixels)
{
    std::unique_ptr<FrameBufferPool> other;
    std::lock_guard lock(m_mutex);
    if (m_expectedFrames && m_expectedFrames->size() == pixels)
        return;
    other = std::exchange(m_expectedFrames, nullptr); // its thread stops at its next buffer
    if (!pixels.isEmpty())
        m_expectedFrames = makeRegionFrameBuffers(pixels);
}

void X11CaptureService::forgetExpectedRegion()
{
    std::unique_ptr<FrameBufferPool> expected;
    std::lock_guard lock(m_mutex);
    expected = std::exchange(m_expectedFrames, nullptr);
}

std::size_t X11CaptureService::expectedFrameBuffersReady()
{
    std::lock_guard lock(m_mutex);
    return m_expectedFrames ? m_expectedFrames->counts().free : 0;
}

std::unique_ptr<FrameBufferPool> X11CaptureService::takeExpectedFrames(QSize pixels)
{
    std::unique_ptr<FrameBufferPool> expected;
    {
        std::lock_guard lock(m_mutex);
        expected = std::exchange(m_expectedFrames, nullptr);
    }
    if (expected && expected->size() == pixels)
        return expected;
    return nullptr; // another size: given back here, outside the lock
}

CaptureService::WindowFilter X11CaptureService::windowFilter(const WindowCaptureTarget& target)
{
    auto c = connection();
    const Layout layout = c->layout();
    WindowFilter filter;
    filter.pointPixelScale = layout.scale;
    if (auto rect = c->rootRect(c->toplevelOf(target.windowID)))
        filter.contentRect = QRectF(QPointF(0, 0), layout.points(*rect).size());
    return filter;
}

QImage X11CaptureService::captureWindow(const WindowCaptureTarget& target, QSize pixelSize)
{
    auto c = connection();
    const xcb_window_t toplevel = c->toplevelOf(target.windowID);
    const std::optional<QRect> rect = c->rootRect(toplevel);
    if (!rect || rect->isEmpty())
        fail("the window is gone");

    if (!c->hasComposite) {
        // Without Composite the window can only be cut from the screen as it shows.
        QImage image;
        {
            StillUse still(c, 1);
            image = captureRootRect(*c, still.segment(rect->size()), *rect, {});
        }
        return toSize(std::move(image), pixelSize);
    }

    // Redirected, the window is drawn into a pixmap of its own: it comes out whole
    // even where other windows cover it, with nothing else in the image.
    const bool redirected = xcb_request_check(c->xcb,
                                xcb_composite_redirect_window_checked(c->xcb, toplevel, XCB_COMPOSITE_REDIRECT_AUTOMATIC))
        == nullptr;
    const xcb_pixmap_t pixmap = xcb_generate_id(c->xcb);
    xcb_generic_error_t* error = xcb_request_check(c->xcb, xcb_composite_name_window_pixmap_checked(c->xcb, toplevel, pixmap));
    QImage image;
    std::exception_ptr failure;
    if (error) {
        std::free(error);
        failure = std::make_exception_ptr(CaptureServiceError(CaptureServiceError::failed, "X11 capture failed: the window has no pixmap"));
    } else {
        try {
            const int depth = c->depthOf(pixmap);
            const QRect area(0, 0, rect->width(), rect->height());
            StillUse still(c, 1);
            image = grab(*c, depth == c->screen->root_depth ? still.segment(area.size()) : nullptr, pixmap, area, depth);
        } catch (...) {
            failure = std::current_exception();
        }
        xcb_free_pixmap(c->xcb, pixmap);
    }
    if (redirected)
        xcb_composite_unredirect_window(c->xcb, toplevel, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c->xcb);
    if (failure)
        std::rethrow_exception(failure);
    return toSize(std::move(image), pixelSize);
}

}
