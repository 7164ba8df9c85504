#pragma once

#include "KivoVesk/VeskGeometryTypes.h"

#include <optional>

namespace kivo {

struct VeskDocument;

// Where `after` can look different from `before` on the canvas, in document
// points, when the two differ only in their annotations: the drawn reach of every
// annotation added, removed or changed, before and after. None when the change
// reaches further (layers, crop, frame, canvas bounds, or a new drawing order of
// annotations both hold), and a null rectangle when nothing drawn changed.
// The canvas redraws just this part of its kept document picture.
std::optional<VeskRect> changedAnnotationArea(const VeskDocument& before, const VeskDocument& after);

}
