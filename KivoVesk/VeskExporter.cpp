#include "KivoVesk/VeskExporter.h"

#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskRenderer.h"

#include <cmath>

namespace kivo {

namespace VeskExporter {

void validateOptions(const VeskDocument& document, double quality, double scale)
{
    VeskSize size = document.outputSize();
    // The budget is judged once, on the bitmap the renderer will really make
    // (each side rounded up), so a size accepted here is a size it renders.
    bool valid = (scale == 1 || scale == 2)
        && std::isfinite(quality) && quality >= 0 && quality <= 1
        && std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0
        && VeskRenderer::bitmapSize(document, scale).has_value();
    if (!valid)
        throw VeskExportError::invalidOptions();
}

void exportDocument(const VeskDocument& document, VeskFormat format, const std::filesystem::path& url,
    double quality, double scale)
{
    validateOptions(document, quality, scale);
    QImage rendered = VeskRenderer::render(document, scale);
    // The quality is always given here, so the family preferences stay out of it.
    ImageToolIO::write(rendered, imageFormat(format), quality, url);
}

std::string encodeDocument(const VeskDocument& document, VeskFormat format, double quality, double scale,
    const std::string& fileName)
{
    validateOptions(document, quality, scale);
    QImage rendered = VeskRenderer::render(document, scale);
    return ImageToolIO::encode(rendered, imageFormat(format), quality, fileName);
}

}

}
