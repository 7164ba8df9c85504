/*
 * Lays out wrapped text with QTextLayout and draws it line by line, through cached bitmaps when
 * effects are set and straight to the painter when not. Changes to text, attributes or width mark
 * the layout stale, and ensureLayout rebuilds it when a query or draw next needs it. For a line
 * that shows, drawEffectGlyphs tries the manager's own store, then the shared one, and renders
 * only when neither has the bitmap. The own store is held to rasterBudget by dropping the least
 * recently used lines. prepareSharedRasters fills the shared store ahead of drawing.
 */
#include "KivoVesk/VeskTextLayoutManager.h"

#include "KivoVesk/BoundedImageCache.h"
#include "KivoVesk/OutlinedGlyphRun.h"
#include "KivoVesk/VeskCacheKey.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskFonts.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Qt lays out one paragraph per QTextLayout; hard line breaks become line
// separators, which keeps every character at its index.
QString layoutText(const QString& text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        // "A\r\nB" becomes A, a zero-width space, a line separator and B: still four characters,
        // so an index into the layout is also an index into m_text.
        if (c == u'\r' && i + 1 < result.size() && result.at(i + 1) == u'\n')
            result[i] = QChar(0x200B); // the pair breaks once
        else if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            result[i] = QChar::LineSeparator;
    }
    return result;
}

QColor toQColor(const VeskColor& color)
{
    return color.cgColor();
}

VeskRect grown(const VeskRect& rect, double amount)
{
    return rect.insetBy(-amount, -amount);
}

void appendColor(std::string& key, const VeskColor& color)
{
    VeskCacheKey::appendNumbers(key, { color.red, color.green, color.blue, color.alpha });
}

}

VeskTextLayoutManager::Range VeskTextLayoutManager::Range::intersected(Range other) const
{
    const int start = std::max(location, other.location);
    const int stop = std::min(end(), other.end());
    // Ranges that do not overlap give an empty one: 2 to 7 with 5 to 15 gives location 5, length
    // 2, while 0 to 3 with 5 to 15 gives length 0.
    if (stop <= start)
        return Range { start, 0 };
    return Range { start, stop - start };
}

VeskTextLayoutManager::VeskTextLayoutManager()
    : m_attributes(makeFont(12, 0, 0, 0, 1, 1))
{
}

VeskTextLayoutManager::~VeskTextLayoutManager() = default;

VeskTextAttributes VeskTextLayoutManager::makeFont(double fontSize, double red, double green, double blue, double alpha,
    double scale)
{
    // The floor of 1 applies before the scale, so a size of 0.5 at scale 2 gives 2 points.
    const double size = std::isnan(fontSize) ? 1.0 : std::max(fontSize, 1.0);
    return VeskTextAttributes { VeskFonts::text(size * scale), VeskColor { red, green, blue, alpha } };
}

double VeskTextLayoutManager::measure(const QString& text, double width, double fontSize)
{
    // A throwaway manager without effects does the measuring, so outline and shadow add nothing to
    // the height.
    VeskTextLayoutManager manager;
    manager.setAttributes(makeFont(fontSize, 0, 0, 0, 1, 1));
    manager.setText(text);
    manager.setTextContainerWidth(std::isnan(width) ? 1.0 : std::max(width, 1.0));
    const double used = manager.usedRect().height();
    return std::fmax(1.5 * fontSize, std::ceil(used) + 2);
}

void VeskTextLayoutManager::edited()
{
    // An edit counts before anything is laid out again, so rasters made before it
    // are recognisably older.
    ++m_generation;
    // The line bitmaps stay: drawLineFragment compares their text and attributes, so lines the
    // edit left alone need not be rendered again.
    m_layoutValid = false;
}

void VeskTextLayoutManager::setText(const QString& text)
{
    edited();
    m_text = text;
}

void VeskTextLayoutManager::setAttributes(const VeskTextAttributes& attributes)
{
    edited();
    m_attributes = attributes;
}

void VeskTextLayoutManager::replaceCharacters(Range range, const QString& replacement)
{
    edited();
    // Out-of-range requests are cut to the text: location 3, length 10 in a text of 5 characters
    // replaces the last 2.
    const int start = std::clamp(range.location, 0, int(m_text.size()));
    const int length = std::clamp(range.length, 0, int(m_text.size()) - start);
    m_text.replace(start, length, replacement);
}

void VeskTextLayoutManager::setTextContainerWidth(double width)
{
    if (width == m_textContainerWidth)
        return;
    m_textContainerWidth = width;
    // The generation is left alone here; drawEffectGlyphs compares the width itself and drops the
    // bitmaps made for the old one.
    m_layoutValid = false;
}

