/*
 * Finds the room by asking the compositor to place two tiny popups, one at each of two opposite
 * corners of a full-screen window, and taking the answers as the corners of a rectangle. The
 * reading borrows Qt's Wayland connection and window handles, while the probe makes its own shell
 * objects on a private event queue and destroys them before the reading returns. Each answer is
 * waited for with blocking round trips on that queue. Any step that fails ends in no room rather
 * than a guessed one.
 */
#include "KivoVeskApp/Recording/DesktopWorkArea.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "Platform/Log.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

#include <cstring>
#include <memory>
#include <string>

namespace kivo {

namespace {

// A window shell of our own on the window's connection, its events on a queue
// of their own, so that Qt's event thread never takes our answers (nor we its).
class ShellProbe {
public:
    explicit ShellProbe(wl_display* display)
        : m_display(display)
        , m_queue(wl_display_create_queue(display))
    {
        // A new proxy inherits the queue of the object it is made from. Setting the queue on a
        // wrapper sends the registry, and the shell bound from it, to our queue and leaves Qt's
        // own display object where it was.
        m_displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_displayOnQueue), m_queue);
        m_registry = wl_display_get_registry(m_displayOnQueue);
        static const wl_registry_listener globals { &ShellProbe::global, [](void*, wl_registry*, std::uint32_t) {} };
        wl_registry_add_listener(m_registry, &globals, this);
        // Blocks until the globals have been announced; m_shell is still null afterwards if the
        // desktop offers no xdg_wm_base.
        wl_display_roundtrip_queue(m_display, m_queue);
        if (m_shell) {
            // Static because libwayland keeps the pointer to a listener and does not copy it.
            static const xdg_wm_base_listener pings { [](void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); } };
            xdg_wm_base_add_listener(m_shell, &pings, nullptr);
        }
    }

    ~ShellProbe()
    {
        if (m_shell)
            xdg_wm_base_destroy(m_shell);
        wl_registry_destroy(m_registry);
        // The wrapper is on the queue too, so it has to go before the queue is destroyed.
        wl_proxy_wrapper_destroy(m_displayOnQueue);
        wl_display_roundtrip_queue(m_display, m_queue); // nothing of ours left on the queue
        wl_event_queue_destroy(m_queue);
    }

    ShellProbe(const ShellProbe&) = delete;
    ShellProbe& operator=(const ShellProbe&) = delete;

    // Where the desktop puts a 1x1 popup of `parent` asked for at `at` (the
    // parent's points), slid into the room it leaves windows.
    std::optional<QPoint> placePopup(wl_compositor* compositor, xdg_surface* parent, QPoint at)
    {
        if (!m_shell)
            return std::nullopt;
        // The same wrapper step as for the display: the new surface takes our queue from it and
        // keeps it after the wrapper is gone.
        auto* compositorOnQueue = static_cast<wl_compositor*>(wl_proxy_create_wrapper(compositor));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(compositorOnQueue), m_queue);
        wl_surface* surface = wl_compositor_create_surface(compositorOnQueue);
        wl_proxy_wrapper_destroy(compositorOnQueue);
        xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(m_shell, surface);
        xdg_positioner* positioner = xdg_wm_base_create_positioner(m_shell);
        xdg_positioner_set_size(positioner, 1, 1);
        // With a 1x1 anchor at `at`, the top left anchor and the bottom right gravity, an
        // unhindered popup covers exactly the point asked for, so any other answer is the
        // desktop's shift.
        xdg_positioner_set_anchor_rect(positioner, at.x(), at.y(), 1, 1);
        xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
        xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
        // Sliding moves the popup along each axis just until it fits: under a top bar 32 points
        // high, a popup asked for at 0,0 is answered with 0,32.
        xdg_positioner_set_constraint_adjustment(
            positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
        // The listeners write into this local through their data pointer, so both proxies must be
        // destroyed before the method returns, also after a failed round trip.
        Placement placement;
        static const xdg_surface_listener configured { [](void* data, xdg_surface*, std::uint32_t) {
            static_cast<Placement*>(data)->configured = true;
        } };
        xdg_surface_add_listener(shellSurface, &configured, &placement);
        xdg_popup* popup = xdg_surface_get_popup(shellSurface, parent, positioner);
        static const xdg_popup_listener placed {
            [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
                // The popup's own configure event precedes the surface's, so the position is
                // already stored when `configured` ends the wait.
                static_cast<Placement*>(data)->at = QPoint(x, y);
            },
            [](void*, xdg_popup*) {},
            [](void*, xdg_popup*, std::uint32_t) {},
        };
        xdg_popup_add_listener(popup, &placed, &placement);
        wl_surface_commit(surface); // no picture: the desktop answers where, and nothing shows
        // The desktop answers the commit at once; a few rounds allow for a
        // desktop that sends other events first.
        for (int round = 0; round < 4 && !placement.configured; ++round)
            if (wl_display_roundtrip_queue(m_display, m_queue) < 0)
                break;
        // The protocol wants the role object gone before its xdg_surface, and that before the
        // wl_surface.
        xdg_popup_destroy(popup);
        xdg_positioner_destroy(positioner);
        xdg_surface_destroy(shellSurface);
        wl_surface_destroy(surface);
        if (!placement.configured)
            return std::nullopt;
        return placement.at;
    }

