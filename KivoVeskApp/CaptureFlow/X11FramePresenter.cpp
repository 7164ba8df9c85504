#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"

#include "KivoVeskApp/CaptureFlow/X11SharedBands.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace kivo {

namespace {

xcb_connection_t* presenterConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The server takes 32-bit pixels, low byte first, for this depth: the
// layout of a premultiplied ARGB image on this machine.
bool takesImagePixels(xcb_connection_t* connection, std::uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32;
    return false;
}

// The bytes one PutImage may carry: a band, unless the server takes less
// (without BIG-REQUESTS a request, its header included, is at most 256 kB).
std::size_t presenterRequestBytes(xcb_connection_t* connection)
{
    constexpr std::size_t putImageHeaderBytes = 24;
    const std::size_t most = static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4;
    return std::min(X11FramePresenter::bandBytes, most > putImageHeaderBytes + 4 ? most - putImageHeaderBytes : 4);
}

// The one band every presenter paints into, made once and kept for the
// process: 256 kB whose pages stay in place from one capture to the next,
// where a frame of the screen's size would be fresh memory after every pause.
// Painting happens on the main thread only, one band at a time.
uchar* presenterBandMemory()
{
    // Zeroed as it is made: every page is in place before the first frame.
    static const auto memory = std::make_unique<std::uint32_t[]>(X11FramePresenter::bandBytes / 4);
    return reinterpret_cast<uchar*>(memory.get());
}

// The shared bands, when kept. Never destroyed at exit: the connection they
// would talk to is gone by then, and the system frees segments marked for
// removal as the process ends.
X11SharedBands*& presenterSharedBands()
{
    static X11SharedBands* bands = nullptr;
    return bands;
}

}

X11FramePresenter::X11FramePresenter() = default;

X11FramePresenter::~X11FramePresenter()
{
    if (m_gc)
        if (xcb_connection_t* connection = presenterConnection())
            xcb_free_gc(connection, m_gc);
}

bool X11FramePresenter::isAvailable()
{
    xcb_connection_t* connection = presenterConnection();
    if (!connection)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen && takesImagePixels(connection, screen->root_depth);
}

void X11FramePresenter::waitForServer()
{
    if (xcb_connection_t* connection = presenterConnection())
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::size_t X11FramePresenter::prepare()
{
    presenterBandMemory();
    return bandBytes;
}

void X11FramePresenter::keepSharedBands(bool keep)
{
    X11SharedBands*& bands = presenterSharedBands();
    if (keep && !bands && isAvailable()) {
        if (xcb_connection_t* connection = presenterConnection())
            bands = X11SharedBands::make(connection).release();
    } else if (!keep && bands) {
        delete bands;
        bands = nullptr;
    }
}

bool X11FramePresenter::sharesBands()
{
    return presenterSharedBands() != nullptr;
}

bool X11FramePresenter::takesWindow(xcb_connection_t* connection, std::uint32_t window)
{
    if (m_gcWindow == window)
        return true;
    auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const std::uint8_t depth = geometry ? geometry->depth : 0;
    std::free(geometry);
    if (!takesImagePixels(connection, depth))
        return false;
    if (m_gc)
        xcb_free_gc(connection, m_gc);
    m_gc = xcb_generate_id(connection);
    const std::uint32_t noExposures[] = { 0 };
    xcb_create_gc(connection, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    m_gcWindow = window;
    m_depth = depth;
    return true;
}

bool X11FramePresenter::present(QWidget* window, const QRegion& region, bool waitUntilDrawn, const Paint& paint)
{
    xcb_connection_t* connection = presenterConnection();
    if (!connection || !window || !paint)
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!takesWindow(connection, id))
        return false;
    X11SharedBands* shared = presenterSharedBands();
    // The first frame's requests are checked: a refused one means the
    // window shows nothing, which the caller must know.
    m_checkedRequests.clear();
    const std::size_t requestBytes = shared ? X11SharedBands::segmentBytes : presenterRequestBytes(connection);
    for (const QRect& wanted : region) {
        const QRect rect = wanted.intersected(window->rect());
        if (rect.isEmpty())
            continue;
        const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
        const int bandRows = std::min(rect.height(), static_cast<int>(std::max<std::size_t>(1, requestBytes / rowBytes)));
        // The band's rows lie back to back, as a request carries them.
        struct Band {
            QImage image;
            std::optional<QPainter> painter;
        };
        Band band;
        for (int top = rect.top(); top <= rect.bottom(); top += bandRows) {
            uchar* memory = shared ? shared->next() : presenterBandMemory();
            if (band.image.constBits() != memory) {
                band.painter.reset();
                band.image = QImage(memory, rect.width(), bandRows, static_cast<qsizetype>(rowBytes), QImage::Format_ARGB32_Premultiplied);
                band.painter.emplace(&band.image);
            }
            QPainter& painter = *band.painter;
            const QRect rows(rect.left(), top, rect.width(), std::min(bandRows, rect.bottom() + 1 - top));
            painter.save();
            painter.translate(-rows.topLeft());
            painter.setClipRect(rows);
            paint(painter);
            painter.restore();
            if (shared) {
                const unsigned sequence = shared->put(id, m_gc, m_depth, rows, waitUntilDrawn);
                if (waitUntilDrawn)
                    m_checkedRequests.push_back(sequence);
            } else {
                putBand(connection, id, rows, memory, waitUntilDrawn);
            }
        }
    }
    if (!waitUntilDrawn) {
        xcb_flush(connection);
        return true;
    }
    auto* answer = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    bool drawn = answer != nullptr;
    std::free(answer);
    // Every answer up to the round trip has arrived: checking the requests
    // costs no further one.
    for (const unsigned sequence : m_checkedRequests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, xcb_void_cookie_t { sequence })) {
            std::free(error);
            drawn = false;
        }
    }
    m_checkedRequests.clear();
    return drawn;
}

void X11FramePresenter::putBand(
    xcb_connection_t* connection, std::uint32_t window, const QRect& band, const uchar* data, bool checked)
{
    const auto width = static_cast<std::uint16_t>(band.width());
    const auto height = static_cast<std::uint16_t>(band.height());
    const auto left = static_cast<std::int16_t>(band.left());
    const auto top = static_cast<std::int16_t>(band.top());
    const auto length = static_cast<std::uint32_t>(static_cast<std::size_t>(band.width()) * 4 * static_cast<std::size_t>(band.height()));
    if (checked)
        m_checkedRequests.push_back(xcb_put_image_checked(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, width,
            height, left, top, 0, m_depth, length, data).sequence);
    else
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, width, height, left, top, 0, m_depth, length, data);
}

}