void VeskTextLayoutManager::setEffects(const std::optional<VeskTextEffects>& effects)
{
    if (effects == m_effects)
        return;
    m_effects = effects;
    // Effects change a line's pixels but not where it breaks, so the layout stays valid.
    invalidateRasters();
}

void VeskTextLayoutManager::setEffectScale(double scale)
{
    if (scale == m_effectScale)
        return;
    m_effectScale = scale;
    invalidateRasters();
}

void VeskTextLayoutManager::setBackingScale(double scale)
{
    if (scale == m_backingScale)
        return;
    m_backingScale = scale;
    invalidateRasters();
}

void VeskTextLayoutManager::ensureLayout()
{
    if (m_layoutValid && m_layout)
        return;
    m_layout = std::make_unique<QTextLayout>(layoutText(m_text), m_attributes.font, VeskFonts::pointDevice());
    QTextOption option;
    // Words wrap at the container's edge; a word longer than a line breaks
    // anywhere rather than running out of the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Advances come from the font's design rather than from a device's metrics, which keeps the
    // line breaks independent of the output resolution.
    option.setUseDesignMetrics(true);
    option.setAlignment(Qt::AlignLeft);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    // Negative and non-finite widths, infinity included, are laid out as 0.
    const double width = std::isfinite(m_textContainerWidth) ? std::max(m_textContainerWidth, 0.0) : 0.0;
    double y = 0;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        // This must be set before the height is read below, or the next line would sit too high by
        // the font's leading.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Lines stack by their own heights: after one of 14 points, the next starts at y 14.
        y += line.height();
    }
    m_layout->endLayout();
    m_layoutValid = true;
}

const QTextLayout& VeskTextLayoutManager::layout()
{
    ensureLayout();
    return *m_layout;
}

std::vector<VeskTextLayoutManager::LineFragment> VeskTextLayoutManager::lineFragments()
{
    ensureLayout();
    std::vector<LineFragment> fragments;
    fragments.reserve(std::size_t(m_layout->lineCount()));
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        LineFragment fragment;
        // This rectangle spans the container's full width, while usedRect holds only the text
        // itself.
        fragment.rect = VeskRect(line.x(), line.y(), std::max(m_textContainerWidth, 0.0), line.height());
        fragment.usedRect = VeskRect::fromQRectF(line.naturalTextRect());
        fragment.start = line.textStart();
        fragment.length = line.textLength();
        fragments.push_back(fragment);
    }
    return fragments;
}

VeskTextLayoutManager::Range VeskTextLayoutManager::glyphRangeForBoundingRect(const VeskRect& rect)
{
    // The result counts characters, as QTextLine does, and runs from the start of the first line
    // met to the end of the last. With lines at 0, 10 and 20 of ten characters each, a rectangle
    // meeting the last two gives location 10, length 20.
    int first = -1;
    int last = -1;
    for (const LineFragment& fragment : lineFragments()) {
        // A line counts when its band of the container meets the rectangle.
        const VeskRect band(fragment.rect.minX(), fragment.rect.minY(), std::max(fragment.rect.width(), 1e-9),
            fragment.rect.height());
        // The sliver of width given to the band lets lines in a container of width 0 still be
        // found.
        if (!band.intersects(rect))
            continue;
        if (first < 0)
            first = fragment.start;
        last = fragment.start + fragment.length;
    }
    if (first < 0)
        return Range { 0, 0 };
    return Range { first, last - first };
}

VeskRect VeskTextLayoutManager::usedRect()
{
    VeskRect used = VeskRect::null();
    for (const LineFragment& fragment : lineFragments())
        used = used.united(fragment.usedRect);
    return used.isNull() ? VeskRect(0, 0, 0, 0) : used;
}

void VeskTextLayoutManager::invalidateRasters()
{
    // Only the manager's own bitmaps go. Shared ones carry effects, scale and density in their
    // keys, so a change simply leads to other keys.
    m_lines.clear();
    m_cachedRasterBytes = 0;
}

void VeskTextLayoutManager::removeRaster(std::int64_t key)
{
    const auto it = m_lines.find(key);
    if (it == m_lines.end())
        return;
    // The bytes are taken off before the entry is erased, by the same formula storeRaster adds
    // them with, or the running total would drift.
    m_cachedRasterBytes -= std::int64_t(it->second.image.bytesPerLine()) * it->second.image.height();
    m_lines.erase(it);
}

