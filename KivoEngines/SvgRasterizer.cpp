#include "KivoEngines/SvgRasterizer.h"

#include "KivoEngines/ImageConversionError.h"

// glib names a struct member "signals", which Qt's headers define as a keyword.
#undef signals
#include <cairo.h>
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

void destroySurface(void* surface)
{
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
}

}

QImage rasterizeSVG(const std::filesystem::path& url)
{
    const std::string fileName = url.filename().string();
    GError* error = nullptr;
    // Loaded from its path so relative references resolve; librsvg only
    // follows those into the file's own folder and never onto the network.
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_file(url.c_str(), &error));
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
        || pixelWidth > maxPixels / pixelHeight)
        throw ImageConversionError::encodeFailed(fileName);
    if (pixelWidth > cairoMaxSide || pixelHeight > cairoMaxSide)
        throw ImageConversionError::encodeFailed(fileName);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pixelWidth), int(pixelHeight));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw ImageConversionError::encodeFailed(fileName);
    }
    cairo_t* context = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, pixelWidth, pixelHeight };
    GError* renderError = nullptr;
    // A drawing with a broken element still shows what librsvg could draw.
    rsvg_handle_render_document(handle.get(), context, &viewport, &renderError);
    if (renderError)
        g_error_free(renderError);
    cairo_destroy(context);
    cairo_surface_flush(surface);

    // Cairo's ARGB32 is premultiplied, native-endian: Qt's ARGB32_Premultiplied.
    QImage image(cairo_image_surface_get_data(surface), int(pixelWidth), int(pixelHeight),
        cairo_image_surface_get_stride(surface), QImage::Format_ARGB32_Premultiplied, destroySurface, surface);
    if (image.isNull()) {
        cairo_surface_destroy(surface);
        throw ImageConversionError::encodeFailed(fileName);
    }
    return image;
}

}
