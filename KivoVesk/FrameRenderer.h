#pragma once

#include "KivoVesk/FrameStyle.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <functional>
#include <optional>

namespace kivo {

class VeskDrawContext;

// The presentation frame: where the capture lands inside the padded output, and
// the soft shadow that the whole capture casts onto the padding.
namespace FrameRenderer {

// (p, p, size) with p = max(padding, 0) when there is a frame, (0, 0, size) without.
VeskRect contentRect(VeskSize size, const std::optional<FrameStyle>& frame);

// Runs `body`; with a frame, everything it draws casts one shadow, 3 points down
// and blurred by 12 points at whatever scale the context draws. `flipped` says
// whether the context's base space counts y downward (a flipped view) or upward
// (a bitmap), which decides the sign that moves the shadow down.
void draw(const std::optional<FrameStyle>& frame, VeskDrawContext& context, bool flipped,
    const std::function<void()>& body);

}

}
