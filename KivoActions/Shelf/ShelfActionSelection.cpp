/*
 * Forwards the host's calls to the one shared shelf, looking it up afresh each time; snapshot()
 * alone works purely on its arguments.
 */
#include "KivoActions/Shelf/ShelfActionSelection.h"

#include "KivoActions/Shelf/FloatShelf.h"

#include <QtWidgets/QWidget>

namespace kivo::ShelfActionSelection {

void configure(std::function<void(const SelectionSnapshot&)> presentActions, LocalEffectChannel& effectChannel)
{
    FloatShelf::shared().connect(std::move(presentActions), effectChannel);
}

std::optional<SelectionSnapshot> currentSnapshot()
{
    const FloatShelf& shelf = FloatShelf::shared();
    return snapshot(shelf.items(), shelf.state().selection, shelf.scopeLeases());
}

std::optional<QRect> visiblePanelFrame()
{
    QWidget* panel = FloatShelf::shared().panel();
    // A hidden panel still has a geometry, so it has to be treated like a missing one.
    if (!panel || !panel->isVisible())
        return std::nullopt;
    return panel->geometry();
}

void removeAll()
{
    FloatShelf& shelf = FloatShelf::shared();
    std::vector<QUrl> urls;
    for (const FileItem& item : shelf.items())
        urls.push_back(item.url);
    shelf.remove(urls);
}

void setOwnsActionInteraction(bool owns)
{
    FloatShelf::shared().setOwnsActionInteraction(owns);
}

std::optional<SelectionSnapshot> snapshot(const std::vector<FileItem>& items, const std::set<QUrl>& selection,
    const std::map<QUrl, std::shared_ptr<const SecurityScopeLease>>& leases)
{
    std::vector<FileItem> selected;
    std::vector<std::shared_ptr<const SecurityScopeLease>> kept;
    // Going through the items rather than the selection gives shelf order and ignores selected
    // URLs that are no longer there: items A, B, C with C, A and X selected give A, C.
    for (const FileItem& item : items) {
        if (!selection.count(item.url))
            continue;
        selected.push_back(item);
        // A file without a lease, or with a null one, is still part of the snapshot.
        if (auto lease = leases.find(item.url); lease != leases.end() && lease->second)
            kept.push_back(lease->second);
    }
    if (selected.empty())
        return std::nullopt;
    return SelectionSnapshot(std::move(selected), SecurityScopeLease::make({}, std::move(kept)));
}

}
