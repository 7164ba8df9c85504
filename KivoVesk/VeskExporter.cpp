#include "KivoVesk/VeskExporter.h"

#include "KivoEngines/ImageToolIO.h"
#include "KivoVesk/VeskExportError.h"
#include "KivoVesk/VeskRenderer.h"

#include <cmath>

namespace kivo {

namespace VeskExporter {

namespace {

constexpr double maxSide = 65536;
constexpr double maxPixels = 268'435'456; // 2^28

}

void validateOptions(const VeskDocument& document, double quality, double scale)
{
    VeskSize size = document.outputSize();
    const double width = size.width;
    const double height = size.height;
    bool valid = (scale == 1 || scale == 2)
        && std::isfinite(quality) && quality >= 0 && quality <= 1
        && std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0
        && scale * width <= maxSide && scale * height <= maxSide
        && scale * scale * width * height <= maxPixels;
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

}

}
