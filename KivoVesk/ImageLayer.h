#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <optional>

namespace kivo {

// One image placed on the canvas. The bitmap is treated as immutable and shared
// by reference (QImage's implicit sharing) between copies of the layer, so copying
// a document never copies pixels. Never call a non-const pixel accessor on it.
struct ImageLayer {
    QUuid id;
    QImage image;
    VeskRect frame; // canvas points

    ImageLayer() = default;
    // A missing frame becomes (0, 0, pixel width, pixel height): pixels taken as points.
    ImageLayer(QUuid id, QImage image, std::optional<VeskRect> frame = std::nullopt);

    // Same id, the same shared bitmap (identity, never a pixel comparison) and
    // equal frames. Two separately decoded copies of one picture are unequal.
    bool operator==(const ImageLayer& other) const;
};

}
