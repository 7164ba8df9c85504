#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kivo {

// The drawing context of the renderer, the text rasters and the canvas: a QPainter
// plus the three things the document's drawing rules need and QPainter lacks.
//
// - A drop shadow given in the context's base space (device pixels), so that the
//   current transform never scales it: callers multiply by the drawing scale where
//   they want a shadow that keeps its size in points.
// - Transparency layers: everything drawn between begin and end is composited as
//   one picture, and that picture casts the shadow that was set when the layer
//   began. A shadow only ever shows through a layer; drawing straight into the
//   painter casts none (every shadow in our drawing is cast by a whole picture).
// - State save and restore that covers the shadow as well as the painter's state.
//
// User space is whatever the painter's transform makes it; all our drawing sets it
// up as points with y growing downward. The base space is the pixel grid of what
// the painter was opened on: a widget's own pixels, whose top-left is (0, 0) even
// when Qt redirects the painting into its window's backing store further in.
// Its vertical direction only matters for shadow offsets: a bitmap we render into
// counts y upward (a negative y offset moves the shadow down, as in the bitmap
// rules the document is drawn by), a flipped view such as the canvas counts y
// downward.
class VeskDrawContext {
public:
    enum class BaseSpace { yUp, yDown };

    // The painter must be active and outlive the context.
    VeskDrawContext(QPainter& painter, BaseSpace baseSpace);
    ~VeskDrawContext();

    VeskDrawContext(const VeskDrawContext&) = delete;
    VeskDrawContext& operator=(const VeskDrawContext&) = delete;

    // The painter to draw with now: the innermost open transparency layer's, or the
    // one the context was made with.
    QPainter& painter();
    BaseSpace baseSpace() const { return m_baseSpace; }

    void save();
    void restore();

    // User space to device pixels.
    QTransform transform() const;
    // Length of the transform's first column: how many device pixels one user unit
    // along x covers.
    double horizontalScale() const;
    void translate(double dx, double dy);
    void scale(double sx, double sy);

    // Intersects the clip with a rectangle in user space.
    void clipToRect(const QRectF& rect);
    // The clip's bounding box in user space; the whole device when nothing clips.
    QRectF clipBoundingBox() const;

    // Offset and blur in base-space pixels; the colour is the shadow's own
    // (its alpha included). A blur of 0 gives a hard shadow.
    void setShadow(QPointF offset, double blur, const QColor& color);
    void clearShadow();
    bool hasShadow() const;

    // Bounds in user space limit the layer (and so what it can show); without
    // them the layer covers the clip.
    void beginTransparencyLayer(const std::optional<QRectF>& bounds = std::nullopt);
    void endTransparencyLayer();
    int transparencyLayerDepth() const { return static_cast<int>(m_layers.size()); }

    // The device-space image a shadow is made of: the alpha of `picture`, blurred
    // like a Gaussian of standard deviation blur / 2 and tinted with `color`
    // (an 8-bit alpha image when the colour is black).
    // `margin` receives how far the result reaches past the picture on each side.
    static QImage makeShadow(const QImage& picture, double blur, const QColor& color, int* margin);

private:
    struct Shadow {
        QPointF offset;
        double blur = 0;
        QColor color;
    };
    struct Layer;

    // User space of the painter (or of the open layer) to base-space pixels.
    QTransform pixelTransform(const QPainter& painter) const;

    QPainter& m_root;
    BaseSpace m_baseSpace;
    // Takes the root painter's device coordinates to base-space pixels: it
    // removes the offset of a widget inside the window it is painted into.
    QTransform m_rootDeviceToPixels;
    std::optional<Shadow> m_shadow;
    std::vector<std::optional<Shadow>> m_savedShadows;
    std::vector<std::unique_ptr<Layer>> m_layers;
};

}
