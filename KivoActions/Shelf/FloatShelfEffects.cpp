/*
 * Carries the shelf's files, selection, leases and cached pictures along when a job renames or
 * moves things on disk. The helpers split paths into components, pick the deepest remapping that
 * covers a URL and rewrite that URL. The shelf's apply method builds the new lists beside the old
 * ones, swaps them in and then restarts the previews. Items go in first, then leases, then the
 * state, whose selection is filtered against the new items.
 */
#include "KivoActions/Shelf/FloatShelf.h"

#include "KivoActions/Shelf/FloatSurface.h"
#include "KivoCore/Jobs/OutputLocation.h"

#include <algorithm>

namespace kivo {

namespace {

std::vector<QString> shelfPathComponents(const QUrl& url)
{
    std::vector<QString> components;
    for (const QString& part : url.toLocalFile().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.push_back(part);
    return components;
}

// The most specific remapping (sorted most components first) whose old URL
// holds the given URL, or is it.
const LocalURLRemapping* shelfRemappingFor(const QUrl& url, const std::vector<LocalURLRemapping>& sorted)
{
    const std::vector<QString> components = shelfPathComponents(url);
    // The first hit wins, so the result relies on the caller's sorting. A URL is remapped once,
    // not chained: with /a to /b and /b to /c in one event, a file at /a ends at /b.
    for (const LocalURLRemapping& remapping : sorted) {
        if (hasPathComponentPrefix(shelfPathComponents(remapping.oldURL), components))
            return &remapping;
    }
    return nullptr;
}

QUrl shelfRemappedURL(const QUrl& url, const std::vector<LocalURLRemapping>& sorted)
{
    const LocalURLRemapping* remapping = shelfRemappingFor(url, sorted);
    if (!remapping)
        return url;
    const std::vector<QString> components = shelfPathComponents(url);
    QString path = remapping->newURL.toLocalFile();
    // Appends what follows the old prefix: with /a/b moved to /x/c, /a/b/d.txt starts at component
    // 2 and becomes /x/c/d.txt. For the moved file itself nothing is left to append.
    for (std::size_t i = shelfPathComponents(remapping->oldURL).size(); i < components.size(); ++i)
        path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + components[i];
    return QUrl::fromLocalFile(path);
}

bool shelfEffectMatches(const LocalEffect& effect, const LocalURLRemapping& remapping, LocalEffectEvent::Direction direction)
{
    if (direction == LocalEffectEvent::Direction::forward)
        return effect.originalURL == remapping.oldURL && effect.resultingURL == remapping.newURL;
    // Otherwise the remapping leads from the effect's result back to its original, so the two ends
    // trade places.
    return effect.resultingURL == remapping.oldURL && effect.originalURL == remapping.newURL;
}

}

void FloatShelf::apply(const LocalEffectEvent& event)
{
    std::vector<LocalURLRemapping> sorted = event.remappings();
    if (sorted.empty())
        return;
    // Deepest first: with /a to /b and /a/x to /c, the file /a/x/f goes to /c/f and not to /b/x/f.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LocalURLRemapping& a, const LocalURLRemapping& b) {
        return shelfPathComponents(a.oldURL).size() > shelfPathComponents(b.oldURL).size();
    });

    std::set<QUrl> selection;
    for (const QUrl& url : m_state.selection)
        selection.insert(shelfRemappedURL(url, sorted));

    std::vector<FileItem> kept;
    std::map<QUrl, std::shared_ptr<const SecurityScopeLease>> leases;
    std::set<QUrl> changed;
    for (const FileItem& item : m_items) {
        const QUrl moved = shelfRemappedURL(item.url, sorted);
        // Two files can end at one URL, as when one is renamed over another; the earlier in shelf
        // order stays.
        if (std::any_of(kept.begin(), kept.end(), [&](const FileItem& k) { return k.url == moved; }))
            continue;
        auto previousLease = m_scopeLeases.find(item.url);
        if (moved == item.url) {
            kept.push_back(item);
            if (previousLease != m_scopeLeases.end())
                leases[item.url] = previousLease->second;
            continue;
        }
        kept.emplace_back(moved, item.kind, std::nullopt);
        changed.insert(item.url);
        changed.insert(moved);
        std::vector<std::shared_ptr<const SecurityScopeLease>> retained;
        if (const LocalURLRemapping* remapping = shelfRemappingFor(item.url, sorted)) {
            for (const LocalEffect& effect : event.effects) {
                if (effect.scopeLease && shelfEffectMatches(effect, *remapping, event.direction))
                    retained.push_back(effect.scopeLease);
            }
        }
        if (previousLease != m_scopeLeases.end() && previousLease->second)
            retained.push_back(previousLease->second);
        leases[moved] = SecurityScopeLease::make({}, std::move(retained));
    }

    // Both the old and the new address are cleared, since the new one may still hold the picture
    // of a file that was there before.
    for (const QUrl& url : changed) {
        if (auto task = m_previewTasks.find(url); task != m_previewTasks.end()) {
            task->second.cancel();
            m_previewTasks.erase(task);
        }
        m_previews.erase(url);
        m_metadata.erase(url);
    }
    std::vector<FileItem> previous = std::move(m_items);
    m_items = std::move(kept);
    itemsChanged(previous);
    // Assigned after itemsChanged, so the map built above stands whatever that call did to the
    // leases.
    m_scopeLeases = std::move(leases);
    FloatShelfState state = m_state;
    state.selection.clear();
    for (const FileItem& item : m_items) {
        if (selection.count(item.url))
            state.selection.insert(item.url);
    }
    setState(state);
    startPreviewTasks();
    if (m_surface)
        m_surface->update();
}

}
