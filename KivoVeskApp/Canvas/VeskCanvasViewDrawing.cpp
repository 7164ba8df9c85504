// The canvas's drawing: background, checkerboard, the document, its border and
// the editing chrome (selection, marquee, hover, text frame, crop), all sized
// in view points whatever the zoom.

#include "KivoVeskApp/Canvas/VeskCanvasView.h"

#include "KivoDesign/KivoVeskCanvasColors.h"
#include "KivoEngines/Image/LargeImage.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskGeometry.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Canvas/VeskAnnotationChangeArea.h"
#include "KivoVeskApp/Canvas/VeskCanvasCursors.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "KivoVeskApp/Canvas/TextTool.h"
#include "KivoVeskApp/Canvas/VeskColorPicker.h"
#include "KivoVeskApp/Canvas/ColorInAppearance.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"
#include "KivoVeskApp/Canvas/VeskTextEditing.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaSettings/SettingsRow.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPaintEvent>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Handle sizes are in view points and get divided by the zoom when drawn: 8 points at rest, 8 + 4
// = 12 at full hover.
constexpr double handleSide = 8;
constexpr double handleGrowth = 4;
// Matches the timer below: 6 steps of 16 ms are 96 ms, so the last step falls where the growth
// reaches 1.
constexpr double hoverGrowthSeconds = 0.096;
constexpr auto hoverAnimationInterval = std::chrono::milliseconds(16);
constexpr int hoverAnimationSteps = 6;
// Side of the square repainted around a hovered handle. Half of it is 14 points, against 8 for
// half the length of a fully grown crop capsule (12 + 4 = 16), which leaves 6 for its stroke and
// shadow.
constexpr double handleSquare = 28;
// Room around the output in the cached document picture, and the largest
// picture kept (128 MB); past it every frame renders the document straight.
constexpr double pictureMargin = 32;
constexpr qint64 maxPicturePixels = qint64(32) << 20;

// A handle's shape drawn with its hover-dependent shadow: the shadow falls from
// the whole handle, fill and stroke together, so both go through one layer.
template<typename DrawShape>
void drawShadowedHandle(VeskDrawContext& context, const QRectF& shape, double side, double hover, double zoom,
    const QColor& fill, DrawShape drawShape)
{
    // The painter is already scaled by the zoom, so lengths are divided by it to stay constant on
    // screen: the blur runs from 1 view point at rest to 4 at full hover.
    const double blur = (1 + 3 * hover) / zoom;
    context.save();
    context.setShadow(QPointF(0, 1 / zoom), blur, QColor::fromRgbF(0, 0, 0, 0.12 + 0.12 * hover));
    // The layer must be larger than the shape or it would cut the shadow off. At zoom 1 and full
    // hover this gives 12 + 8 + 12 = 32 points on each side.
    const double room = side + 8 / zoom + 3 * blur;
    context.beginTransparencyLayer(shape.adjusted(-room, -room, room, room));
    QPainter& painter = context.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.2), 1 / zoom));
    painter.setBrush(fill);
    drawShape(painter);
    context.endTransparencyLayer();
    context.restore();
}

double effectiveZoom(double zoom)
{
    // Keeps divisions by the zoom finite; 0.0001 is also the smallest zoom that fitting to the
    // window may set.
    return std::max(zoom, 0.0001);
}

// Returns a pointer into the document's own list, or null for an unknown id. It is valid only
// while that document lives and its annotations stay unchanged, so do not pass a temporary
// document.
const Annotation* findAnnotation(const VeskDocument& document, const QUuid& id)
{
    for (const Annotation& annotation : document.annotations) {
        if (annotation.id == id)
            return &annotation;
    }
    return nullptr;
}

const ImageLayer* findLayer(const VeskDocument& document, const QUuid& id)
{
    for (const ImageLayer& layer : document.layers) {
        if (layer.id == id)
            return &layer;
    }
    return nullptr;
}

bool isSegment(const Annotation& annotation)
{
    const auto kindCase = annotation.kind.kindCase();
    return kindCase == AnnotationKind::Case::arrow || kindCase == AnnotationKind::Case::line;
}

// Call only after isSegment has returned true: whatever is not an arrow is read as a line, without
// a null check.
std::pair<VeskPoint, VeskPoint> segmentEnds(const Annotation& annotation)
{
    if (const auto* arrow = annotation.kind.as<AnnotationKind::Arrow>())
        return { arrow->from, arrow->to };
    const auto* line = annotation.kind.as<AnnotationKind::Line>();
    return { line->from, line->to };
}

