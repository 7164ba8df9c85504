/*
 * Places the capture inside its padding and draws it with a shadow. With a frame, the body is
 * drawn into a transparency layer, so the shadow falls from the combined picture instead of from
 * each shape.
 */
#include "KivoVesk/FrameRenderer.h"

#include "KivoVesk/VeskDrawContext.h"

#include <algorithm>
#include <cmath>

namespace kivo::FrameRenderer {

namespace {

double paddingOf(const std::optional<FrameStyle>& frame)
{
    // Negative (and NaN) padding draws no margin.
    return frame ? std::fmax(frame->padding, 0.0) : 0.0;
}

}

VeskRect contentRect(VeskSize size, const std::optional<FrameStyle>& frame)
{
    const double p = paddingOf(frame);
    return VeskRect(p, p, size.width, size.height);
}

void draw(const std::optional<FrameStyle>& frame, VeskDrawContext& context, bool flipped,
    const std::function<void()>& body)
{
    if (!frame) {
        body();
        return;
    }
    context.save();
    const double k = context.horizontalScale();
    // At scale 2 the offset is 6 and the blur 24.
    context.setShadow(QPointF(0, flipped ? 3 * k : -3 * k), 12 * k, QColor::fromRgbF(0, 0, 0, 0.35f));
    context.beginTransparencyLayer();
    body();
    context.endTransparencyLayer();
    context.restore();
}

}
