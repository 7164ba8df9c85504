#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVeskApp/EditorModel/VeskCropSession.h"
#include "KivoVeskApp/Canvas/VeskInteractionTarget.h"
#include "KivoVeskApp/EditorModel/VeskToolKind.h"

#include <QtCore/QUuid>
#include <QtCore/Qt>

#include <optional>
#include <set>
#include <vector>

namespace kivo {

// One press of the pointer on the canvas, from the press to the release. Every
// drag step starts again from what the press recorded here, so a step depends
// only on the press and the pointer, never on the path in between.
struct VeskInteractionGesture {
    // What the press hit; turns from text into create at most once, when a drag
    // starts.
    VeskInteractionTarget target;
    VeskPoint origin; // the press point, document coordinates
    VeskDocument document; // the document at the press
    std::set<QUuid> selection; // the selection before the press changed it
    Qt::KeyboardModifiers modifiers; // held at the press (Command is Ctrl, Option is Alt)
    VeskToolKind tool = VeskToolKind::select; // the active tool at the press
    double zoom = 1; // view points per document unit at the press, at least 0.0001
    bool started = false; // false until the pointer has moved 3 view points
    std::optional<QUuid> annotationID; // the annotation this gesture creates
    std::optional<VeskDocument> transformDocument; // what every move step starts from
    std::optional<VeskCropSession> crop; // present: a crop gesture
    std::vector<VeskPoint> points; // the kept points of a pen stroke
    int clickCount = 1;
};

} // namespace kivo
