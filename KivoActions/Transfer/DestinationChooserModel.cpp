/*
 * Holds the chooser's state and turns user actions into store calls. Actions that change the store
 * reload the rows afterwards, and each real change of state emits changed, from which the view
 * redraws. Store failures are caught here and become the error text, so they do not reach the
 * widgets. The finish function is used up by the first answer, which ends the caller's wait.
 */
#include "KivoActions/Transfer/DestinationChooserModel.h"

#include "KivoActions/ActionsText.h"

#include "KivoCore/Destinations/DestinationStore.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <algorithm>

namespace kivo {

DestinationChooserModel::DestinationChooserModel(std::shared_ptr<DestinationStore> store, bool move, DestinationChooser::SavePreset onSavePreset, FolderPicker pickFolder)
    : m_store(std::move(store)), m_move(move), m_onSavePreset(std::move(onSavePreset)), m_pickFolder(std::move(pickFolder))
{
}

void DestinationChooserModel::setSelected(std::optional<QUuid> id)
{
    // Setting the same value emits nothing, which spares the view a full rebuild.
    if (m_selected == id)
        return;
    m_selected = id;
    emit changed();
}

void DestinationChooserModel::setRows(std::vector<DestinationRecord> rows)
{
    if (m_rows == rows)
        return;
    m_rows = std::move(rows);
    emit changed();
}

void DestinationChooserModel::setError(const std::exception& error)
{
    std::string text = error.what();
    if (m_error == text)
        return;
    m_error = text;
    emit changed();
}

// Publishes the sorted rows first and only then resolves each one for its path, so the list does
// not depend on every folder being reachable. A record that is neither a favourite nor ever used
// successfully gets no row.
void DestinationChooserModel::reload()
{
    std::vector<DestinationRecord> records = m_store->records();
    std::vector<DestinationRecord> favourites;
    std::vector<DestinationRecord> recents;
    for (const DestinationRecord& record : records) {
        if (record.isFavorite)
            favourites.push_back(record);
        else if (record.lastSuccessfulUse)
            recents.push_back(record);
    }
    // Lower orders come first and a missing order counts as 0. The sort is stable, so equal orders
    // keep the store's sequence.
    std::stable_sort(favourites.begin(), favourites.end(), [](const DestinationRecord& a, const DestinationRecord& b) {
        return a.favoriteOrder.value_or(0) < b.favoriteOrder.value_or(0);
    });
    // The dereference is sound because only records with a last use were put into this list.
    std::stable_sort(recents.begin(), recents.end(), [](const DestinationRecord& a, const DestinationRecord& b) {
        return *a.lastSuccessfulUse > *b.lastSuccessfulUse;
    });
    if (recents.size() > 5)
        recents.resize(5);
    favourites.insert(favourites.end(), recents.begin(), recents.end());
    setRows(favourites);

    bool grew = false;
    // Walks a copy, so replacing m_rows during the loop cannot break the iteration.
    for (const DestinationRecord& record : std::vector<DestinationRecord>(m_rows)) {
        try {
            DestinationLease lease = m_store->resolve(record.id);
            // Keeps the folder that holds the destination, not the destination itself:
            // "/data/work/Reports" is stored as "/data/work".
            std::string folder = QFileInfo(lease.url.toLocalFile()).path().toStdString();
            if (m_paths[record.id] != folder) {
                m_paths[record.id] = folder;
                grew = true;
            }
        } catch (const std::exception&) {
            // The store keeps the failure as the destination's reason.
        }
    }
    // One signal covers all new paths, however many rows gained one.
    if (grew)
        emit changed();
}

void DestinationChooserModel::chooseFolder(std::optional<QUuid> reconnecting)
{
    // The picker may answer after the chooser has gone; the QPointer is then null and the folder
    // is dropped.
    QPointer<DestinationChooserModel> self(this);
    m_pickFolder([self, reconnecting](std::optional<QUrl> folder) {
        if (self && folder && !folder->isEmpty())
            self->afterPickedFolder(reconnecting, *folder);
    });
}

// Reconnecting keeps the destination's id and gives it a new folder, while a plain choice saves a
// destination and takes its new id. A failure leaves the selection and rows as they were.
void DestinationChooserModel::afterPickedFolder(std::optional<QUuid> reconnecting, const QUrl& folder)
{
    QUuid id;
    try {
        if (reconnecting) {
            m_store->reconnect(*reconnecting, folder);
            id = *reconnecting;
        } else {
            id = m_store->saveAuthorizedFolder(folder);
        }
    } catch (const std::exception& error) {
        setError(error);
        return;
    }
    setSelected(id);
    reload();
    // A folder saved just now may be neither favourite nor used, so reload leaves it out. It is
    // appended here so that the selected destination has a row.
    if (std::none_of(m_rows.begin(), m_rows.end(), [&](const DestinationRecord& row) { return row.id == id; })) {
        for (const DestinationRecord& record : m_store->records()) {
            if (record.id == id) {
                m_rows.push_back(record);
                emit changed();
            }
        }
    }
}

void DestinationChooserModel::confirm(bool savingPreset)
{
    if (!m_selected)
        return;
    std::optional<DestinationLease> lease;
    try {
        // Resolves afresh, since the folder may have become unreachable after the rows were
        // loaded. On failure the reload brings in the reason the store has kept.
        lease = m_store->resolve(*m_selected);
    } catch (const std::exception& error) {
        setError(error);
        reload();
        return;
    }
    if (!savingPreset) {
        answer(std::move(lease));
        return;
    }
    // Saving a preset is not an answer: the window stays open and the caller goes on waiting.
    if (m_onSavePreset)
        m_onSavePreset(*lease);
}

void DestinationChooserModel::toggleFavorite(const DestinationRecord& record)
{
    try {
        m_store->setFavorite(record.id, !record.isFavorite);
    } catch (const std::exception& error) {
        setError(error);
        return;
    }
    reload();
}

void DestinationChooserModel::removeDestination(const QUuid& id)
{
    try {
        m_store->remove(id);
    } catch (const std::exception& error) {
        setError(error);
        return;
    }
    if (m_selected == id)
        setSelected(std::nullopt);
    reload();
}

void DestinationChooserModel::answer(std::optional<DestinationLease> lease)
{
    // The function is taken out and the member cleared before the call, so a second answer, even
    // one made from inside it, finds nothing to call. The explicit nullptr is needed because a
    // moved-from std::function has no guaranteed state.
    DestinationChooser::Answer finish = std::move(m_finish);
    m_finish = nullptr;
    if (finish)
        finish(std::move(lease));
}

void DestinationChooserModel::cancel()
{
    answer(std::nullopt);
}

bool DestinationChooserModel::windowShouldClose()
{
    cancel();
    return false;
}

std::string DestinationChooserModel::subtitle(const DestinationRecord& record) const
{
    if (record.unavailableReason)
        return *record.unavailableReason;
    if (auto path = m_paths.find(record.id); path != m_paths.end())
        return path->second;
    return actionsText(record.isFavorite ? "Favorite" : "Recent");
}

std::string DestinationChooserModel::tooltip(const DestinationRecord& record) const
{
    if (auto path = m_paths.find(record.id); path != m_paths.end())
        return record.displayName + "\n" + path->second;
    return record.displayName;
}

}
