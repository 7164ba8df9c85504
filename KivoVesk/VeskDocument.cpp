/*
 * Builds a document from one capture or from ready parts, and derives its visible area, output
 * size and counter numbers. These are worked out from the fields on each call, so they follow
 * direct edits to the fields. Appending images works on a copy and leaves the original as it was.
 */
#include "KivoVesk/VeskDocument.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr double appendedImageSpacing = 24;

VeskRect zeroIfNull(const VeskRect& rect)
{
    return rect.isNull() ? VeskRect::zero() : rect;
}

}

VeskDocument::VeskDocument(const QImage& image, double scale)
{
    // An image of 2880 x 1800 pixels at scale 2 gets a frame of 1440 x 900 points.
    const VeskRect layerFrame(0, 0, image.width() / scale, image.height() / scale);
    layers.emplace_back(QUuid::createUuid(), image, layerFrame);
    canvasBounds = layerFrame;
}

VeskDocument::VeskDocument(std::vector<ImageLayer> layers,
                           std::vector<Annotation> annotations,
                           std::optional<VeskRect> crop,
                           std::optional<FrameStyle> frame,
                           std::optional<VeskRect> canvasBounds)
    : layers(std::move(layers))
    , annotations(std::move(annotations))
    , crop(crop)
    , frame(frame)
{
    if (canvasBounds) {
        this->canvasBounds = zeroIfNull(*canvasBounds);
        return;
    }
    // Without layers the union stays null, which zeroIfNull turns into a zero rectangle.
    VeskRect bounds = VeskRect::null();
    for (const ImageLayer& layer : this->layers)
        bounds = bounds.united(layer.frame);
    this->canvasBounds = zeroIfNull(bounds);
}

VeskRect VeskDocument::visibleRect() const
{
    return (crop ? *crop : canvasBounds).standardized();
}

VeskSize VeskDocument::outputSize() const
{
    const VeskRect visible = visibleRect();
    double pad = 0;
    // std::max(NaN, 0) would keep the NaN; a NaN padding counts as none.
    if (frame && frame->padding > 0)
        pad = 2 * frame->padding;
    return { visible.size.width + pad, visible.size.height + pad };
}

std::optional<int> VeskDocument::counterNumber(const QUuid& annotationId) const
{
    int count = 0;
    for (const Annotation& annotation : annotations) {
        if (!annotation.kind.is<AnnotationKind::Counter>())
            continue;
        // Numbers come from the drawing order, so removing or moving a counter renumbers those
        // after it.
        ++count;
        if (annotation.id == annotationId)
            return count;
    }
    return std::nullopt;
}

VeskDocument VeskDocument::appendingImages(const std::vector<QImage>& images) const
{
    if (images.empty())
        return *this;
    VeskDocument result = *this;
    const double x = canvasBounds.minX();
    // With layers and a canvas ending at y 600, the first image starts at 624; if it is 300 tall
    // it ends at 924 and the next starts at 948.
    double y = layers.empty() ? canvasBounds.minY() : canvasBounds.maxY() + appendedImageSpacing;
    for (const QImage& image : images) {
        const VeskRect frame(x, y, image.width(), image.height());
        result.layers.emplace_back(QUuid::createUuid(), image, frame);
        // An empty canvas is replaced, not united, so its position does not stretch the new
        // bounds.
        result.canvasBounds = result.canvasBounds.isEmpty() ? frame : result.canvasBounds.united(frame);
        y = frame.maxY() + appendedImageSpacing;
    }
    return result;
}

}
