#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"

#include "KivoVesk/Capture/FrameBufferPool.h"
#include "Platform/PagePopulation.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

QImage& X11FramePresenter::frame(const QSize& size)
{
    if (m_frame.size() != size) {
        // Memory of its own on huge pages, given back when the frame goes.
        FrameBufferPool own(size, QImage::Format_ARGB32_Premultiplied, 0);
        m_frame = size.isEmpty() ? QImage() : own.take();
    }
    return m_frame;
}

std::size_t X11FramePresenter::prepare(const QSize& size)
{
    if (m_frame.size() == size)
        return 0;
    QImage& image = frame(size);
    if (image.isNull())
        return 0;
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    return PagePopulation::populateForWriting(image.bits(), bytes) ? bytes : 0;
}

bool X11FramePresenter::present(QWidget* window, const QRegion& region, bool waitUntilDrawn)
{
    xcb_connection_t* connection = presenterConnection();
    if (!connection || !window || m_frame.isNull())
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (m_gcWindow != id) {
        auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        const std::uint8_t depth = geometry ? geometry->depth : 0;
        std::free(geometry);
        if (!takesImagePixels(connection, depth))
            return false;
        if (m_gc)
            xcb_free_gc(connection, m_gc);
        m_gc = xcb_generate_id(connection);
        const std::uint32_t noExposures[] = { 0 };
        xcb_create_gc(connection, m_gc, id, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
        m_gcWindow = id;
        m_depth = depth;
    }
    // The first frame's requests are checked: a refused one means the
    // window shows nothing, which the caller must know.
    m_checkedRequests.clear();
    const std::size_t requestBytes = presenterRequestBytes(connection);
    for (const QRect& wanted : region) {
        const QRect rect = wanted.intersected(m_frame.rect());
        if (rect.isEmpty())
            continue;
        const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
        const int bandRows = static_cast<int>(std::max<std::size_t>(1, requestBytes / rowBytes));
        for (int top = rect.top(); top <= rect.bottom(); top += bandRows)
            putBand(connection, id, QRect(rect.left(), top, rect.width(), std::min(bandRows, rect.bottom() + 1 - top)),
                waitUntilDrawn);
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

void X11FramePresenter::putBand(xcb_connection_t* connection, std::uint32_t window, const QRect& band, bool checked)
{
    const std::size_t rowBytes = static_cast<std::size_t>(band.width()) * 4;
    const std::size_t frameRowBytes = static_cast<std::size_t>(m_frame.bytesPerLine());
    const auto rows = static_cast<std::size_t>(band.height());
    const uchar* data = m_frame.constScanLine(band.top()) + static_cast<std::size_t>(band.left()) * 4;
    if (rowBytes != frameRowBytes && rows > 1) {
        // A narrower rectangle's rows are not back to back in the frame:
        // copied together, the band is still one request.
        m_band.resize(rowBytes * rows);
        for (std::size_t y = 0; y < rows; ++y)
            std::memcpy(m_band.data() + rowBytes * y, data + frameRowBytes * y, rowBytes);
        data = m_band.data();
    }
    const auto width = static_cast<std::uint16_t>(band.width());
    const auto height = static_cast<std::uint16_t>(band.height());
    const auto left = static_cast<std::int16_t>(band.left());
    const auto top = static_cast<std::int16_t>(band.top());
    const auto length = static_cast<std::uint32_t>(rowBytes * rows);
    if (checked)
        m_checkedRequests.push_back(xcb_put_image_checked(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, width,
            height, left, top, 0, m_depth, length, data).sequence);
    else
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, width, height, left, top, 0, m_depth, length, data);
}

}