std::vector<VeskPoint> pointsOf(const std::vector<VeskHandleEntry>& handles)
{
    std::vector<VeskPoint> points;
    points.reserve(handles.size());
    for (const auto& entry : handles)
        points.push_back(entry.point);
    return points;
}

bool reducedMotion()
{
    return SettingsRow::reduceMotion();
}

}

double VeskCanvasView::renderScale() const
{
    const double zoom = m_model->zoom();
    const QWidget* top = window();
    // A top-level widget has a window handle only once its native window exists; before that the
    // pixel ratio need not be that of the screen it will appear on, so 2 is assumed. Zoom 0.5 then
    // gives a scale of 1.
    if (isVisible() && top && top->windowHandle())
        return zoom * devicePixelRatioF();
    return zoom * 2;
}

std::optional<VeskRect> VeskCanvasView::selectionRect(const QUuid& id) const
{
    const VeskDocument& document = m_model->document();
    // The gap between object and outline is 4 view points at any zoom.
    const double reach = 4 / effectiveZoom(m_model->zoom());
    if (const Annotation* annotation = findAnnotation(document, id)) {
        const double lineWidth = annotation->style.lineWidth;
        // Half the stroke lies outside the bounds, so it is added to the gap: a line width of 6 at
        // zoom 2 gives 3 + 2 = 5 document units. A negative or NaN width fails the test and counts
        // as zero.
        const double margin = (lineWidth >= 0 ? lineWidth / 2 : 0) + reach;
        return VeskGeometry::bounds(*annotation).insetBy(-margin, -margin);
    }
    if (const ImageLayer* layer = findLayer(document, id))
        return layer->frame.insetBy(-reach, -reach);
    return std::nullopt;
}

std::optional<VeskRect> VeskCanvasView::objectBounds(const QUuid& id) const
{
    const VeskDocument& document = m_model->document();
    if (const Annotation* annotation = findAnnotation(document, id))
        return VeskGeometry::bounds(*annotation);
    if (const ImageLayer* layer = findLayer(document, id))
        return layer->frame;
    return std::nullopt;
}

double VeskCanvasView::hoverAmount(const VeskPoint& point) const
{
    // The comparison is exact, with no tolerance. A handle grows only if it is drawn at the very
    // coordinates updateHoveredHandle stored, so both must derive the point by the same
    // arithmetic.
    if (!m_hoverPoint || m_hoverPoint->x != point.x || m_hoverPoint->y != point.y)
        return 0;
    // During a gesture the handles stay at their resting size, even if a hover point is still
    // stored.
    if (gestureInProgress())
        return 0;
    if (reducedMotion())
        return 1;
    // Growth is linear in time: 48 ms after the hover began it is 0.5, which draws a 10-point
    // handle. It is read from the clock on each paint, so a late or skipped timer tick does not
    // slow it down.
    const double elapsed = std::chrono::duration<double>(m_clock->now() - m_hoverStartedAt).count();
    return std::clamp(elapsed / hoverGrowthSeconds, 0.0, 1.0);
}

// Keeps one tile, for the last pair of colours. The returned reference points into m_checkerboard
// and holds until a call with other colours replaces it.
const QImage& VeskCanvasView::checkerTile(const QColor& light, const QColor& shade)
{
    if (m_checkerboard && m_checkerboard->light == light && m_checkerboard->shade == shade)
        return m_checkerboard->tile;
    QImage tile(16, 16, QImage::Format_RGBA8888_Premultiplied);
    tile.fill(light);
    // The shaded squares lie at the top-left and the bottom-right of the tile.
    QPainter painter(&tile);
    painter.fillRect(QRect(0, 0, 8, 8), shade);
    painter.fillRect(QRect(8, 8, 8, 8), shade);
    // Painting must end before the tile is stored: copying a QImage with an active painter makes a
    // deep copy instead of sharing its pixels.
    painter.end();
    m_checkerboard = Checkerboard { light, shade, tile };
    ++m_checkerTileBuilds;
    return m_checkerboard->tile;
}

void VeskCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    drawCanvas(painter, QRectF(event->rect()));
}