private:
    struct Placement {
        bool configured = false;
        std::optional<QPoint> at;
    };

    // Called from the constructor's round trip, once for each global. Version 1 is enough, as the
    // requests made here all date from it.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
    {
        auto* probe = static_cast<ShellProbe*>(data);
        if (!probe->m_shell && std::strcmp(interface, xdg_wm_base_interface.name) == 0)
            probe->m_shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }

    wl_display* m_display;
    wl_event_queue* m_queue;
    wl_display* m_displayOnQueue = nullptr;
    wl_registry* m_registry = nullptr;
    xdg_wm_base* m_shell = nullptr;
};

}

std::optional<QRect> DesktopWorkArea::read(QWindow& fullScreenWindow)
{
    // A window that is not exposed may have no shell surface yet to serve as the popups' parent.
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !fullScreenWindow.isExposed())
        return std::nullopt;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    auto* compositor = native ? static_cast<wl_compositor*>(native->nativeResourceForIntegration("compositor")) : nullptr;
    // These handles stay Qt's: they are used for the requests and never destroyed here.
    auto* parent = native ? static_cast<xdg_surface*>(native->nativeResourceForWindow("xdg_surface", &fullScreenWindow)) : nullptr;
    if (!display || !compositor || !parent)
        return std::nullopt;
    ShellProbe probe(display);
    const QSize monitor = fullScreenWindow.size();
    const std::optional<QPoint> first = probe.placePopup(compositor, parent, QPoint(0, 0));
    // The last point inside the window, not one past it: 1919,1079 for a 1920x1080 monitor.
    const std::optional<QPoint> last = probe.placePopup(compositor, parent, QPoint(monitor.width() - 1, monitor.height() - 1));
    if (!first || !last) {
        recordingAppLog().info("The desktop said nowhere where it leaves windows room");
        return std::nullopt;
    }
    // QRect takes both corners as inside, which suits 1x1 popups: 0,32 and 1919,1079 give
    // 1920x1048.
    const QRect room(*first, *last);
    // Swapped corners make an empty rectangle, and a room reaching past the window cannot be on
    // its monitor; neither is passed on.
    if (room.isEmpty() || !QRect(QPoint(0, 0), monitor).contains(room))
        return std::nullopt;
    recordingAppLog().info("The desktop leaves windows " + std::to_string(room.width()) + "x" + std::to_string(room.height()) + " at "
        + std::to_string(room.x()) + "," + std::to_string(room.y()) + " of the monitor");
    return room;
}

}