std::optional<std::int64_t> VeskTextLayoutManager::leastRecentlyUsedLine() const
{
    std::optional<std::int64_t> oldest;
    std::uint64_t oldestUse = 0;
    for (const auto& [key, raster] : m_lines) {
        if (!oldest || raster.lastUse < oldestUse) {
            oldest = key;
            oldestUse = raster.lastUse;
        }
    }
    return oldest;
}

void VeskTextLayoutManager::makeRoom(std::int64_t incomingBytes)
{
    // Eviction stops as soon as the newcomer fits. With a budget of 100, 80 bytes held and 50
    // coming in, dropping an oldest line of 30 is enough, as 50 + 50 does not exceed 100.
    while (m_cachedRasterBytes + incomingBytes > rasterBudget && !m_lines.empty()) {
        const auto oldest = leastRecentlyUsedLine();
        if (!oldest)
            break;
        removeRaster(*oldest);
    }
}

std::int64_t VeskTextLayoutManager::rasterByteCount(const VeskRect& rect, double density)
{
    const double width = std::ceil(density * rect.width());
    const double height = std::ceil(density * rect.height());
    // Working in double avoids integer overflow for huge rectangles. A 100.5 × 20 rectangle at
    // density 2 is 201 × 40 pixels, or 32160 bytes.
    const double bytes = width * height * 4;
    // A rectangle too large to count is certainly over any budget.
    if (!std::isfinite(bytes) || bytes > 9.0e18)
        return INT64_MAX;
    return std::int64_t(bytes);
}

void VeskTextLayoutManager::storeRaster(std::int64_t key, LineRaster raster)
{
    // Assigning over an existing entry would leave its bytes in the total, so the old bitmap is
    // removed first.
    removeRaster(key);
    m_cachedRasterBytes += std::int64_t(raster.image.bytesPerLine()) * raster.image.height();
    m_lines[key] = std::move(raster);
}

void VeskTextLayoutManager::drawEffectGlyphs(Range range, VeskPoint origin, VeskDrawContext& context)
{
    if (!m_effects) {
        drawGlyphs(range, origin.toQPointF(), context.painter());
        return;
    }
    // The clip moves into the text's own coordinates, where the first line starts at y 0, so it
    // can be compared with the line rectangles.
    const VeskRect clip = VeskRect::fromQRectF(context.clipBoundingBox()).offsetBy(-origin.x, -origin.y);
    if (clip.isEmpty() || !std::isfinite(clip.width()) || !std::isfinite(clip.height()) || range.isEmpty())
        return;

    const double margin = m_effects->margin() * m_effectScale;
    const Range visible = visibleRange(range, clip, margin);
    if (visible.isEmpty())
        return;

    // The bitmaps never get coarser than the backing scale: with a backing scale of 2, a context
    // at 1 still uses 2 and a context at 3 uses 3.
    const double density = std::fmax(m_backingScale, context.horizontalScale());
    if (density != m_rasterDensity || m_textContainerWidth != m_containerWidth) {
        invalidateRasters();
        m_rasterDensity = density;
        m_containerWidth = m_textContainerWidth;
    }

    for (const LineFragment& fragment : lineFragments())
        drawLineFragment(fragment, visible, margin, clip, density, origin, context);
}

