#include "KivoVeskApp/EditorModel/VeskClipboardItem.h"

#include "KivoEngines/PngCodec.h"
#include "KivoEngines/TiffCodec.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"

#include <cmath>

namespace kivo {

PasteboardItem renderClipboardItem(const VeskDocument& document, double scale)
{
    QImage image = VeskRenderer::render(document, scale);
    if (image.isNull())
        throw VeskOutputError::fileWriteUnknown();
    // One point of the output is `scale` pixels; readers that honour the
    // resolution see the image at its output size.
    const int dotsPerMeter = int(std::lround(scale * 72.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    PasteboardItem item;
    try {
        item.setData("image/png", PngCodec::encode(image));
        item.setData("image/tiff", TiffCodec::encode(image));
    } catch (const std::exception&) {
        throw VeskOutputError::fileWriteUnknown();
    }
    return item;
}

}
