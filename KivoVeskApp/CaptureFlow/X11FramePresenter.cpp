#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"

#include "KivoVesk/Capture/FrameBufferPool.h"
#include "Platform/PagePopulation.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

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
    const std::size_t frameRowBytes = static_cast<std::size_t>(m_frame.bytesPerLine());
    for (const QRect& wanted : region) {
        const QRect rect = wanted.intersected(m_frame.rect());
        if (rect.isEmpty())
            continue;
        const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
        const int bandRows = static_cast<int>(std::max<std::size_t>(1, bandBytes / rowBytes));
        for (int top = rect.top(); top <= rect.bottom(); top += bandRows) {
            const int rows = std::min(bandRows, rect.bottom() + 1 - top);
            const uchar* first = m_frame.constScanLine(top) + static_cast<std::size_t>(rect.left()) * 4;
            if (rowBytes == frameRowBytes) {
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, m_gc, static_cast<std::uint16_t>(rect.width()),
                    static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(rect.left()),
                    static_cast<std::int16_t>(top), 0, m_depth, static_cast<std::uint32_t>(rowBytes * rows), first);
                continue;
            }
            // A narrower rectangle: its rows are not back to back in the
            // frame, so each row goes as a request of its own within the band.
            for (int y = 0; y < rows; ++y)
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, m_gc, static_cast<std::uint16_t>(rect.width()), 1,
                    static_cast<std::int16_t>(rect.left()), static_cast<std::int16_t>(top + y), 0, m_depth,
                    static_cast<std::uint32_t>(rowBytes), first + frameRowBytes * static_cast<std::size_t>(y));
        }
    }
    if (waitUntilDrawn)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    else
        xcb_flush(connection);
    return true;
}

}
