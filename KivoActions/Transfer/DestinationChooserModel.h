#pragma once

#include "KivoActions/Transfer/DestinationChooser.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What the destination chooser shows and does, over the saved destinations:
// favourites, then the five most recently used, the selection, the latest
// failure's text and the folder holding each reachable destination. It
// answers the waiting caller at most once. Main thread only.
class DestinationChooserModel : public QObject {
    Q_OBJECT
public:
    // Shows a folder picker and calls back with the folder, or nothing when
    // the user cancelled it.
    using FolderPicker = std::function<void(std::function<void(std::optional<QUrl>)>)>;

    DestinationChooserModel(std::shared_ptr<DestinationStore> store, bool move, DestinationChooser::SavePreset onSavePreset, FolderPicker pickFolder);

    bool isMove() const { return m_move; }
    bool offersSavePreset() const { return bool(m_onSavePreset); }
    const std::vector<DestinationRecord>& rows() const { return m_rows; }
    const std::optional<QUuid>& selected() const { return m_selected; }
    void setSelected(std::optional<QUuid> id);
    const std::optional<std::string>& error() const { return m_error; }
    const std::map<QUuid, std::string>& paths() const { return m_paths; }

    // Where the answer goes; cleared by whoever answers first.
    void setFinish(DestinationChooser::Answer finish) { m_finish = std::move(finish); }
    bool isWaiting() const { return bool(m_finish); }

    void reload();
    void chooseFolder(std::optional<QUuid> reconnecting);
    void confirm(bool savingPreset);
    void toggleFavorite(const DestinationRecord& record);
    void removeDestination(const QUuid& id);
    void cancel();
    // The window's close button: answers nothing, and the window stays to be hidden by the answer.
    bool windowShouldClose();

    // A row's second line: why it cannot be used, else its folder's place,
    // else "Favorite" or "Recent".
    std::string subtitle(const DestinationRecord& record) const;
    // The name, and the folder's place on a second line when known.
    std::string tooltip(const DestinationRecord& record) const;

signals:
    void changed();

private:
    void setRows(std::vector<DestinationRecord> rows);
    void setError(const std::exception& error);
    void answer(std::optional<DestinationLease> lease);
    void afterPickedFolder(std::optional<QUuid> reconnecting, const QUrl& folder);

    std::shared_ptr<DestinationStore> m_store;
    bool m_move;
    DestinationChooser::SavePreset m_onSavePreset;
    FolderPicker m_pickFolder;
    std::vector<DestinationRecord> m_rows;
    std::optional<QUuid> m_selected;
    std::optional<std::string> m_error;
    DestinationChooser::Answer m_finish;
    std::map<QUuid, std::string> m_paths;
};

}
