#include "KivoVeskApp/Recording/VeilPlacementWatch.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "Platform/Log.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace kivo {

namespace {

// More room than this on one side is no bar's: that side is not followed.
constexpr int farthestRoom = 256;

// What every piece of every veil shares: the sub-surface compositor, one
// transparent pixel (the picture of every piece) and a region passing every
// click. Bound once on the app's connection, at its first veil: the round trip
// to the desktop took 12-37 ms, and the app's thread waits for it.
struct PieceGlobals {
    wl_subcompositor* subcompositor = nullptr;
    wl_buffer* clear = nullptr;
    wl_region* noInput = nullptr;
};

// The globals, bound on a queue of our own for the one round trip, then left
// to Qt's queue.
PieceGlobals bindPieceGlobals(wl_display* display, wl_compositor* compositor)
{
    struct Bound {
        wl_subcompositor* subcompositor = nullptr;
        wl_shm* shm = nullptr;
    } bound;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayOnQueue), queue);
    wl_registry* registry = wl_display_get_registry(displayOnQueue);
    static const wl_registry_listener globals {
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            auto* bound = static_cast<Bound*>(data);
            if (!bound->subcompositor && std::strcmp(interface, wl_subcompositor_interface.name) == 0)
                bound->subcompositor = static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
            else if (!bound->shm && std::strcmp(interface, wl_shm_interface.name) == 0)
                bound->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &globals, &bound);
    wl_display_roundtrip_queue(display, queue);
    PieceGlobals shared;
    if (bound.subcompositor)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(bound.subcompositor), nullptr);
    if (bound.subcompositor && bound.shm) {
        shared.subcompositor = bound.subcompositor;
        if (const int fd = memfd_create("kivo-veil-piece", MFD_CLOEXEC); fd >= 0) {
            if (ftruncate(fd, 4) == 0) {
                wl_shm_pool* pool = wl_shm_create_pool(bound.shm, fd, 4);
                shared.clear = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
                wl_shm_pool_destroy(pool);
            }
            close(fd);
        }
        shared.noInput = wl_compositor_create_region(compositor);
    } else if (bound.subcompositor) {
        wl_subcompositor_destroy(bound.subcompositor);
    }
    if (shared.clear)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shared.clear), nullptr);
    if (bound.shm)
        wl_shm_destroy(bound.shm);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(displayOnQueue);
    wl_event_queue_destroy(queue);
    wl_display_flush(display);
    return shared;
}

// Qt keeps one connection for the app's life: bound once, kept till the end.
const PieceGlobals& pieceGlobals(wl_display* display, wl_compositor* compositor)
{
    static const PieceGlobals globals = bindPieceGlobals(display, compositor);
    return globals;
}

}

// The window's pieces, on the window's own connection and event queue (Qt's
// event loop hands their answers over). A piece `step` points past the
// window's far edge lies on the display exactly while the window's corner is
// at most `step` points from the display's: the first such piece on the
// display tells the corner.
class VeilPlacementWatch::Pieces {
public:
    struct Piece {
        Pieces* owner = nullptr;
        wl_surface* surface = nullptr;
        wl_subsurface* subsurface = nullptr;
        Qt::Orientation axis = Qt::Vertical;
        int step = 0;
        bool onDisplay = false;
    };

    static std::unique_ptr<Pieces> make(QWindow& window, std::function<void()> changed)
    {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (!native || QGuiApplication::platformName() != QLatin1String("wayland"))
            return nullptr;
        auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
        auto* compositor = static_cast<wl_compositor*>(native->nativeResourceForIntegration("compositor"));
        auto* parent = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window));
        auto* shell = static_cast<xdg_surface*>(native->nativeResourceForWindow("xdg_surface", &window));
        auto* output = window.screen() ? static_cast<wl_output*>(native->nativeResourceForScreen("output", window.screen())) : nullptr;
        if (!display || !compositor || !parent)
            return nullptr;
        const PieceGlobals& globals = pieceGlobals(display, compositor);
        if (!globals.subcompositor || !globals.clear || !globals.noInput)
            return nullptr;
        return std::unique_ptr<Pieces>(new Pieces(display, compositor, globals, parent, shell, output, std::move(changed)));
    }

    ~Pieces()
    {
        clear();
        wl_display_flush(m_display);
    }

    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // Pieces for a window of `window` points on a display of `display`
    // points; every answer before comes to nothing.
    void lay(QSize display, QSize window)
    {
        clear();
        m_room = QSize(std::max(0, display.width() - window.width()), std::max(0, display.height() - window.height()));
        // The whole display (or no size from the desktop yet) leaves nothing
        // to find; a room past any bar's is not followed.
        if (m_room.isNull() || m_room.width() > farthestRoom || m_room.height() > farthestRoom)
            return;
        // One piece on the window itself, on the display wherever the window
        // is: its first frame comes after the desktop said where the others are.
        add(Qt::Vertical, -1, QPoint(0, 0));
        // And one at the window's far corner. GNOME takes a window's extent as
        // the size it was told cut to what the window and its pieces cover,
        // also when the window commits before its first picture (Qt does, to
        // shape it): the pieces alone (a column one point wide) then made the
        // window one point wide for good, and it never showed.
        add(Qt::Vertical, -1, QPoint(window.width() - 1, window.height() - 1));
        for (int step = 0; step < m_room.height(); ++step)
            add(Qt::Vertical, step, QPoint(0, display.height() - 1 - step));
        for (int step = 0; step < m_room.width(); ++step)
            add(Qt::Horizontal, step, QPoint(display.width() - 1 - step, 0));
        m_settling = wl_surface_frame(m_pieces.front()->surface);
        static const wl_callback_listener settled { [](void* data, wl_callback* callback, std::uint32_t) {
            auto* pieces = static_cast<Pieces*>(data);
            wl_callback_destroy(callback);
            pieces->m_settling = nullptr;
            pieces->m_settled = true;
            pieces->m_changed();
        } };
        wl_callback_add_listener(m_settling, &settled, this);
        for (const auto& piece : m_pieces)
            wl_surface_commit(piece->surface); // shown with the window's next frame
        // The window is its own surface, not the pieces past its edges.
        if (m_shell)
            xdg_surface_set_window_geometry(m_shell, 0, 0, window.width(), window.height());
        wl_display_flush(m_display);
    }

    // The window's corner in the display, once the desktop has said.
    std::optional<QPoint> origin() const
    {
        if (!m_settled)
            return std::nullopt;
        QPoint corner(m_room.width(), m_room.height());
        for (const auto& piece : m_pieces) {
            if (!piece->onDisplay || piece->step < 0)
                continue;
            int& along = piece->axis == Qt::Vertical ? corner.ry() : corner.rx();
            along = std::min(along, piece->step);
        }
        return corner;
    }

