#pragma once

#include "KivoVesk/AnnotationKind.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVesk/VeskStyle.h"

#include <QtCore/QUuid>

namespace kivo {

// One mark on a capture. Identified by `id`; changing kind or style keeps the
// identity. Uniqueness of ids within a document is checked by the package, not here.
struct Annotation {
    QUuid id;
    AnnotationKind kind;
    VeskStyle style;

    // Same id, same kind and same style (all five fields).
    bool operator==(const Annotation&) const = default;

    // Bounding rectangle in canvas points, from kind and style. The geometry of
    // annotations owns the rule; this forwards to VeskGeometry.
    VeskRect bounds() const;
};

}