void VeskTextLayoutManager::drawLineFragment(const LineFragment& fragment, Range visible, double margin,
    const VeskRect& clip, double density, VeskPoint origin, VeskDrawContext& context)
{
    if (!lineShows(fragment, visible, margin, clip))
        return;
    const VeskRect& frame = fragment.rect;
    VeskRect area = grown(fragment.usedRect, margin).integral();
    // `area` is in text coordinates, while `local` counts from the line's own top-left corner.
    VeskRect local = lineRasterRect(fragment, margin);
    if (rasterByteCount(local, density) > rasterBudget) {
        // Only the visible part of a huge line is worth a bitmap.
        area = grown(area.intersected(clip), margin).integral();
        local = area.offsetBy(-frame.minX(), -frame.minY());
    }

    ++m_access;
    // A line is known by the index of its first character, so inserting text before it gives it
    // another key and its old bitmap is not found.
    const std::int64_t key = fragment.start;
    const QString sourceText = m_text.mid(fragment.start, fragment.length);

    // Comparing rectangles matters for a huge line, whose window moves with the clip: a bitmap
    // kept for another window shows the wrong part.
    const LineRaster* reusable = nullptr;
    if (auto it = m_lines.find(key); it != m_lines.end() && it->second.rect == local) {
        // The same generation means nothing changed; after an edit elsewhere the
        // line is still good when its characters and attributes are the same.
        if (it->second.generation == m_generation
            || (it->second.sourceText == sourceText && it->second.sourceAttributes == m_attributes))
            reusable = &it->second;
    }

    QImage image;
    if (reusable) {
        LineRaster& entry = m_lines[key];
        // Marking the bitmap as current lets the next draw skip comparing the text.
        entry.generation = m_generation;
        entry.lastUse = m_access;
        image = entry.image;
    } else {
        // The stale bitmap goes first, so that its bytes do not push other lines out in makeRoom.
        removeRaster(key);
        const std::int64_t bytes = rasterByteCount(local, density);
        // A window still over the budget is drawn but not kept, so nothing is evicted for it.
        if (bytes <= rasterBudget)
            makeRoom(bytes);
        image = sharedOrRenderedRaster(fragment, local, density);
        if (bytes <= rasterBudget)
            storeRaster(key, LineRaster { sourceText, m_attributes, image, local, m_generation, m_access });
    }

    QPainter& painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The bitmap is placed in points, and its extra pixels become sharpness rather than size. With
    // the origin at x 100, the line at 0 and `local` starting at -4, it starts at x 96.
    painter.drawImage(QRectF(origin.x + frame.minX() + local.minX(), origin.y + frame.minY() + local.minY(),
                          local.width(), local.height()),
        image);
    painter.restore();
}

VeskRect VeskTextLayoutManager::lineRasterRect(const LineFragment& fragment, double margin)
{
    return grown(fragment.usedRect, margin).integral().offsetBy(-fragment.rect.minX(), -fragment.rect.minY());
}

VeskTextLayoutManager::Range VeskTextLayoutManager::visibleRange(Range range, const VeskRect& clip, double margin)
{
    // The clip is grown because a line just outside it can still cast its outline or shadow into
    // it.
    return range.intersected(glyphRangeForBoundingRect(grown(clip, margin)));
}

bool VeskTextLayoutManager::lineShows(const LineFragment& fragment, Range visible, double margin, const VeskRect& clip)
{
    const Range lineRange { fragment.start, fragment.length };
    // The range was found with bands as wide as the container; the second test uses the text's
    // real extent, so a short line lying beside the clip is skipped.
    return !lineRange.intersected(visible).isEmpty() && grown(fragment.usedRect, margin).integral().intersects(clip);
}

void VeskTextLayoutManager::prepareSharedRasters(double density, const VeskRect& clip)
{
    // Without effects the glyphs are drawn directly, and without a shared store a bitmap made here
    // would be lost.
    if (!m_effects || !m_sharedRasters)
        return;
    const double margin = m_effects->margin() * m_effectScale;
    const Range visible = visibleRange(Range { 0, int(m_text.size()) }, clip, margin);
    if (visible.isEmpty())
        return;
    for (const LineFragment& fragment : lineFragments()) {
        if (!lineShows(fragment, visible, margin, clip))
            continue;
        // Line choice, rectangle and key come from the same helpers that drawing uses. The density
        // must also match the one drawn at, or the drawing looks up another key and renders again.
        const VeskRect local = lineRasterRect(fragment, margin);
        // A line too large to keep is drawn a window at a time, where it shows.
        if (rasterByteCount(local, density) <= rasterBudget)
            sharedOrRenderedRaster(fragment, local, density);
    }
}

QImage VeskTextLayoutManager::sharedOrRenderedRaster(const LineFragment& fragment, const VeskRect& local,
    double density)
{
    std::string key;
    if (m_sharedRasters) {
        key = sharedRasterKey(fragment, local, density);
        if (std::optional<QImage> found = m_sharedRasters->object(key))
            return *found;
    }
    QImage image = renderRaster(fragment, local, density);
    // Only real renders are counted, not bitmaps found in the shared store.
    ++m_renderedRasterCount;
    if (m_sharedRasters && rasterByteCount(local, density) <= rasterBudget)
        m_sharedRasters->setObject(key, image, image.sizeInBytes());
    return image;
}

