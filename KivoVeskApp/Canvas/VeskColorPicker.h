#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "PlissaCore/PlissaAppearance.h"

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <optional>

class QPainter;

namespace kivo {

// The eyedropper's sampler: reads colours from the flattened document, so what
// is picked is what an export would contain (annotations, redactions and the
// frame margin included), not the colours of one layer.
//
// One per editor model. It keeps the last render and a copy of its bytes, and
// renders again only when asked about another document or scale; hovering
// then costs one pixel read and an 11 x 11 cut-out. Sampling uses the document
// scale (1 or 2), never the zoom, so zooming does not re-render.
//
// Main thread only.
class VeskColorPicker {
public:
    struct Sample {
        QString hex;   // "#RRGGBB", upper-case
        QColor color;  // opaque sRGB
        QImage pixels; // the neighbourhood, at most 11 x 11
        QRect cell;    // the sampled pixel inside `pixels`, 1 x 1

        bool operator==(const Sample& other) const
        {
            return hex == other.hex && color == other.color && pixels == other.pixels && cell == other.cell;
        }
    };

    static constexpr int neighbourhood = 11;

    // The colour under `point` (document coordinates) of `document` rendered
    // at `scale`; none outside the output image or when nothing renders.
    std::optional<Sample> sample(const VeskDocument& document, VeskPoint point, double scale);

    const std::optional<VeskDocument>& document() const { return m_document; }
    double scale() const { return m_scale; }
    const QImage& raster() const { return m_raster; }
    const std::optional<QByteArray>& data() const { return m_data; }
    // How many renders the cache has made, for callers that watch its cost.
    int renderCount() const { return m_renderCount; }

    // --- The loupe, drawn beside the pointer by the canvas --------------------
    static constexpr double loupeWidth = 108;
    static constexpr double loupeHeight = 116;
    static constexpr double loupeMargin = 8;
    static constexpr double loupeOffset = 20;
    static constexpr double loupeSquare = 84;

    // Where the panel stands for a pointer at `point` (view coordinates, y
    // downward) in the visible rectangle: right of and below the pointer,
    // pushed back inside the right and bottom edges, never closer than the
    // margin to the view's origin.
    static QRectF loupeRect(QPointF point, const QRectF& visibleRect);

    // Draws the loupe for `sample`: the magnified neighbourhood with the
    // sampled pixel outlined, a swatch and the hex code, on a surface panel in
    // the given appearance. Leaves the painter's state as it found it.
    static void drawLoupe(QPainter& painter, const Sample& sample, QPointF point, const QRectF& visibleRect,
        AppearanceMatch appearance);

private:
    std::optional<VeskDocument> m_document;
    double m_scale = 0;
    QImage m_raster;
    std::optional<QByteArray> m_data;
    int m_renderCount = 0;
};

}