void VeskCanvasView::setDocumentPictureEnabled(bool enabled)
{
    m_documentPictureEnabled = enabled;
    // Dropping the picture frees its memory and makes the next cached frame start from a full
    // render.
    m_documentPicture.reset();
}

// The straight way, for frames without a kept picture. The context must already be moved and
// scaled to the output's corner and zoom.
void VeskCanvasView::renderDocument(VeskDrawContext& context)
{
    ++m_documentRenders;
    VeskRenderer::draw(displayDocument(), context, true);
}

const QImage* VeskCanvasView::cachedDocument(QPainter& painter, const QColor& background, const QColor& light,
    const QColor& shade, int appearance, QPoint& deviceOrigin)
{
    // While text is edited the session draws the document itself. A see-through background would
    // be blended twice, once by the frame and once by the picture, and a transformed painter would
    // resample the copy. Each of these cases also gives up the old picture.
    if (!m_documentPictureEnabled || m_textEditing || background.alpha() != 255 || !painter.device()
        || !painter.worldTransform().isIdentity() || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        m_documentPicture.reset();
        return nullptr;
    }
    const VeskCanvasPlacement place = placement();
    // The ratio comes from the device being painted, not from the widget, so a frame drawn into an
    // image gets a picture that fits that image's pixels.
    const double pixelRatio = painter.device()->devicePixelRatioF();
    // A frame may draw a little past the output's edge (its shadow); the
    // picture keeps a margin of plain background to hold it.
    const QRectF area = place.outputRect().adjusted(-pictureMargin, -pictureMargin, pictureMargin, pictureMargin)
                            .intersected(QRectF(rect()));
    // The area is empty when the output, with its margin, lies wholly outside the widget or the
    // widget has no size.
    if (area.isEmpty() || !std::isfinite(pixelRatio) || pixelRatio <= 0) {
        m_documentPicture.reset();
        return nullptr;
    }
    // Whole device pixels, so that copying the picture is a plain blit and
    // every pixel matches drawing the document straight into the frame.
    const QRect deviceRect(QPoint(int(std::floor(area.left() * pixelRatio)), int(std::floor(area.top() * pixelRatio))),
        QPoint(int(std::ceil(area.right() * pixelRatio)) - 1, int(std::ceil(area.bottom() * pixelRatio)) - 1));
    // QRect counts its bottom-right corner as inside, hence the - 1 above: an area from x = 10 to
    // 110.5 at ratio 2 covers columns 20 to 220, a width of 201. The product is taken in 64 bits
    // because two int sides could overflow.
    if (qint64(deviceRect.width()) * deviceRect.height() > maxPicturePixels) {
        m_documentPicture.reset();
        return nullptr;
    }
    deviceOrigin = deviceRect.topLeft();
    VeskDocument shown = displayDocument();
    const QPointF offset(place.offsetX, place.offsetY);
    // Everything but the document. A difference in any of these can move or recolour pixels all
    // over the picture, so it rules out a partial redraw as well.
    const bool samePlace = m_documentPicture && m_documentPicture->zoom == place.zoom
        && m_documentPicture->pixelRatio == pixelRatio && m_documentPicture->deviceRect == deviceRect
        && m_documentPicture->offset == offset && m_documentPicture->appearance == appearance
        && m_documentPicture->background == background && m_documentPicture->light == light
        && m_documentPicture->shade == shade;
    // The document is compared last, and only if the rest matches, since comparing it can cost far
    // more than a few numbers.
    if (samePlace && m_documentPicture->document == shown)
        return &m_documentPicture->image;

    // An edit of a few annotations redraws only where they were and are: a whole
    // render of a large capture takes far longer than a frame.
    if (samePlace) {
        // Three outcomes: no value means the change cannot be confined to an area and falls
        // through to a full render; a null rectangle means there is nothing to repaint; otherwise
        // the rectangle, in document coordinates, is repainted.
        if (const auto changed = changedAnnotationArea(m_documentPicture->document, shown)) {
            if (!changed->isNull()) {
                const QRectF view = viewRect(*changed);
                // Rounds outwards with spare pixels for smoothed edges. A view span of 10.2 to
                // 20.6 at ratio 2 becomes columns 19 to 43. It is then cut to the picture and made
                // relative to its corner: with the picture starting at column 15, columns 4 to 28.
                const QRect devicePart = QRect(QPoint(int(std::floor(view.left() * pixelRatio)) - 1,
                                                   int(std::floor(view.top() * pixelRatio)) - 1),
                    QPoint(int(std::ceil(view.right() * pixelRatio)) + 1, int(std::ceil(view.bottom() * pixelRatio)) + 1))
                                             .intersected(deviceRect)
                                             .translated(-deviceRect.topLeft());
                // Empty when the change lies outside the picture; there is nothing to paint then,
                // but the document below is still replaced.
                if (!devicePart.isEmpty()) {
                    ++m_partialDocumentRenders;
                    paintDocumentPicture(m_documentPicture->image, shown, deviceRect, devicePart, background, light, shade);
                }
            }
            // The kept document must follow the pixels on each of these paths, since the next
            // change is worked out against it; an old one would give the wrong area.
            m_documentPicture->document = std::move(shown);
            return &m_documentPicture->image;
        }
    }

    // Released before the new picture is allocated, so that two large pictures are not held at
    // once and a failed allocation leaves no stale one.
    m_documentPicture.reset();
    // A window-sized picture of fresh memory: large ones on huge pages.
    QImage image = LargeImage::create(deviceRect.width(), deviceRect.height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return nullptr;
    // Must be set before painting: it lets the painter work in view points, and
    // paintDocumentPicture reads the ratio back from the image.
    image.setDevicePixelRatio(pixelRatio);
    // Text sized in points must come out as large as on the frame's own device.
    image.setDotsPerMeterX(qRound(painter.device()->logicalDpiX() / 0.0254));
    // An inch is 0.0254 m, so 96 dots per inch become 96 / 0.0254 = 3779.5, rounded to 3780 dots
    // per metre.
    image.setDotsPerMeterY(qRound(painter.device()->logicalDpiY() / 0.0254));
    paintDocumentPicture(image, shown, deviceRect, image.rect(), background, light, shade);
    // The document is moved into the cache only now, because the painting above still reads it.
    m_documentPicture = DocumentPicture { std::move(shown), place.zoom, pixelRatio, deviceRect, offset, appearance,
        background, light, shade, std::move(image) };
    return &m_documentPicture->image;
}

// Serves both the full render and the partial one, where part covers just the changed pixels. The
// image must have its pixel ratio set, and deviceRect must be the rectangle it was made for.
void VeskCanvasView::paintDocumentPicture(QImage& image, const VeskDocument& shown, const QRect& deviceRect,
    const QRect& part, const QColor& background, const QColor& light, const QColor& shade)
{
    // This has to equal the placement deviceRect was computed from, so the model's zoom must not
    // change between the two.
    const VeskCanvasPlacement place = placement();
    const double pixelRatio = image.devicePixelRatio();
    QPainter picture(&image);
    // The part is whole device pixels, so its edge pixels come out as a whole
    // frame draws them.
    const QRectF logicalPart(QPointF(part.topLeft()) / pixelRatio, QSizeF(part.size()) / pixelRatio);
    // The renderer is given the whole document even for a partial redraw; this clip is what keeps
    // the pixels outside the part as they were.
    picture.setClipRect(logicalPart);
    // Source mode overwrites what the picture held there. Blending instead would let the old
    // annotations or unset memory show through wherever the new colour is not opaque.
    picture.setCompositionMode(QPainter::CompositionMode_Source);
    picture.fillRect(logicalPart, background);
    picture.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Switches from picture to view coordinates: with the picture starting at device column 20 and
    // ratio 2, everything moves left by 10, so view x = 10 lands on column 0.
    picture.translate(-deviceRect.left() / pixelRatio, -deviceRect.top() / pixelRatio);
    // The same steps as a straight frame: checkerboard, then the document.
    const QImage& tile = checkerTile(light, shade);
    QBrush brush(tile);
    // A brush pattern starts at the painter's origin by default; moving it to the output's corner
    // keeps the squares aligned with the document.
    brush.setTransform(QTransform::fromTranslate(place.offsetX, place.offsetY));
    picture.setRenderHint(QPainter::SmoothPixmapTransform);
    picture.fillRect(place.outputRect(), brush);
    VeskDrawContext context(picture, VeskDrawContext::BaseSpace::yDown);
    context.save();
    picture.setRenderHint(QPainter::Antialiasing);
    picture.setRenderHint(QPainter::SmoothPixmapTransform);
    context.translate(place.offsetX, place.offsetY);
    context.scale(place.zoom, place.zoom);
    // Counted here because this path calls the renderer directly and does not go through
    // renderDocument.
    ++m_documentRenders;
    VeskRenderer::draw(shown, context, true);
    context.restore();
}

void VeskCanvasView::drawCanvas(QPainter& painter, const QRectF& dirty)
{
    const AppearanceMatch appearance = PlissaAppearance::current();
    const QColor background = cgColorInAppearance(KivoVeskCanvasColors::background(), appearance);
    // Painted first over the whole dirty area, so the frame is complete even where no picture or
    // document follows.
    painter.fillRect(dirty, background);

    const VeskCanvasPlacement place = placement();
    const double zoom = place.zoom;
    const QRectF outputRect = place.outputRect();

    const bool exposesDocument = dirty.intersects(outputRect);
    // Both stay invalid colours when the output is not touched; the code that uses them runs only
    // when it is.
    QColor light;
    QColor shade;
    if (exposesDocument) {
        light = cgColorInAppearance(KivoVeskCanvasColors::checkerLight(), appearance);
        shade = cgColorInAppearance(KivoVeskCanvasColors::checkerShade(), appearance);
    }
    QPoint pictureOrigin;
    const QImage* picture = exposesDocument
        ? cachedDocument(painter, background, light, shade, int(appearance), pictureOrigin)
        : nullptr;
    if (picture) {
        // The origin is in device pixels and is divided by the ratio to get a view position:
        // column 15 at ratio 2 is 7.5, which the painter maps back to exactly 15. The clip limits
        // the copying to the dirty area.
        painter.save();
        painter.setClipRect(dirty, Qt::IntersectClip);
        painter.drawImage(QPointF(pictureOrigin) / picture->devicePixelRatio(), *picture);
        painter.restore();
    }

    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
    // Paired with the restore before the loupe and the crop label, which are placed in view
    // coordinates and must not be scaled.
    context.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Checkerboard: fixed 16-point tiles whatever the zoom, lined up with the
    // output's top-left corner.
    if (exposesDocument && !picture) {
        const QImage& tile = checkerTile(light, shade);
        QBrush brush(tile);
        brush.setTransform(QTransform::fromTranslate(place.offsetX, place.offsetY));
        painter.save();
        // Gives the fill hard edges, as in the kept picture, whose painter starts without
        // antialiasing.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The pattern is anchored by the brush, not by the filled rectangle, so cutting the fill
        // to the dirty area does not shift the squares.
        painter.fillRect(outputRect.intersected(dirty), brush);
        painter.restore();
    }

    context.translate(place.offsetX, place.offsetY);
    context.scale(zoom, zoom);

    // An open text session draws what lies under its text view; cachedDocument returns null in
    // that case, so the document is not drawn twice.
    if (m_textEditing) {
        m_textEditing->drawUnderlay(context, renderScale());
    } else if (!picture && exposesDocument) {
        renderDocument(context);
    }

    // Drawn over the document on every frame and kept out of the picture. A width of 1 / zoom is
    // one view point.
    QPainter& border = context.painter();
    border.save();
    border.setPen(QPen(cgColorInAppearance(KivoVeskCanvasColors::outline(), appearance), 1 / zoom));
    border.setBrush(Qt::NoBrush);
    border.drawRect(QRectF(0, 0, place.output.width, place.output.height));
    border.restore();

    // From here on, document coordinates.
    context.translate(place.padding - place.visible.minX(), place.padding - place.visible.minY());

    // With a visible area starting at x = 100 and a padding of 20, the move above puts document x
    // = 100 at output x = 20. A crop session replaces the selection, marquee and hover chrome
    // altogether.
    if (!m_model->cropSession()) {
        drawSelectionChrome(context);
        if (const auto& marquee = m_router->marqueeRect()) {
            QPainter& fill = context.painter();
            fill.fillRect(marquee->toQRectF(), QColor::fromRgbF(1, 1, 1, 0.08));
            drawSelectionOutline(context, *marquee);
        }
        if (!m_router->gesture() && !m_router->swallowingDrag())
            drawHoverHighlight(context);
        if (m_textEditing)
            drawTextEditFrame(context);
    } else {
        drawCropOverlay(context);
    }
    context.restore();

    drawLoupeIfPicking(painter);
    if (m_model->cropSession())
        drawCropLabel(painter);
}

void VeskCanvasView::drawSelectionOutline(VeskDrawContext& context, const VeskRect& rect)
{
    VeskCanvasCursors::drawSelectionOutline(context.painter(), rect.toQRectF(), m_model->zoom());
}

void VeskCanvasView::drawHandles(VeskDrawContext& context, const std::vector<VeskPoint>& points, double fillAlpha)
{
    const double zoom = effectiveZoom(m_model->zoom());
    for (const VeskPoint& point : points) {
        const double t = hoverAmount(point);
        // At zoom 2 a resting handle is 8 / 2 = 4 document units wide and a fully hovered one 12 /
        // 2 = 6.
        const double side = (handleSide + handleGrowth * t) / zoom;
        const QRectF circle(point.x - side / 2, point.y - side / 2, side, side);
        drawShadowedHandle(context, circle, side, t, zoom, QColor::fromRgbF(1, 1, 1, fillAlpha),
            [&](QPainter& painter) { painter.drawEllipse(circle); });
    }
}

void VeskCanvasView::drawSelectionChrome(VeskDrawContext& context)
{
    const VeskDocument& document = m_model->document();
    const double zoom = effectiveZoom(m_model->zoom());
    std::optional<QUuid> editedID;
    if (m_textEditing)
        editedID = m_textEditing->tool().annotationID();
    for (const QUuid& id : m_model->selection()) {
        // The edited object gets its frame from drawTextEditFrame, which follows the text view
        // instead of the stored bounds.
        if (editedID && *editedID == id)
            continue;
        const auto box = selectionRect(id);
        // A selected id that is no longer in the document is passed over.
        if (!box)
            continue;
        if (const Annotation* annotation = findAnnotation(document, id)) {
            // Arrows and lines show just their two ends and no box, since they are reshaped by
            // moving an end.
            if (isSegment(*annotation)) {
                const auto [from, to] = segmentEnds(*annotation);
                drawHandles(context, { from, to }, 1);
                continue;
            }
            const bool isText = annotation->kind.kindCase() == AnnotationKind::Case::text;
            drawSelectionOutline(context, *box);
            drawHandles(context, pointsOf(VeskInteractionRouter::handles(*box, zoom, false, isText)), 1);
            continue;
        }
        // Image layers get corner handles only, although the geometry also knows the sides.
        const auto corners = VeskGeometry::handlePoints(*box);
        drawSelectionOutline(context, *box);
        drawHandles(context,
            { corners.at(ResizeHandle::topLeft), corners.at(ResizeHandle::topRight),
                corners.at(ResizeHandle::bottomRight), corners.at(ResizeHandle::bottomLeft) },
            1);
    }
}

void VeskCanvasView::drawHoverHighlight(VeskDrawContext& context)
{
    const auto& target = m_router->hoverTarget();
    if (!target)
        return;
    const std::optional<QUuid> id = target->objectID();
    // A selected object already has its full chrome, so a second outline is not laid over it.
    if (!id || m_model->selection().count(*id))
        return;
    if (const Annotation* annotation = findAnnotation(m_model->document(), *id); annotation && isSegment(*annotation)) {
        const auto [from, to] = segmentEnds(*annotation);
        // A fill of 0.7 sets the ends of a merely hovered segment apart from the opaque ones of a
        // selected segment.
        drawHandles(context, { from, to }, 0.7);
    } else if (const auto box = selectionRect(*id)) {
        drawSelectionOutline(context, *box);
    }
    if (target->kind == VeskInteractionRouter::Target::Kind::resize && m_hoverPoint)
        drawHandles(context, { *m_hoverPoint }, 1);
}

void VeskCanvasView::drawTextEditFrame(VeskDrawContext& context)
{
    const double zoom = effectiveZoom(m_model->zoom());
    // Taken from the live text view, so the frame keeps up with the text as it is typed. Its size
    // is in view points: 300 wide at zoom 1.5 is 200 document units.
    const QRect frame = m_textEditing->textView() ? m_textEditing->textView()->geometry() : QRect();
    const VeskPoint origin = documentPoint(QPointF(frame.topLeft()));
    VeskRect rect(origin.x, origin.y, frame.width() / zoom, frame.height() / zoom);
    double lineWidth = 0;
    if (const auto id = m_textEditing->tool().annotationID()) {
        if (const Annotation* annotation = findAnnotation(m_model->document(), *id))
            lineWidth = annotation->style.lineWidth;
    }
    // The same margin as in selectionRect, so that the outline keeps its distance when editing
    // starts or ends.
    const double margin = (lineWidth >= 0 ? lineWidth / 2 : 0) + 4 / zoom;
    rect = rect.insetBy(-margin, -margin);
    drawSelectionOutline(context, rect);
    drawHandles(context, pointsOf(VeskInteractionRouter::handles(rect, zoom, false, true)), 1);
}

void VeskCanvasView::drawCropOverlay(VeskDrawContext& context)
{
    // Needs an open crop session; drawCanvas calls this only when there is one.
    const VeskCropSession& session = *m_model->cropSession();
    const double zoom = effectiveZoom(m_model->zoom());
    QPainter& painter = context.painter();

    QPainterPath dimmed;
    // With the odd-even rule the crop area, covered by both rectangles, counts as outside and
    // stays clear while the rest of the bounds is dimmed. The crop rectangle is standardized first
    // because its size may be negative.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(session.bounds.toQRectF());
    dimmed.addRect(session.rect.standardized().toQRectF());
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, 0.36));

    drawSelectionOutline(context, session.rect);

    for (const auto& [handle, point] : VeskInteractionRouter::handles(session.rect, zoom, true, false)) {
        const double t = hoverAmount(point);
        const double side = (handleSide + handleGrowth * t) / zoom;
        QSizeF size(side, side);
        // Side handles are capsules lying along their edge: at zoom 1 without hover, the left one
        // is 5.6 wide and 12 tall. Corners stay square in size, and the radius below turns them
        // into circles.
        if (handle == ResizeHandle::left || handle == ResizeHandle::right)
            size = QSizeF(0.7 * side, side + 4 / zoom);
        else if (handle == ResizeHandle::top || handle == ResizeHandle::bottom)
            size = QSizeF(side + 4 / zoom, 0.7 * side);
        const QRectF capsule(point.x - size.width() / 2, point.y - size.height() / 2, size.width(), size.height());
        const double radius = std::min(size.width(), size.height()) / 2;
        drawShadowedHandle(context, capsule, side, t, zoom, Qt::white,
            [&](QPainter& painter) { painter.drawRoundedRect(capsule, radius, radius); });
    }
}

