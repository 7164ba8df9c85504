#include "KivoVesk/VeskRenderer.h"

#include "KivoEngines/Image/ImagePixelBudget.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoVesk/FrameRenderer.h"
#include "KivoVesk/TextLinesAhead.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskGeometry.h"

#include <QtGui/QColorSpace>
#include <QtGui/QPainter>

#include <cmath>
#include <optional>

namespace kivo::VeskRenderer {

namespace {

double framePadding(const VeskDocument& document)
{
    return document.frame ? std::fmax(document.frame->padding, 0.0) : 0.0;
}

bool hasArea(const VeskRect& rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// Layers are drawn as sRGB, the colour space of everything we render; a layer
// tagged with another space is converted rather than drawn with shifted colours.
QImage inRenderColorSpace(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    return image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
}

}

std::optional<QSize> bitmapSize(const VeskDocument& document, double scale)
{
    if (!std::isfinite(scale) || !(scale > 0))
        return std::nullopt;
    const VeskRect region = document.visibleRect();
    const double extra = document.frame ? 2 * framePadding(document) : 0.0;
    const double width = std::fmax(std::ceil(scale * (extra + region.width())), 1.0);
    const double height = std::fmax(std::ceil(scale * (extra + region.height())), 1.0);
    if (!(width <= double(ImagePixelBudget::maxSide)) || !(height <= double(ImagePixelBudget::maxSide))
        || !ImagePixelBudget::allows(std::int64_t(width), std::int64_t(height)))
        return std::nullopt;
    return QSize(int(width), int(height));
}

QImage render(const VeskDocument& document, double scale)
{
    const std::optional<QSize> size = bitmapSize(document, scale);
    if (!size)
        return QImage();
    const VeskRect region = document.visibleRect();
    const double p = framePadding(document);
    // Text lines are made on other threads while the target is readied and the
    // layers and mosaics below them are drawn.
    std::optional<TextLinesAhead> linesAhead;
    if (hasArea(region))
        linesAhead.emplace(document, scale, region);

    // A document-sized target is written everywhere once: mapped in huge pages it
    // takes a fault per 2 MiB rather than per 4 KiB page, which on a virtual
    // machine cost a render more than drawing the annotations.
    QImage bitmap = LargeImage::create(size->width(), size->height(), QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return bitmap;
    bitmap.fill(Qt::transparent);
    bitmap.setColorSpace(QColorSpace(QColorSpace::SRgb));

    if (hasArea(region)) {
        QPainter painter(&bitmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // A bitmap's base space counts y upward; user space is points, y downward.
        VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
        context.scale(scale, scale);
        context.save();
        const VeskRect content(p, p, region.width(), region.height());
        FrameRenderer::draw(document.frame, context, false,
            [&] { drawContent(context, document, content, region, [&] { linesAhead->finish(); }); });
        context.restore();
    }
    return bitmap;
}

void draw(const VeskDocument& document, VeskDrawContext& context, bool flipped)
{
    const VeskRect region = document.visibleRect();
    if (!hasArea(region))
        return;
    const double p = framePadding(document);
    const VeskRect content(p, p, region.width(), region.height());
    context.save();
    FrameRenderer::draw(document.frame, context, flipped, [&] { drawContent(context, document, content, region); });
    context.restore();
}

void drawContent(VeskDrawContext& context, const VeskDocument& document, const VeskRect& content,
    const VeskRect& region, const std::function<void()>& beforeAnnotations)
{
    context.save();
    context.clipToRect(content.toQRectF());
    context.translate(content.minX() - region.minX(), content.minY() - region.minY());

    drawLayers(document.layers, context, region);

    // A partial redraw clips to a small area; drawing every annotation into it
    // anyway (text layouts, emoji bitmaps) cost most of a frame on a busy capture.
    const std::optional<QRectF> visible = context.painter().hasClipping()
        ? std::optional<QRectF>(context.painter().clipBoundingRect())
        : std::nullopt;
    auto outsideClip = [&](const Annotation& annotation) {
        // Text runs on below a box too short for it (a document may carry any
        // box), so its reach is not known without laying it out: always drawn.
        if (!visible || annotation.kind.is<AnnotationKind::Text>())
            return false;
        const VeskRect reach = VeskGeometry::drawnReach(annotation);
        if (!std::isfinite(reach.minX()) || !std::isfinite(reach.minY()) || !std::isfinite(reach.width())
            || !std::isfinite(reach.height()))
            return false;
        return !reach.toQRectF().intersects(*visible);
    };

    // Mosaics lie directly on the image, below every other annotation whatever
    // their place in the list: an arrow drawn before a redaction still shows.
    for (const Annotation& annotation : document.annotations) {
        const auto* redaction = annotation.kind.as<AnnotationKind::Redact>();
        if (!redaction || outsideClip(annotation))
            continue;
        const VeskRect r = redaction->rect.standardized().intersected(region);
        if (r.isNull() || !hasArea(r))
            continue;
        const QImage tile = redactionTile(r, document.layers, annotation.style);
        QPainter& painter = context.painter();
        painter.save();
        // The tile replaces what lies under it, transparency included, and its
        // blocks keep hard edges however far the output scales them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(r.toQRectF(), tile);
        painter.restore();
    }

    if (beforeAnnotations)
        beforeAnnotations();
    int counterNumber = 0;
    for (const Annotation& annotation : document.annotations) {
        if (annotation.kind.is<AnnotationKind::Redact>())
            continue;
        if (annotation.kind.is<AnnotationKind::Counter>())
            ++counterNumber; // counted even when skipped: the numbers follow the list
        if (outsideClip(annotation))
            continue;
        drawAnnotation(annotation, counterNumber, context);
    }
    context.restore();
}

void drawLayers(const std::vector<ImageLayer>& layers, VeskDrawContext& context, const VeskRect& region)
{
    for (const ImageLayer& layer : layers) {
        if (!layer.frame.intersects(region) || layer.image.isNull())
            continue;
        QPainter& painter = context.painter();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Smoothing samples the image; antialiasing would only soften its outer
        // edge, at many times the cost for a full-size capture.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(layer.frame.standardized().toQRectF(), inRenderColorSpace(layer.image));
        painter.restore();
    }
}

}
