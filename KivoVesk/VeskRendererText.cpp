#include "KivoVesk/VeskRenderer.h"

#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "KivoVesk/VeskTextRasterCache.h"

#include <algorithm>

namespace kivo::VeskRenderer {

namespace {

// A manager for one draw of a text annotation laid out in `box`: its lines
// outlast it in the shared store. Returns the effects it draws with.
VeskTextEffects setUpTextManager(VeskTextLayoutManager& manager, const TextContent& content, const VeskStyle& style,
    const VeskRect& box)
{
    const VeskColor& color = style.color;
    manager.setAttributes(VeskTextLayoutManager::makeFont(style.fontSize, color.red, color.green, color.blue,
        color.alpha, 1));
    manager.setText(content.text);
    manager.setTextContainerWidth(box.width());
    const VeskTextEffects effects = VeskTextEffects::forText(style.fontSize, style.color, style.textOutline);
    manager.setEffects(effects);
    manager.setSharedRasters(&VeskTextRasterCache::shared());
    return effects;
}

}

void drawText(const TextContent& content, const VeskStyle& style, VeskDrawContext& context)
{
    // A box turned inside out by a resize is drawn where it lies on the canvas.
    const VeskRect r = content.rect.standardized();
    if (!(r.width() > 0))
        return;

    VeskTextLayoutManager manager;
    const VeskTextEffects effects = setUpTextManager(manager, content, style, r);

    const double margin = effects.margin();
    const VeskRect area =
        VeskRect::fromQRectF(context.clipBoundingBox()).offsetBy(-r.minX(), -r.minY()).insetBy(-margin, -margin);
    const auto range = manager.glyphRangeForBoundingRect(area);
    manager.drawEffectGlyphs(range, VeskPoint { r.minX(), r.minY() }, context);
}

void prepareText(const TextContent& content, const VeskStyle& style, double scale, const VeskRect& region)
{
    const VeskRect r = content.rect.standardized();
    if (!(r.width() > 0))
        return;
    VeskTextLayoutManager manager;
    setUpTextManager(manager, content, style, r);
    // A line is never rendered at less than one pixel per point.
    manager.prepareSharedRasters(std::max(scale, 1.0), region.offsetBy(-r.minX(), -r.minY()));
}

}