std::optional<QRectF> VeskCanvasView::cropLabelRect() const
{
    if (!m_model->cropSession())
        return std::nullopt;
    const VeskRect& cropRect = m_model->cropSession()->rect;
    const QRectF crop = viewRect(cropRect);
    const QString text = dimensionText(cropRect, m_model->documentScale());
    const QFontMetricsF metrics(VeskCanvasCursors::dimensionLabelAttributes().font);
    // Leaves 8 points free on both sides of the canvas, and stays at zero when the canvas is
    // narrower than 16.
    const double maxWidth = std::max(double(width()) - 16, 0.0);
    const double labelWidth = std::min(maxWidth, metrics.horizontalAdvance(text) + 18);
    // Centred on the crop, then pushed in from the left and from the right: for a canvas 400 wide,
    // a label of 80 and a crop centre at 380, x goes from 340 to 312, so the label ends at 392.
    double x = std::max(crop.center().x() - labelWidth / 2, 8.0);
    x = std::min(x, double(width()) - labelWidth - 8);
    // The label is 28 tall, so starting 36 above the crop leaves a gap of 8. A crop top of 44 puts
    // it at 8; with less room, say 43, it goes inside the crop at 51.
    const double y = crop.top() >= 44 ? crop.top() - 36 : crop.top() + 8;
    return QRectF(x, y, labelWidth, 28);
}

