#pragma once

#include "PlissaMac/SidebarRow.h"

#include <QListView>

#include <functional>
#include <optional>

namespace kivo {

class SidebarModel;

// The list of panes in the settings window's left column: panes grouped
// with gaps and headings, each a folded tile and a title, or one "No
// results" row. Clicking a pane writes its id into the selection binding; a
// selection changed from outside selects the matching row without echoing back.
class SettingsSidebarList : public QListView {
    Q_OBJECT
public:
    struct Binding {
        std::function<std::optional<std::string>()> get;
        std::function<void(const std::optional<std::string>&)> set;
    };

    explicit SettingsSidebarList(QWidget* parent = nullptr);
    ~SettingsSidebarList() override;

    // Brings the list up to date with the panes to show and the selection:
    // rebuilds the rows (reloading only when they changed) and selects the
    // row of the selected pane, or none when the pane is not listed.
    void refresh(const std::vector<SettingsPane>& panes, Binding selection);

    const std::vector<SidebarRow>& rows() const;
    int selectedRow() const;
    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    int reloadCount() const { return m_reloads; }
    // The visual rectangle of a row (for tests that click).
    QRect rowRect(int row) const;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void changeEvent(QEvent* event) override;

private:
    SidebarModel* m_model;
    Binding m_selection;
    bool m_updating = false;
    bool m_allowsEmptySelection = true;
    int m_reloads = 0;
};

}
