#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/ImageLayer.h"
#include "KivoVesk/TextContent.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVesk/VeskStyle.h"

#include <QtGui/QImage>

#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class VeskDrawContext;

// Turns a document into pixels. The exported image and the canvas show the same
// picture: the visible region (crop, or canvas bounds), optionally inside a frame
// with a drop shadow, image layers at the bottom, redaction mosaics directly above
// them and every other annotation on top in document order.
//
// Stateless; any thread. Renders share only the redaction tile cache.
namespace VeskRenderer {

// A new sRGB premultiplied RGBA bitmap of the document's output size × scale
// pixels (rounded up, at least 1 × 1); the frame's margin stays transparent but for
// the shadow. A null image when `scale` is not finite and positive, or when the
// bitmap would exceed the image pixel budget.
QImage render(const VeskDocument& document, double scale);

// The size in pixels `render` gives the document at `scale`: each side rounded
// up, at least 1. Absent where render gives a null image (a scale that is not
// finite and positive, or a bitmap beyond the image pixel budget): the one rule
// every caller that asks for a bitmap checks.
std::optional<QSize> bitmapSize(const VeskDocument& document, double scale);

// Draws into a context the caller has set up in canvas points, y downward.
// `flipped` is the caller's view orientation; it only points the frame's shadow.
void draw(const VeskDocument& document, VeskDrawContext& context, bool flipped);

// The region's content drawn into `content`, clipped to it. `beforeAnnotations`
// runs once the layers and mosaics are drawn, before the other annotations.
void drawContent(VeskDrawContext& context, const VeskDocument& document, const VeskRect& content,
    const VeskRect& region, const std::function<void()>& beforeAnnotations = nullptr);

// Each layer meeting the region, bottom first, stretched over its frame.
void drawLayers(const std::vector<ImageLayer>& layers, VeskDrawContext& context, const VeskRect& region);

// One annotation in canvas points; counters show `counterNumber`. Redactions draw
// nothing here: the document drawing puts them below everything else.
void drawAnnotation(const Annotation& annotation, int counterNumber, VeskDrawContext& context);

// The ink box of `text` laid out as one line at max(size, 1) points, in the colour
// emoji face or in "Helvetica": relative to the line's baseline origin, y downward.
VeskRect glyphBounds(const QString& text, bool emoji, double size);

// A text annotation: wrapped at its box's width from the box's top, not clipped.
void drawText(const TextContent& content, const VeskStyle& style, VeskDrawContext& context);

// Renders the lines of a text annotation that show in `region` (document
// points) into the shared line store as drawing it at `scale` would, without
// drawing: a render makes its text lines ahead, on several threads, and its
// drawing then finds them made.
void prepareText(const TextContent& content, const VeskStyle& style, double scale, const VeskRect& region);

// The mosaic for the standardized, non-empty target `r` (inside the visible region)
// over the layers under it, from the shared tile cache. It covers exactly `r`.
QImage redactionTile(const VeskRect& r, const std::vector<ImageLayer>& layers, const VeskStyle& style);

}

}