void VeskCanvasView::drawCropLabel(QPainter& painter)
{
    const auto rect = cropLabelRect();
    if (!rect)
        return;
    // Must be built from the same rectangle and scale as in cropLabelRect, which measured this
    // text to find the label's width.
    const QString text = dimensionText(m_model->cropSession()->rect, m_model->documentScale());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    VeskCanvasCursors::drawDimensionLabel(painter, text, *rect);
    painter.restore();
}

void VeskCanvasView::drawLoupeIfPicking(QPainter& painter)
{
    if (m_model->activeTool() != VeskToolKind::colorPicker || !m_pickerPoint)
        return;
    // Sampled from the document, not from the screen, so outlines, handles and the checkerboard
    // are not picked up by this call.
    const auto sample = m_model->colorPicker().sample(displayDocument(), documentPoint(*m_pickerPoint),
        m_model->documentScale());
    if (!sample)
        return;
    // Inside a scroll area this is the part in sight, which is what the loupe has to fit into. It
    // is empty when the canvas is not shown, and the whole widget is used then.
    QRectF visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        visible = rect();
    VeskColorPicker::drawLoupe(painter, *sample, *m_pickerPoint, visible, PlissaAppearance::current());
}

void VeskCanvasView::handleRouterVisualChange()
{
    updateHoveredHandle();
    update();
    applyCursor();
}

