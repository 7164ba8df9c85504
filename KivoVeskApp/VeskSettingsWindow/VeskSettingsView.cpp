/*
 * Builds the content of the settings window by turning the pane catalogue into SettingsPane
 * records and handing them to a SettingsShell. Each record carries a title, search terms and a
 * callback that builds the page's widgets when it is called. The model holds the selected pane:
 * the shell reads and writes it through two callbacks, and the model's change signal tells the
 * shell to follow. Code that wants another pane therefore sets the model, not the shell.
 */
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsView.h"

#include "KivoActions/Upload/UploadSettingsView.h"
#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsImport.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsModel.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaMac/SettingsShell.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

// The English text is itself the key into the table that VeskSettingsBundleKey names, so rewording
// it here needs the same change in the table.
std::string settingsViewText(std::string_view english)
{
    return localized(VeskSettingsBundleKey, english);
}

}

// The tab environment and the update callback are stored before the shell is made, because the
// page callbacks handed to the shell read them through this view.
VeskSettingsView::VeskSettingsView(
    VeskSettingsModel& model, VeskSettingsTab::Environment tabs, std::function<void()> checkUpdates, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tabs(std::move(tabs))
    , m_checkUpdates(std::move(checkUpdates))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new SettingsShell(panes(),
        { [this] { return m_model.selectedPane(); }, [this](const std::string& id) { m_model.setSelectedPane(id); } },
        "general", this);
    layout->addWidget(m_shell);
    // The shell is the context object, so the connection ends with it and the lambda cannot run on
    // a deleted shell.
    connect(&m_model, &VeskSettingsModel::selectedPaneChanged, m_shell, [this] { m_shell->selectionChanged(); });
}

// Null while Uploads or About is shown: their pages are SettingsPage widgets, so the cast fails.
VeskSettingsTab* VeskSettingsView::currentTab() const
{
    return qobject_cast<VeskSettingsTab*>(m_shell->displayedPage());
}

void VeskSettingsView::openUploads()
{
    // Only the model changes here; the shell hears of it through selectedPaneChanged.
    m_model.setSelectedPane(VeskSettingsPanes::rawValue(VeskSettingsPane::uploads));
}

std::vector<SettingsPane> VeskSettingsView::panes()
{
    std::vector<SettingsPane> list;
    for (const auto pane : VeskSettingsPanes::allCases)
        list.push_back(makePane(pane));
    return list;
}

// Returns English keys for makePane to translate, except for Uploads, whose labels arrive already
// localized. A new pane must follow one of the two ways, and makePane has to agree.
std::vector<std::string> VeskSettingsView::searchTerms(VeskSettingsPane pane)
{
    switch (pane) {
    case VeskSettingsPane::general:
        return { "Recent", "Show Recent in menu", "Clear Recent", "Permissions", "Screen Recording", "Permission help…" };
    case VeskSettingsPane::capture:
        return { "Capture Area", "Capture Window", "Capture Fullscreen", "Open Keyboard Shortcuts", "After capture",
            "Return to Select after drawing", "Disable shortcut", "Reset shortcut", "Record Screen", "Stop Recording" };
    case VeskSettingsPane::recording:
        return { "Format", "MP4 (H.264)", "MP4 (HEVC)", "Frame Rate", "Resolution", "System Audio", "Microphone",
            "Show Cursor", "Highlight Clicks" };
    case VeskSettingsPane::output:
        return { "Also copy raw shot", "Quick-save folder", "Choose…", "Quick-save format", "Default upload destination",
            "Close editor after", "Copy", "Save & Save as", "Drag Me" };
    case VeskSettingsPane::uploads: {
        std::vector<std::string> terms { "R2", "Filebin" };
        for (auto& label : UploadSettingsView::localizedLabels(std::nullopt))
            terms.push_back(std::move(label));
        return terms;
    }
    case VeskSettingsPane::about:
        return { "Kivo Vesk", "Version", "Check for Updates…", webAddress };
    }
    // Reached only by a value outside the cases above, which gets no terms.
    return {};
}

SettingsPane VeskSettingsView::makePane(VeskSettingsPane pane)
{
    std::vector<std::string> terms;
    // Uploads terms skip the lookup because a translated label is not a key of the table.
    for (const auto& term : searchTerms(pane))
        terms.push_back(pane == VeskSettingsPane::uploads ? term : settingsViewText(term));
    const auto& tile = VeskTileIdentity::of(pane);
    return SettingsPane(VeskSettingsPanes::rawValue(pane), settingsViewText(VeskSettingsPanes::titleKey(pane)),
        tile.symbol, tile.tint, SettingsGroup { VeskSettingsPanes::groupID(pane), std::nullopt }, std::move(terms),
        [this, pane] { return paneContent(pane); });
}

// The page is returned without a parent, so the caller has to take it over.
QWidget* VeskSettingsView::paneContent(VeskSettingsPane pane)
{
    if (pane == VeskSettingsPane::uploads)
        return uploadsContent();
    if (pane == VeskSettingsPane::about)
        return aboutContent();
    // A copy, so that what is filled in for this page does not leak into the environment the other
    // pages start from.
    VeskSettingsTab::Environment environment = m_tabs;
    environment.openUploads = [this] { openUploads(); };
    Defaults& defaults = environment.defaults ? *environment.defaults : Defaults::standard();
    environment.migrationNotice = settingsMigrationNotice(defaults, nullptr, VeskAppInfo::sharedGroup);
    return new VeskSettingsTab(pane, std::move(environment));
}

QWidget* VeskSettingsView::uploadsContent()
{
    auto* page = new SettingsPage(QString::fromStdString(settingsViewText("Uploads")));
    auto* section = new SettingsSection(std::nullopt);
    // This is the same upload model on which the window controller sets its notice before it opens
    // this pane.
    section->addRow(new UploadSettingsView(&m_model.upload(), std::nullopt));
    page->addSection(section);
    return page;
}

QWidget* VeskSettingsView::aboutContent()
{
    auto* page = new SettingsPage(QString::fromStdString(settingsViewText("About")));
    auto* section = new SettingsSection(std::nullopt);
    // The program's version as the application states it; empty when it states none.
    auto* version = new QLabel(QCoreApplication::applicationVersion());
    // Plain text keeps a version string that contains markup characters from being read as HTML.
    version->setTextFormat(Qt::PlainText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section->addRow(new SettingsRow(QStringLiteral("Kivo Vesk"), std::nullopt, version));
    // The link wears the accent of the appearance it is shown in.
    auto* link = new QLabel(QStringLiteral("<a style=\"color: %2; text-decoration: none\" href=\"https://%1\">%1</a>")
                                .arg(QString::fromLatin1(webAddress), PlissaChrome::accent().color().name()));
    // The accent is written into the HTML as a colour name, so it is the one in force when the
    // page is built.
    link->setTextFormat(Qt::RichText);
    // Without this QLabel only emits linkActivated and no browser opens.
    link->setOpenExternalLinks(true);
    section->addRow(link);
    auto* updates = new QPushButton(QString::fromStdString(settingsViewText("Check for Updates…")));
    connect(updates, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a callback the button does nothing.
        if (m_checkUpdates)
            m_checkUpdates();
    });
    // The stretch after the button takes up the spare width, so the button keeps its natural size
    // instead of filling the row.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(updates);
    row->addStretch();
    section->addRow(holder);
    page->addSection(section);
    return page;
}

}
