#pragma once

#include "KivoVesk/VeskColor.h"
#include "KivoVesk/VeskGeometryTypes.h"
#include "KivoVesk/VeskTextEffects.h"

#include <QtGui/QFont>
#include <QtGui/QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QGlyphRun;
class QPainter;
class QTextLayout;

namespace kivo {

class BoundedImageCache;
class VeskDrawContext;

// The font and colour a text is drawn in: the attributes of every character of a
// text annotation.
struct VeskTextAttributes {
    QFont font;
    VeskColor color;

    bool operator==(const VeskTextAttributes&) const = default;
};

// Lays out and draws the wrapped text of a text annotation with its outline and
// drop shadow. Each line is rendered with its effects into a bitmap of its own (a
// line raster) that is kept and drawn again while the line stays the same, so the
// in-place editor redraws a text box with one bitmap per line while the user types
// or zooms. The rasters of one manager take at most 16 MiB; the least recently
// drawn go first.
//
// The manager owns its text (one run of characters with uniform attributes) and a
// container of a given width and unbounded height. Lines are Qt text lines; a
// line's raster is kept under the index of its first character, and a "range" here
// is a range of character indices.
//
// One thread at a time: the canvas editor's manager lives on the main thread, the
// renderer makes its own per text annotation.
class VeskTextLayoutManager {
public:
    struct LineRaster {
        QString sourceText;             // the line's characters when the raster was made or confirmed
        VeskTextAttributes sourceAttributes;
        QImage image;                   // the line with outline and shadow, over transparency
        VeskRect rect;                  // points, relative to the line fragment's origin
        std::uint64_t generation = 0;
        std::uint64_t lastUse = 0;
    };

    struct LineFragment {
        VeskRect rect;     // the line across the whole container width
        VeskRect usedRect; // the part its glyphs use
        int start = 0;     // first character
        int length = 0;
    };

    struct Range {
        int location = 0;
        int length = 0;
        int end() const { return location + length; }
        bool isEmpty() const { return length <= 0; }
        Range intersected(Range other) const;
        bool operator==(const Range&) const = default;
    };

    static constexpr std::int64_t rasterBudget = 16'777'216;

    VeskTextLayoutManager();
    ~VeskTextLayoutManager();
    VeskTextLayoutManager(const VeskTextLayoutManager&) = delete;
    VeskTextLayoutManager& operator=(const VeskTextLayoutManager&) = delete;

    // "Helvetica" at max(fontSize, 1) × scale points in the given sRGB colour.
    static VeskTextAttributes makeFont(double fontSize, double red, double green, double blue, double alpha, double scale);
    // Height in points that `text` needs at `width`, never less than 1.5 × the size.
    static double measure(const QString& text, double width, double fontSize);

    // The text storage. Every change is an edit: it counts one generation.
    const QString& text() const { return m_text; }
    const VeskTextAttributes& attributes() const { return m_attributes; }
    void setText(const QString& text);
    void setAttributes(const VeskTextAttributes& attributes);
    void replaceCharacters(Range range, const QString& replacement);

    // The text container: its width (padding 0, unbounded height).
    double textContainerWidth() const { return m_textContainerWidth; }
    void setTextContainerWidth(double width);

    const std::optional<VeskTextEffects>& effects() const { return m_effects; }
    void setEffects(const std::optional<VeskTextEffects>& effects);
    double effectScale() const { return m_effectScale; }
    void setEffectScale(double scale);
    double backingScale() const { return m_backingScale; }
    void setBackingScale(double scale);
    // A store of line rasters shared with other managers (and threads), asked
    // before a line is rendered and given every line rendered; null for none.
    // A manager made for one draw keeps nothing itself, so the store is what
    // spares the next draw the work.
    void setSharedRasters(BoundedImageCache* rasters) { m_sharedRasters = rasters; }

    // Layout.
    void ensureLayout();
    const QTextLayout& layout();
    std::vector<LineFragment> lineFragments();
    // The lines whose fragment meets `rect`, as one character range.
    Range glyphRangeForBoundingRect(const VeskRect& rect);
    VeskRect usedRect();

    // Draws the characters of `range` with the layout's origin at `origin` (user
    // space of the context). With effects the lines come from the raster cache.
    void drawEffectGlyphs(Range range, VeskPoint origin, VeskDrawContext& context);

    // Renders into the shared store, at `density`, every line that a draw
    // clipped to `clip` (layout coordinates) would show and keep whole, and the
    // store lacks: lines can be made ahead, on another thread, and the draw then
    // finds them there. Without effects or a shared store there is nothing to make.
    void prepareSharedRasters(double density, const VeskRect& clip);

    // The raster cache, for whoever needs to see or empty it.
    std::int64_t cachedRasterBytes() const { return m_cachedRasterBytes; }
    const std::map<std::int64_t, LineRaster>& lines() const { return m_lines; }
    std::uint64_t generation() const { return m_generation; }
    std::uint64_t access() const { return m_access; }
    double rasterDensity() const { return m_rasterDensity; }
    double containerWidth() const { return m_containerWidth; }
    // How many rasters were rendered (rather than reused from this manager or the
    // shared store) since the manager was made.
    std::uint64_t renderedRasterCount() const { return m_renderedRasterCount; }

    void invalidateRasters();
    void removeRaster(std::int64_t key);
    std::optional<std::int64_t> leastRecentlyUsedLine() const;
    void makeRoom(std::int64_t incomingBytes);
    static std::int64_t rasterByteCount(const VeskRect& rect, double density);

    // Adds one raster to the cache as if it had been drawn; for code that primes or
    // inspects the cache's accounting.
    void storeRaster(std::int64_t key, LineRaster raster);

private:
    void edited();
    void drawLineFragment(const LineFragment& fragment, Range visible, double margin, const VeskRect& clip,
        double density, VeskPoint origin, VeskDrawContext& context);
    // Where a whole line's raster lies, relative to the line fragment's origin.
    static VeskRect lineRasterRect(const LineFragment& fragment, double margin);
    // The characters whose lines can show in `clip`, effects included.
    Range visibleRange(Range range, const VeskRect& clip, double margin);
    // Whether the line has characters in `visible` and its raster meets `clip`.
    static bool lineShows(const LineFragment& fragment, Range visible, double margin, const VeskRect& clip);
    QImage sharedOrRenderedRaster(const LineFragment& fragment, const VeskRect& local, double density);
    std::string sharedRasterKey(const LineFragment& fragment, const VeskRect& local, double density) const;
    QImage renderRaster(const LineFragment& fragment, const VeskRect& local, double density);
    // The platform's own drawing of a range: one glyph run at a time through
    // showOutlinedGlyphs.
    void drawGlyphs(Range range, QPointF origin, QPainter& painter);
    void showOutlinedGlyphs(const QGlyphRun& run, QPointF origin, QPainter& painter);

    QString m_text;
    VeskTextAttributes m_attributes;
    double m_textContainerWidth = 0;
    std::unique_ptr<QTextLayout> m_layout;
    bool m_layoutValid = false;

    std::optional<VeskTextEffects> m_effects;
    double m_effectScale = 1;
    double m_backingScale = 1;
    std::int64_t m_cachedRasterBytes = 0;
    std::map<std::int64_t, LineRaster> m_lines;
    std::uint64_t m_generation = 0;
    std::uint64_t m_access = 0;
    double m_rasterDensity = 0;
    double m_containerWidth = 0;
    std::uint64_t m_renderedRasterCount = 0;
    BoundedImageCache* m_sharedRasters = nullptr;
};

}
