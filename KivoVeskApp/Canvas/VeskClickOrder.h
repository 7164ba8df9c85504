#pragma once

#include "KivoVesk/Annotation.h"

#include <vector>

namespace kivo {

// Annotations in the order a click reaches them: the others topmost first,
// then the redactions topmost first, so that a mosaic laid over an arrow never
// takes its clicks. Answers the first one `takes` accepts, none when none does.
template<typename Takes>
const Annotation* firstInClickOrder(const std::vector<Annotation>& annotations, Takes&& takes)
{
    for (bool redactions : { false, true }) {
        for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
            if (it->kind.is<AnnotationKind::Redact>() == redactions && takes(*it))
                return &*it;
        }
    }
    return nullptr;
}

}
