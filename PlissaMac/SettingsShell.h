#pragma once

#include "PlissaSettings/SettingsPane.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSplitter;
class QVBoxLayout;

namespace kivo {

class SettingsSearchField;
class SettingsSearchQuery;
class SettingsSidebarList;

// The whole content of a settings window: a search field above the sidebar
// of panes on the left, the selected pane's page on the right. It owns the
// search text, keeps the caller's selection on an existing pane, hands the
// search text down to the rows of the page, and gives the window Ctrl+F (to
// the search field) and Escape (clear the search).
class SettingsShell : public QWidget {
    Q_OBJECT
public:
    // The selected pane id; the caller owns the value.
    struct Binding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    SettingsShell(std::vector<SettingsPane> panes, Binding selection, std::string fallback, QWidget* parent = nullptr);
    ~SettingsShell() override;

    void setPanes(std::vector<SettingsPane> panes);
    const std::vector<SettingsPane>& panes() const { return m_panes; }

    // The caller changed the selection: correct it and show its page.
    void selectionChanged();

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

    // The selection as the shell reads it: always a pane's id when there are panes.
    std::string resolvedSelection() const;
    std::optional<std::string> displayedPaneID() const { return m_displayedID; }
    QWidget* displayedPage() const { return m_page; }

    SettingsSearchField* searchField() const { return m_searchField; }
    SettingsSidebarList* sidebar() const { return m_sidebar; }
    QWidget* sidebarColumn() const { return m_sidebarColumn; }
    SettingsSearchQuery* searchQuery() const { return m_searchQuery; }

    // Ctrl+F: focus the search field and select its text.
    void focusSearch();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> paneIDs() const;
    void correctSelection();
    void refreshSidebar();
    void refreshDetail();
    void restyle();

    std::vector<SettingsPane> m_panes;
    Binding m_selection;
    std::string m_fallback;
    QString m_query;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QWidget* m_detailColumn = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    SettingsSearchField* m_searchField = nullptr;
    SettingsSidebarList* m_sidebar = nullptr;
    SettingsSearchQuery* m_searchQuery = nullptr;
    QPointer<QWidget> m_page;
    std::optional<std::string> m_displayedID;
};

}
