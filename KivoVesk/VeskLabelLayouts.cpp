/*
 * Shapes a label as one line, measures the box its glyphs really cover, and keeps the results in a
 * least-recently-used cache. On the GUI thread, get looks up a key built from text and font; a hit
 * moves its entry to the front, a miss lays out, stores and evicts from the back. The public cache
 * functions check the thread before touching the shared state, which is why it has no lock.
 */
#include "KivoVesk/VeskLabelLayouts.h"

#include "KivoVesk/VeskCacheKey.h"
#include "KivoVesk/VeskFonts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <list>
#include <string>
#include <unordered_map>

namespace kivo {

namespace {

// Only ever touched on the GUI thread.
struct Kept {
    using Entry = std::pair<std::string, std::shared_ptr<const VeskLabelLayout>>;
    std::list<Entry> recency; // most recent first
    // Maps each key to its node in recency, so both containers must change together. The node
    // repeats the key so that eviction can find the map entry from the list's end.
    std::unordered_map<std::string, std::list<Entry>::iterator> entries;
    std::size_t hits = 0;
    // Only compared, never dereferenced: it tells whether the cleanup is already registered for
    // the present application.
    const QCoreApplication* clearedWith = nullptr;
};

Kept& kept()
{
    static Kept state;
    return state;
}

bool onGuiThread()
{
    // Without an application this is false, and get then returns an uncached layout.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Run by the application as it goes, on its thread.
void forgetAll()
{
    Kept& state = kept();
    state.entries.clear();
    state.recency.clear();
    // Null makes the next miss register the cleanup again; the hit count is left as it was.
    state.clearedWith = nullptr;
}

}

VeskLabelLayout VeskLabelLayout::layOut(const QString& text, const QFont& font)
{
    VeskLabelLayout result;
    QTextLayout layout(text, font, VeskFonts::pointDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setPosition(QPointF(0, 0));
        result.ascent = line.ascent();
    }
    layout.endLayout();
    result.runs = layout.glyphRuns();

    QRectF ink;
    for (const QGlyphRun& run : result.runs) {
        const QRawFont raw = run.rawFont();
        const bool colour = VeskFonts::isColorFont(raw);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Outline glyphs measure their path; colour glyphs measure their image's box.
            QRectF box = colour ? raw.boundingRect(glyphs[i]) : raw.pathForGlyph(glyphs[i]).boundingRect();
            // Glyphs without ink, such as spaces, must not widen the box.
            if (box.isEmpty())
                continue;
            // The box is relative to the glyph's own origin; its position moves it into line
            // coordinates.
            box.translate(positions[i]);
            ink = ink.isNull() ? box : ink.united(box);
        }
    }
    result.inkBox = ink;
    return result;
}

std::shared_ptr<const VeskLabelLayout> VeskLabelLayouts::get(const QString& text, const QFont& font)
{
    if (!onGuiThread())
        return std::make_shared<const VeskLabelLayout>(VeskLabelLayout::layOut(text, font));
    Kept& state = kept();
    std::string key;
    VeskCacheKey::appendString(key, text);
    VeskCacheKey::appendFont(key, font);
    if (const auto found = state.entries.find(key); found != state.entries.end()) {
        ++state.hits;
        // Splicing relinks the node without copying it, so the iterator held in entries stays
        // valid.
        state.recency.splice(state.recency.begin(), state.recency, found->second);
        return found->second->second;
    }
    if (state.clearedWith != QCoreApplication::instance()) {
        // The font engines the runs hold are the application's: let them go
        // while it still stands.
        state.clearedWith = QCoreApplication::instance();
        qAddPostRoutine(&forgetAll);
    }
    auto layout = std::make_shared<const VeskLabelLayout>(VeskLabelLayout::layOut(text, font));
    state.recency.emplace_front(key, layout);
    state.entries.emplace(std::move(key), state.recency.begin());
    while (state.entries.size() > countLimit) {
        // The map entry goes first, because its key is read from the node that pop_back destroys.
        // Callers still holding an evicted layout keep it alive through their shared pointer.
        state.entries.erase(state.recency.back().first);
        state.recency.pop_back();
    }
    return layout;
}

std::size_t VeskLabelLayouts::count()
{
    return onGuiThread() ? kept().entries.size() : 0;
}

std::size_t VeskLabelLayouts::hitCount()
{
    return onGuiThread() ? kept().hits : 0;
}

void VeskLabelLayouts::clear()
{
    if (onGuiThread())
        forgetAll();
}

}
