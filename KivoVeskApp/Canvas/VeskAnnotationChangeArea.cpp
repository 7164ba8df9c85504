#include "KivoVeskApp/Canvas/VeskAnnotationChangeArea.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometry.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// How far an annotation's drawing can stand out of its geometric bounds: the
// stroke's outer half and its joins for outlines and pen strokes, a glyph's ink
// past its box for emoji, and some room for antialiasing. Generous on purpose:
// a larger area only costs a little more drawing, a smaller one leaves stale pixels.
VeskRect annotationDrawnReach(const Annotation& annotation)
{
    const VeskRect box = VeskGeometry::bounds(annotation).standardized();
    const double lineWidth = std::isfinite(annotation.style.lineWidth) ? std::fabs(annotation.style.lineWidth) : 0.0;
    double margin = 2 * lineWidth + 4;
    if (annotation.kind.as<AnnotationKind::Emoji>() || annotation.kind.as<AnnotationKind::Text>()
        || annotation.kind.as<AnnotationKind::Counter>()) {
        const double fontSize = std::isfinite(annotation.style.fontSize) ? std::fabs(annotation.style.fontSize) : 0.0;
        margin += std::max(0.5 * std::max(box.width(), box.height()), fontSize);
    }
    return VeskRect(box.minX() - margin, box.minY() - margin, box.width() + 2 * margin, box.height() + 2 * margin);
}

// Adds `more` to the area; false when it has no finite extent to add.
bool joinIntoChangeArea(VeskRect& area, const VeskRect& more)
{
    if (!std::isfinite(more.minX()) || !std::isfinite(more.minY()) || !std::isfinite(more.width())
        || !std::isfinite(more.height()))
        return false;
    area = area.isNull() ? more : area.united(more);
    return true;
}

}

std::optional<VeskRect> changedAnnotationArea(const VeskDocument& before, const VeskDocument& after)
{
    if (before.layers != after.layers || before.crop != after.crop || before.frame != after.frame
        || before.canvasBounds != after.canvasBounds)
        return std::nullopt;

    QHash<QUuid, const Annotation*> earlier;
    earlier.reserve(qsizetype(before.annotations.size()));
    for (const Annotation& annotation : before.annotations)
        earlier.insert(annotation.id, &annotation);

    VeskRect area = VeskRect::null();
    QHash<QUuid, int> kept;
    for (const Annotation& annotation : after.annotations) {
        const Annotation* old = earlier.value(annotation.id);
        if (!old) {
            if (!joinIntoChangeArea(area, annotationDrawnReach(annotation)))
                return std::nullopt;
            continue;
        }
        kept.insert(annotation.id, int(kept.size()));
        if (!(*old == annotation) && !(joinIntoChangeArea(area, annotationDrawnReach(*old)) && joinIntoChangeArea(area, annotationDrawnReach(annotation))))
            return std::nullopt;
    }
    int order = 0;
    for (const Annotation& annotation : before.annotations) {
        const auto place = kept.constFind(annotation.id);
        if (place == kept.constEnd()) {
            if (!joinIntoChangeArea(area, annotationDrawnReach(annotation)))
                return std::nullopt;
            continue;
        }
        // Annotations both documents hold, drawn in another order: what overlaps
        // them may change anywhere, so the whole picture is drawn again.
        if (*place != order++)
            return std::nullopt;
    }
    return area;
}

}
