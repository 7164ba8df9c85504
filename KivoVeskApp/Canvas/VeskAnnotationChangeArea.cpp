/*
 * Compares two documents by annotation id and joins the drawn reach of whatever differs into one
 * rectangle. The first pass walks the later document for additions and changes, the second walks
 * the earlier one for removals and checks the drawing order. Callers must tell "no value" (no
 * bounded area) from a null rectangle (no change).
 */
#include "KivoVeskApp/Canvas/VeskAnnotationChangeArea.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometry.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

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
            if (!joinIntoChangeArea(area, VeskGeometry::drawnReach(annotation)))
                return std::nullopt;
            continue;
        }
        // Stores the rank among shared annotations only. With A B C before and A C after, A gets 0
        // and C gets 1; the second pass skips B without counting it, so C still matches.
        kept.insert(annotation.id, int(kept.size()));
        // Both reaches count: a moved shape must vanish from its old place and appear in its new
        // one.
        if (!(*old == annotation) && !(joinIntoChangeArea(area, VeskGeometry::drawnReach(*old)) && joinIntoChangeArea(area, VeskGeometry::drawnReach(annotation))))
            return std::nullopt;
    }
    int order = 0;
    for (const Annotation& annotation : before.annotations) {
        const auto place = kept.constFind(annotation.id);
        if (place == kept.constEnd()) {
            if (!joinIntoChangeArea(area, VeskGeometry::drawnReach(annotation)))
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
