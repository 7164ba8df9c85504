#include "KivoVeskApp/EditorModel/VeskClipboardItem.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"

#include <cmath>
#include <future>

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
        // The two encodings are independent: the TIFF is made on a second
        // thread while this one makes the PNG (the image is only read).
        auto tiff = std::async(std::launch::async, [image] { return TiffCodec::encode(image); });
        std::string png;
        try {
            png = PngCodec::encode(image);
        } catch (...) {
            tiff.wait();
            throw;
        }
        item.setData("image/png", std::move(png));
        item.setData("image/tiff", tiff.get());
    } catch (const std::exception&) {
        throw VeskOutputError::fileWriteUnknown();
    }
    return item;
}

}
