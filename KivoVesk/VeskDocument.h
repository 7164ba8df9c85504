#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/FrameStyle.h"
#include "KivoVesk/ImageLayer.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <optional>
#include <vector>

namespace kivo {

// One annotated capture, passed by value. Every field is read and replaced
// directly; replacing one never recomputes another (changing `layers` leaves
// `canvasBounds` alone).
struct VeskDocument {
    std::vector<ImageLayer> layers;      // drawing order, bottom first
    std::vector<Annotation> annotations; // drawing order, first drawn first
    std::optional<VeskRect> crop;        // the shown and exported part, when set
    std::optional<FrameStyle> frame;     // presentation frame, when set
    VeskRect canvasBounds;               // shown and exported when there is no crop

    // An empty document with zero canvas bounds.
    VeskDocument() = default;

    // The document of one capture: one layer (new random id) with the frame
    // (0, 0, pixel width / scale, pixel height / scale); canvas bounds equal that
    // frame. `scale` is pixels per point and must be positive.
    VeskDocument(const QImage& image, double scale);

    // Stores the first four as given. Spell an empty layer list as
    // std::vector<ImageLayer> {} when passing only two arguments: `({}, {})`
    // would pick the image constructor above (a null image at scale 0). Missing canvas bounds become the union of the
    // layer frames; a null rectangle (given or computed) becomes (0, 0, 0, 0).
    VeskDocument(std::vector<ImageLayer> layers,
                 std::vector<Annotation> annotations,
                 std::optional<VeskRect> crop = std::nullopt,
                 std::optional<FrameStyle> frame = std::nullopt,
                 std::optional<VeskRect> canvasBounds = std::nullopt);

    // Standardized crop when set, else standardized canvas bounds.
    VeskRect visibleRect() const;

    // Points: the visible rect plus 2 x max(padding, 0) per axis with a frame
    // (negative or NaN padding counts as 0).
    VeskSize outputSize() const;

    // The 1-based position of that counter among the document's counters; nothing
    // for an id that no counter has (including ids of other kinds).
    std::optional<int> counterNumber(const QUuid& annotationId) const;

    // A new document with the images added as layers in one left-aligned column
    // below the existing content (24 points apart), pixels taken as points.
    VeskDocument appendingImages(const std::vector<QImage>& images) const;

    // Layers and annotations pairwise in order, crops and frames both absent or
    // equal, equal canvas bounds.
    bool operator==(const VeskDocument&) const = default;
};

}
