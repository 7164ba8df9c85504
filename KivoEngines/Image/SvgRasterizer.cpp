#include "KivoEngines/Image/SvgRasterizer.h"

#include "KivoEngines/Image/ImageConversionError.h"
#include "KivoEngines/Image/ImagePixelBudget.h"

// glib names a struct member "signals", which Qt's headers define as a keyword.
#undef signals
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

namespace kivo {

namespace {

constexpr double enlargedLongerSide = 1024;
constexpr double maxPixels = 100'000'000;
constexpr int cairoMaxSide = 32767;

struct GObjectUnref {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

// The drawing's size in points: its width and height in CSS pixels, or, when
// it states none, its view box.
std::optional<std::pair<double, double>> intrinsicSize(RsvgHandle* handle)
{
    gdouble width = 0;
    gdouble height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return std::make_pair(double(width), double(height));
    gboolean hasWidth = false;
    gboolean hasHeight = false;
    gboolean hasViewBox = false;
    RsvgLength widthLength {};
    RsvgLength heightLength {};
    RsvgRectangle viewBox {};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &widthLength, &hasHeight, &heightLength, &hasViewBox, &viewBox);
    if (hasViewBox)
        return std::make_pair(double(viewBox.width), double(viewBox.height));
    return std::nullopt;
}

struct CairoTileDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Draws the whole drawing, sized to `image`, into one tile of it: cairo's
// surface over the tile's pixels, the viewport moved so the tile's corner is
// its origin.
bool drawSvgTile(RsvgHandle* handle, QImage& image, const QRect& tile)
{
    uchar* origin = image.bits() + qsizetype(tile.y()) * image.bytesPerLine() + qsizetype(tile.x()) * 4;
    std::unique_ptr<cairo_surface_t, CairoTileDestroy> surface(cairo_image_surface_create_for_data(origin,
        CAIRO_FORMAT_ARGB32, tile.width(), tile.height(), int(image.bytesPerLine())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    std::unique_ptr<cairo_t, CairoTileDestroy> context(cairo_create(surface.get()));
    RsvgRectangle viewport { -double(tile.x()), -double(tile.y()), double(image.width()), double(image.height()) };
    GError* renderError = nullptr;
    // A drawing with a broken element still shows what librsvg could draw.
    rsvg_handle_render_document(handle, context.get(), &viewport, &renderError);
    if (renderError)
        g_error_free(renderError);
    cairo_surface_flush(surface.get());
    return true;
}

}

QImage rasterizeSVG(std::string_view bytes, const std::filesystem::path& url)
{
    const std::string fileName = url.filename().string();
    // Loaded from bytes already read (never from a path that could block), with
    // the file as base so relative references resolve; librsvg only follows
    // those into the file's own folder and never onto the network.
    std::unique_ptr<GInputStream, void (*)(gpointer)> stream(
        g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr), g_object_unref);
    std::unique_ptr<GFile, void (*)(gpointer)> base(g_file_new_for_path(url.c_str()), g_object_unref);
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    if (error)
        g_error_free(error);
    if (!handle)
        throw ImageConversionError::unreadable(fileName);
    rsvg_handle_set_dpi(handle.get(), 96);

    auto size = intrinsicSize(handle.get());
    if (!size || !std::isfinite(size->first) || !std::isfinite(size->second) || size->first <= 0 || size->second <= 0)
        throw ImageConversionError::unreadable(fileName);
    auto [width, height] = *size;

    double scale = std::max(enlargedLongerSide / std::max(width, height), 1.0);
    double pixelWidth = std::ceil(width * scale);
    double pixelHeight = std::ceil(height * scale);
    if (!std::isfinite(pixelWidth) || !std::isfinite(pixelHeight) || pixelWidth < 1 || pixelHeight < 1
        || pixelWidth > maxPixels / pixelHeight || pixelWidth > double(ImagePixelBudget::maxSide)
        || pixelHeight > double(ImagePixelBudget::maxSide))
        throw ImageConversionError::encodeFailed(fileName);

    // Cairo's ARGB32 is premultiplied, native-endian: Qt's ARGB32_Premultiplied.
    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw ImageConversionError::encodeFailed(fileName);
    image.fill(Qt::transparent);
    for (int top = 0; top < image.height(); top += cairoMaxSide) {
        for (int left = 0; left < image.width(); left += cairoMaxSide) {
            const QRect tile(left, top, std::min(cairoMaxSide, image.width() - left), std::min(cairoMaxSide, image.height() - top));
            if (!drawSvgTile(handle.get(), image, tile))
                throw ImageConversionError::encodeFailed(fileName);
        }
    }
    return image;
}

}