private:
    Pieces(wl_display* display, wl_compositor* compositor, const PieceGlobals& globals, wl_surface* parent, xdg_surface* shell,
        wl_output* output, std::function<void()> changed)
        : m_display(display)
        , m_compositor(compositor)
        , m_globals(globals)
        , m_parent(parent)
        , m_shell(shell)
        , m_output(output)
        , m_changed(std::move(changed))
    {
    }

    void add(Qt::Orientation axis, int step, QPoint at)
    {
        auto piece = std::make_unique<Piece>();
        piece->owner = this;
        piece->axis = axis;
        piece->step = step;
        piece->surface = wl_compositor_create_surface(m_compositor);
        static const wl_surface_listener shown {
            [](void* data, wl_surface*, wl_output* output) { static_cast<Piece*>(data)->owner->seen(*static_cast<Piece*>(data), output, true); },
            [](void* data, wl_surface*, wl_output* output) { static_cast<Piece*>(data)->owner->seen(*static_cast<Piece*>(data), output, false); },
        };
        wl_surface_add_listener(piece->surface, &shown, piece.get());
        piece->subsurface = wl_subcompositor_get_subsurface(m_globals.subcompositor, piece->surface, m_parent);
        wl_subsurface_set_position(piece->subsurface, at.x(), at.y());
        wl_surface_set_input_region(piece->surface, m_globals.noInput);
        wl_surface_attach(piece->surface, m_globals.clear, 0, 0);
        wl_surface_damage(piece->surface, 0, 0, 1, 1);
        m_pieces.push_back(std::move(piece));
    }

    void seen(Piece& piece, wl_output* output, bool entered)
    {
        if (m_output && output != m_output)
            return;
        piece.onDisplay = entered;
        if (m_settled)
            m_changed();
    }

    void clear()
    {
        if (m_settling)
            wl_callback_destroy(m_settling);
        m_settling = nullptr;
        m_settled = false;
        for (const auto& piece : m_pieces) {
            wl_subsurface_destroy(piece->subsurface);
            wl_surface_destroy(piece->surface);
        }
        m_pieces.clear();
    }

    wl_display* m_display;
    wl_compositor* m_compositor;
    const PieceGlobals& m_globals;
    wl_surface* m_parent;
    xdg_surface* m_shell;
    wl_output* m_output;
    std::function<void()> m_changed;
    std::vector<std::unique_ptr<Piece>> m_pieces;
    wl_callback* m_settling = nullptr;
    bool m_settled = false;
    QSize m_room;
};

VeilPlacementWatch::VeilPlacementWatch(QWindow& window, QSize displaySize, std::function<void(QPoint origin)> placed)
    : m_window(&window)
    , m_display(displaySize)
    , m_placed(std::move(placed))
{
    m_pieces = Pieces::make(window, [this] { QMetaObject::invokeMethod(this, &VeilPlacementWatch::tell, Qt::QueuedConnection); });
    if (!m_pieces)
        return;
    window.installEventFilter(this);
    arrange();
}

VeilPlacementWatch::~VeilPlacementWatch() = default;

bool VeilPlacementWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        arrange();
    return QObject::eventFilter(watched, event);
}

void VeilPlacementWatch::arrange()
{
    if (m_pieces && m_window)
        m_pieces->lay(m_display, m_window->size());
}

void VeilPlacementWatch::tell()
{
    const std::optional<QPoint> origin = m_pieces ? m_pieces->origin() : std::nullopt;
    if (!origin || origin == m_told)
        return;
    m_told = origin;
    recordingAppLog().info("The desktop put the veil at " + std::to_string(origin->x()) + "," + std::to_string(origin->y()));
    if (m_placed)
        m_placed(*origin);
}

}
