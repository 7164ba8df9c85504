#pragma once

#include "KivoVesk/ResizeHandle.h"

#include <QtCore/QUuid>

#include <optional>
#include <string>

namespace kivo {

// What lies under the pointer on the canvas: an object, one of its handles or
// end points, a text to edit in place, part of the crop rectangle, or a place
// where a press creates something or starts a rubber band.
//
//   auto target = VeskInteractionTarget::resize(id, ResizeHandle::topLeft);
//   if (target.kind == VeskInteractionTarget::Kind::resize) ... target.handle
//   ...
struct VeskInteractionTarget {
    enum class Kind {
        body, // id: an annotation or an image layer
        resize, // id (not an arrow or a line) and handle
        endpoint, // id of an arrow or a line; start says which end
        text, // id of a text annotation, to be edited
        cropHandle, // handle of the crop rectangle
        create, // the active creation tool makes a new object here
        marquee, // empty canvas under free selection
        cropBody, // inside the crop rectangle
        cropCreate, // outside the crop rectangle
    };

    Kind kind = Kind::create;
    QUuid id {};
    ResizeHandle handle = ResizeHandle::topLeft;
    bool start = false;

    static VeskInteractionTarget body(const QUuid& id) { return { Kind::body, id }; }
    static VeskInteractionTarget resize(const QUuid& id, ResizeHandle handle) { return { Kind::resize, id, handle }; }
    static VeskInteractionTarget endpoint(const QUuid& id, bool start)
    {
        return { Kind::endpoint, id, ResizeHandle::topLeft, start };
    }
    static VeskInteractionTarget text(const QUuid& id) { return { Kind::text, id }; }
    static VeskInteractionTarget cropHandle(ResizeHandle handle) { return { Kind::cropHandle, {}, handle }; }
    static VeskInteractionTarget create() { return { Kind::create }; }
    static VeskInteractionTarget marquee() { return { Kind::marquee }; }
    static VeskInteractionTarget cropBody() { return { Kind::cropBody }; }
    static VeskInteractionTarget cropCreate() { return { Kind::cropCreate }; }

    // The object a body, resize, endpoint or text target names; none for the
    // others.
    std::optional<QUuid> objectID() const;
    // The handle of a resize or cropHandle target; none for the others.
    std::optional<ResizeHandle> resizeHandle() const;

    // Same kind and equal payloads; fields a kind does not carry are not
    // compared.
    bool operator==(const VeskInteractionTarget& other) const;

    // "resize(<id>, topLeft)", for logs and test failures.
    std::string description() const;
};

} // namespace kivo
