#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

namespace kivo {

// Where the canvas puts the document it shows: the scaled output centred in
// the widget when the widget is larger, else at its top-left corner, with the
// frame's padding between that corner and the visible rectangle. The mapping
// between view and document coordinates, computed afresh for every call.
struct VeskCanvasPlacement {
    VeskSize output;      // output size of the shown document, in points
    VeskRect visible;     // its visible rectangle (crop, else canvas bounds)
    double padding = 0;   // its frame's padding, 0 when absent or negative
    double zoom = 1;
    double offsetX = 0;   // where the output's top-left corner lies in the view
    double offsetY = 0;

    // While a crop session is open the document is shown without its crop and
    // frame, so the whole canvas can be cropped.
    static VeskCanvasPlacement make(const VeskDocument& document, bool cropSessionOpen, double zoom,
        const QSizeF& frame);

    VeskPoint documentPoint(const QPointF& viewPoint) const;
    // Standardized: a negative width still gives a rectangle growing rightward.
    QRectF viewRect(const VeskRect& documentRect) const;
    // The output's own rectangle in the view.
    QRectF outputRect() const;
};

}
