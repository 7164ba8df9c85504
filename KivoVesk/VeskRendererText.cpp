#include "KivoVesk/VeskRenderer.h"

#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskTextEffects.h"
#include "KivoVesk/VeskTextLayoutManager.h"
#include "KivoVesk/VeskTextRasterCache.h"

namespace kivo::VeskRenderer {

void drawText(const TextContent& content, const VeskStyle& style, VeskDrawContext& context)
{
    // A box turned inside out by a resize is drawn where it lies on the canvas.
    const VeskRect r = content.rect.standardized();
    if (!(r.width() > 0))
        return;

    VeskTextLayoutManager manager;
    const VeskColor& color = style.color;
    manager.setAttributes(VeskTextLayoutManager::makeFont(style.fontSize, color.red, color.green, color.blue,
        color.alpha, 1));
    manager.setText(content.text);
    manager.setTextContainerWidth(r.width());
    const VeskTextEffects effects = VeskTextEffects::forText(style.fontSize, style.color, style.textOutline);
    manager.setEffects(effects);
    // The manager lives for this one draw; its lines outlast it in the shared store.
    manager.setSharedRasters(&VeskTextRasterCache::shared());

    const double margin = effects.margin();
    const VeskRect area =
        VeskRect::fromQRectF(context.clipBoundingBox()).offsetBy(-r.minX(), -r.minY()).insetBy(-margin, -margin);
    const auto range = manager.glyphRangeForBoundingRect(area);
    manager.drawEffectGlyphs(range, VeskPoint { r.minX(), r.minY() }, context);
}

}
