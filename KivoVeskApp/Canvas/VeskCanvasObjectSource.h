#pragma once

#include "KivoVesk/Annotation.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <optional>
#include <variant>

namespace kivo {

// What one accessibility element of the canvas stands for: an image layer
// (with whether it is the capture itself) or an annotation with its counter
// number. Compared before anything is told to assistive tools, so an element
// whose object did not change costs nothing on a refresh.
struct VeskCanvasObjectSource {
    struct Image {
        VeskRect frame;
        bool root = false;
        bool operator==(const Image&) const = default;
    };
    struct AnnotationObject {
        Annotation annotation;
        std::optional<int> number; // counters only
        // Annotation equality is id, kind and style: exactly what a label or a
        // frame can depend on.
        bool operator==(const AnnotationObject&) const = default;
    };

    std::variant<Image, AnnotationObject> value;

    static VeskCanvasObjectSource image(VeskRect frame, bool root) { return { Image { frame, root } }; }
    static VeskCanvasObjectSource annotation(Annotation annotation, std::optional<int> number)
    {
        // Made in place: a temporary object moved into the variant and then
        // destroyed made GCC 12 warn that the moved-from pen points might be
        // read uninitialised.
        return { decltype(value)(std::in_place_type<AnnotationObject>, std::move(annotation), number) };
    }

    bool operator==(const VeskCanvasObjectSource&) const = default;
};

// The three flags an element reports besides its label and frame.
struct VeskCanvasObjectState {
    bool selected = false;
    bool focused = false;
    bool hidden = false;
    bool operator==(const VeskCanvasObjectState&) const = default;
};

}
