#pragma once

#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class SettingsShell;
struct SettingsPane;
class VeskSettingsModel;

// The settings window's content: the kit's settings shell over the catalogue
// of panes (General, Capture & Shortcuts, Recording, Output, Uploads, About),
// its selection bound to the model's.
class VeskSettingsView final : public QWidget {
    Q_OBJECT
public:
    // `tabs` is what every preference pane is made with; each pane fills in
    // its own migration notice and the way to the Uploads pane.
    VeskSettingsView(VeskSettingsModel& model, VeskSettingsTab::Environment tabs, std::function<void()> checkUpdates,
        QWidget* parent = nullptr);

    SettingsShell& shell() const { return *m_shell; }
    // The pane on screen now, when it is a preference pane.
    VeskSettingsTab* currentTab() const;
    void openUploads();

    std::vector<SettingsPane> panes();
    static std::vector<std::string> searchTerms(VeskSettingsPane pane);
    static constexpr const char* webAddress = "kivo.dev/vesk";

private:
    SettingsPane makePane(VeskSettingsPane pane);
    QWidget* paneContent(VeskSettingsPane pane);
    QWidget* aboutContent();
    QWidget* uploadsContent();

    VeskSettingsModel& m_model;
    VeskSettingsTab::Environment m_tabs;
    std::function<void()> m_checkUpdates;
    SettingsShell* m_shell = nullptr;
};

}