void VeskCanvasView::markHandleSquare(const VeskPoint& point)
{
    const QPointF centre = viewRect(VeskRect(point.x, point.y, 0, 0)).topLeft();
    // The square has a fixed size in view points and is rounded outwards: a centre at 100.5 spans
    // 86.5 to 114.5 and repaints 86 to 115.
    update(QRectF(centre.x() - handleSquare / 2, centre.y() - handleSquare / 2, handleSquare, handleSquare)
               .toAlignedRect());
}

// Works out which handle point is hovered and starts its growth. The point stays empty during a
// gesture, for other kinds of target, and when the target's object is gone.
void VeskCanvasView::updateHoveredHandle()
{
    std::optional<VeskPoint> next;
    const auto& target = m_router->hoverTarget();
    using Kind = VeskInteractionRouter::Target::Kind;
    if (!gestureInProgress() && target) {
        if (target->kind == Kind::cropHandle && m_model->cropSession()) {
            next = VeskGeometry::handlePoints(m_model->cropSession()->rect).at(target->handle);
        } else if (target->kind == Kind::endpoint) {
            if (const Annotation* annotation = findAnnotation(m_model->document(), target->id);
                annotation && isSegment(*annotation)) {
                const auto [from, to] = segmentEnds(*annotation);
                next = target->start ? from : to;
            }
        } else if (target->kind == Kind::resize) {
            // Uses the same padded box that the selection chrome is drawn from, which the exact
            // comparison in hoverAmount relies on.
            if (const auto box = selectionRect(target->id))
                next = VeskGeometry::handlePoints(*box).at(target->handle);
        }
    }
    const bool same = next.has_value() == m_hoverPoint.has_value()
        && (!next || (next->x == m_hoverPoint->x && next->y == m_hoverPoint->y));
    // Pointer moves within one handle end here; going on would restart the growth each time.
    if (same)
        return;
    m_hoverAnimation.cancel();
    const std::optional<VeskPoint> old = m_hoverPoint;
    m_hoverPoint = next;
    m_hoverStartedAt = m_clock->now();
    // The old handle is repainted once and drops straight back to its resting size, as only the
    // stored point can grow.
    if (old)
        markHandleSquare(*old);
    if (next)
        markHandleSquare(*next);
    // With reduced motion the single repaint above is enough, because hoverAmount then returns 1
    // at once.
    if (next && !reducedMotion()) {
        m_hoverAnimationStep = 1;
        const VeskPoint point = *next;
        // The timer callback may run after the canvas is destroyed; the QPointer is null by then
        // and the tick does nothing.
        QPointer<VeskCanvasView> weak(this);
        m_hoverAnimation = m_clock->scheduleRepeating(hoverAnimationInterval, [weak, point] {
            if (weak)
                weak->runHoverAnimationStep(point);
        });
    }
}

void VeskCanvasView::runHoverAnimationStep(VeskPoint point)
{
    if (!m_hoverPoint || m_hoverPoint->x != point.x || m_hoverPoint->y != point.y) {
        m_hoverAnimation.cancel();
        return;
    }
    // Repaints before testing for the end, so that the last tick still shows the final size.
    markHandleSquare(point);
    // The count starts at 1, five ticks raise it to 6, and the sixth stops the timer. This bound
    // ends the animation even if the growth stays below 1, as it does during a gesture or with a
    // clock that stands still.
    if (hoverAmount(point) < 1 && m_hoverAnimationStep != hoverAnimationSteps) {
        ++m_hoverAnimationStep;
        return;
    }
    m_hoverAnimation.cancel();
}

}