std::string VeskTextLayoutManager::sharedRasterKey(const LineFragment& fragment, const VeskRect& local,
    double density) const
{
    // Everything renderRaster draws from: the line (by the whole text, as shaping
    // sees it, the wrap width and where the line lies in it), the font and
    // colours, the effects at their scale, the density and the part of the line
    // the bitmap covers. Where the bitmap is then drawn does not change it.
    using namespace VeskCacheKey;
    std::string key;
    key.reserve(std::size_t(m_text.size()) * 2 + 256);
    appendString(key, m_text);
    appendNumbers(key, { m_textContainerWidth, double(fragment.start), double(fragment.length), fragment.rect.minX(),
                           fragment.rect.minY() });
    appendFont(key, m_attributes.font);
    appendColor(key, m_attributes.color);
    // There is no check here: drawEffectGlyphs and prepareSharedRasters both return early without
    // effects, and renderRaster relies on that too.
    const VeskTextEffects& effects = *m_effects;
    appendColor(key, effects.outlineColor);
    appendColor(key, effects.shadowColor);
    appendNumbers(key, { effects.outlineWidth, effects.blurRadius, effects.offset.width, effects.offset.height,
                           m_effectScale, density, local.minX(), local.minY(), local.width(), local.height() });
    return key;
}

QImage VeskTextLayoutManager::renderRaster(const LineFragment& fragment, const VeskRect& local, double density)
{
    // At least one pixel a side, because a QImage without width or height is null.
    const int width = std::max(int(std::ceil(density * local.width())), 1);
    const int height = std::max(int(std::ceil(density * local.height())), 1);
    QImage raster(width, height, QImage::Format_RGBA8888_Premultiplied);
    raster.fill(Qt::transparent);
    if (raster.isNull())
        return raster;

    QPainter painter(&raster);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
    const VeskRect& frame = fragment.rect;
    context.scale(density, density);
    // Coming after the scale, this shift is in points. It brings the corner of `local`, put back
    // into text coordinates, to the bitmap's first pixel, so the glyphs can be drawn at origin 0.
    context.translate(-(local.minX() + frame.minX()), -(local.minY() + frame.minY()));

    // A bitmap counts y upward in its base space: the negated offset casts the
    // shadow down the screen.
    const VeskTextEffects& effects = *m_effects;
    context.setShadow(QPointF(density * effects.offset.width * m_effectScale,
                          -density * effects.offset.height * m_effectScale),
        density * effects.blurRadius * m_effectScale, toQColor(effects.shadowColor));
    // The layer gathers outline and fill first, so the shadow is cast once by the finished line
    // and not by single glyphs onto their neighbours.
    context.beginTransparencyLayer(local.offsetBy(frame.minX(), frame.minY()).toQRectF());
    drawGlyphs(Range { fragment.start, fragment.length }, QPointF(0, 0), context.painter());
    context.endTransparencyLayer();
    painter.end();
    return raster;
}

void VeskTextLayoutManager::drawGlyphs(Range range, QPointF origin, QPainter& painter)
{
    ensureLayout();
    if (range.isEmpty())
        return;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const Range part = Range { line.textStart(), line.textLength() }.intersected(range);
        if (part.isEmpty())
            continue;
        // Glyph positions already count from the layout's corner, so lines further down use the
        // same origin as the first.
        for (const QGlyphRun& run : line.glyphRuns(part.location, part.length))
            showOutlinedGlyphs(run, origin, painter);
    }
}

void VeskTextLayoutManager::showOutlinedGlyphs(const QGlyphRun& run, QPointF origin, QPainter& painter)
{
    const QColor textColor = toQColor(m_attributes.color);
    const bool isEmoji = run.rawFont().familyName().toLower().contains(QLatin1String("emoji"))
        || VeskFonts::isColorFont(run.rawFont());
    if (!m_effects || !(m_effects->outlineWidth > 0) || isEmoji) {
        // Emoji keep their own colours and are never outlined, but keep the shadow.
        VeskFonts::drawGlyphRun(painter, origin, run, textColor);
        return;
    }
    // Only glyphs that can reach the bitmap are outlined: a huge line is rendered a
    // window at a time, and stroking the glyphs outside it would cost as much as
    // the whole line.
    const double reach = 2 * m_effects->outlineWidth * m_effectScale;
    bool invertible = false;
    // Mapping the device's pixels back gives the part it covers in text units: at density 2, a 400
    // × 100 bitmap covers 200 × 50 points, widened by `reach` so that outlines entering from
    // outside are kept.
    const QTransform toUser = painter.deviceTransform().inverted(&invertible);
    const QRectF visible = invertible
        ? toUser.mapRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()))
              .adjusted(-reach, -reach, reach, reach)
        : QRectF();
    // The outline's width shows outside every glyph.
    OutlinedGlyphRun::draw(painter, origin, run, textColor, toQColor(m_effects->outlineColor),
        m_effects->outlineWidth * m_effectScale, visible);
}

}
