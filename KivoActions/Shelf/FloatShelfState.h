#pragma once

#include "Platform/Clock.h"

#include <QtCore/QUrl>

#include <set>

namespace kivo {

// The shelf's selection and interaction flags. The surface changes them by
// assigning a whole changed copy back, so the shelf reacts once per change.
struct FloatShelfState {
    std::set<QUrl> selection;
    bool isHovered = false;
    bool isDragging = false;
    bool isCollapsed = false;
    bool ownsActionInteraction = false;
    Clock::Instant lastInteraction;

    bool operator==(const FloatShelfState&) const = default;
};

}
