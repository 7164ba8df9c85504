/*
 * Builds the Output and General panes: quick-save folder and format, upload destination, when the
 * editor closes, Recent, and the screen recording permission. Controls start from m_state; a
 * change updates m_state first and then goes to the preferences or the Recent store, except for
 * the folder, which must be accepted by the store before m_state follows. Choosing R2 also starts
 * a readiness check on a serial executor, and its answer comes back as an error line or a request
 * for settings. A shared generation number ties each answer to the choice that asked for it.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaSettings/SettingsRow.h"
#include "PlissaSettings/SettingsSection.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/SerialExecutor.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

// Plain text is forced because these labels also show folder names and paths, where Qt's automatic
// detection could take characters such as < and > for markup.
QLabel* outputSecondaryText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Stores each item's raw value as its data, so a handler can read the choice without going by the
// translated label. The item just added has index count() - 1: a current value of "webp" matches
// the fourth format and selects index 3. If nothing matches, Qt leaves the first item selected.
QComboBox* outputPicker(const QString& title, const std::vector<std::pair<QString, std::string>>& items,
    const std::string& current)
{
    auto* picker = new QComboBox;
    picker->setAccessibleName(title);
    picker->setFixedWidth(140);
    for (const auto& [label, raw] : items) {
        picker->addItem(label, QString::fromStdString(raw));
        if (raw == current)
            picker->setCurrentIndex(picker->count() - 1);
    }
    return picker;
}

// The section's footer: a line under its box.
void outputAddFooter(SettingsSection* section, QWidget* footer)
{
    // The footer goes straight into the section's layout instead of through addRow(), so it
    // doesn't become a row of the section.
    footer->setContentsMargins(4, 0, 4, 0);
    section->layout()->addWidget(footer);
}

}

void VeskSettingsTab::addOutputSections()
{
    auto* output = new SettingsSection(text("Output"));
    // Shown as long as m_state still carries an earlier folder; a successful choice in
    // chooseQuickSaveFolder() clears that value, and the rebuild after it leaves the notice out.
    if (m_state.previousFolder) {
        auto* notice = new QWidget;
        auto* column = new QVBoxLayout(notice);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* heading = new QLabel(text("Choose your save folder again"));
        QFont bold = heading->font();
        bold.setWeight(QFont::DemiBold);
        heading->setFont(bold);
        auto* path = outputSecondaryText(QString::fromStdString(*m_state.previousFolder));
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* choose = new QPushButton(text("Choose…"));
        connect(choose, &QPushButton::clicked, this, [this] { chooseQuickSaveFolder(); });
        column->addWidget(heading);
        column->addWidget(path);
        column->addWidget(choose, 0, Qt::AlignLeft);
        output->addRow(notice);
    }
    output->addRow(makeRow("Also copy raw shot", { makeSwitch(text("Also copy raw shot"), m_state.copyRaw, [this](bool on) {
        m_state.copyRaw = on;
        defaults().setBool(VeskSettingsStore::copyRawOnCaptureKey, on);
    }) }));
    const QString folderPath = QString::fromStdString(m_state.folder.string());
    // Only the last part of the path is shown, so /home/me/Shots reads "Shots", with the full path
    // in the tooltip. The name is shortened in the middle to 220 pixels, the same limit as the
    // label's maximum width; change the two together.
    auto* folderName = outputSecondaryText(QString::fromStdString(m_state.folder.filename().string()));
    folderName->setToolTip(folderPath);
    folderName->setMaximumWidth(220);
    folderName->setText(folderName->fontMetrics().elidedText(folderName->text(), Qt::ElideMiddle, 220));
    auto* chooseFolder = new QPushButton(text("Choose…"));
    chooseFolder->setAccessibleName(text("Quick-save folder"));
    connect(chooseFolder, &QPushButton::clicked, this, [this] { chooseQuickSaveFolder(); });
    output->addRow(makeRow("Quick-save folder", { folderName, chooseFolder }));
    auto* format = outputPicker(text("Quick-save format"),
        { { "PNG", "png" }, { "JPEG", "jpeg" }, { "HEIC", "heic" }, { "WebP", "webp" } },
        std::string(rawValue(m_state.format)));
    // QComboBox::activated comes from the user's action, not from setCurrentIndex(), and also
    // fires when the current entry is picked again. The check against m_state keeps such a pick
    // from writing the preference once more.
    connect(format, &QComboBox::activated, this, [this, format](int index) {
        const auto chosen = veskFormatFromRawValue(format->itemData(index).toString().toStdString());
        if (!chosen || *chosen == m_state.format)
            return;
        m_state.format = *chosen;
        defaults().setString(VeskSettingsStore::quickSaveFormatKey, std::string(rawValue(*chosen)));
    });
    output->addRow(makeRow("Quick-save format", { format }));
    auto* destination = outputPicker(text("Default upload destination"),
        { { text("Auto"), "auto" }, { QStringLiteral("R2"), "r2" }, { QStringLiteral("Filebin"), "filebin" } },
        std::string(rawValue(m_state.destination)));
    connect(destination, &QComboBox::activated, this, [this](int index) {
        // The index is mapped by position, so this array must list the destinations in the same
        // order as the picker's items above: index 1 is R2 in both. A new item needs an entry in
        // each, or the lookup picks the wrong value or runs past the end.
        const VeskUploadDestination chosen = std::array { VeskUploadDestination::automatic, VeskUploadDestination::r2,
            VeskUploadDestination::filebin }[std::size_t(index)];
        // Picking the destination already in use ends here, so choosing R2 a second time in a row
        // doesn't start another readiness check.
        if (chosen == m_state.destination)
            return;
        m_state.destination = chosen;
        destinationChanged(chosen);
    });
    output->addRow(makeRow("Default upload destination", { destination }));
    auto* sample = outputSecondaryText(QStringLiteral("Kivo Vesk YYYY-MM-DD at HH.mm.ss"));
    sample->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outputAddFooter(output, sample);
    m_page->addSection(output);

    auto* closeAfter = new SettingsSection(text("Close editor after"));
    for (const auto& [kind, titleKey] : { std::pair { VeskOutputKind::copy, "Copy" },
             std::pair { VeskOutputKind::save, "Save & Save as" }, std::pair { VeskOutputKind::drag, "Drag Me" } }) {
        // Binds to the member of m_state that belongs to this kind. The switch's function keeps
        // that reference, which is valid because m_state is part of the tab and rebuild() leaves
        // it in place. For `save`, the field is closeAfterSave and the preference key comes from
        // closeAfterKey(save), so both follow from `kind`.
        bool& field = kind == VeskOutputKind::copy ? m_state.closeAfterCopy
            : kind == VeskOutputKind::save         ? m_state.closeAfterSave
                                                   : m_state.closeAfterDrag;
        closeAfter->addRow(makeRow(titleKey, { makeSwitch(text(titleKey), field, [this, &field, kind](bool on) {
            field = on;
            defaults().setBool(VeskSettingsStore::closeAfterKey(kind), on);
        }) }));
    }
    auto* hold = outputSecondaryText(text("Hold Alt during Copy or Save, or at the end of Drag Me, to keep the editor open."));
    hold->setWordWrap(true);
    outputAddFooter(closeAfter, hold);
    m_page->addSection(closeAfter);
}

// Serves both the notice's button and the folder row. A cancelled dialog gives no folder, or an
// empty string from Qt's own dialog, and then nothing changes.
void VeskSettingsTab::chooseQuickSaveFolder()
{
    std::optional<std::filesystem::path> chosen;
    if (m_environment.chooseFolder) {
        chosen = m_environment.chooseFolder(m_state.folder, this);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(
            this, text("Quick-save folder"), QString::fromStdString(m_state.folder.string()));
        if (!folder.isEmpty())
            chosen = std::filesystem::path(folder.toStdString());
    }
    if (!chosen)
        return;
    // The store throws when it can't accept the folder. m_state is updated only after this
    // succeeds, so after a failure the tab goes on showing the folder that is still in use.
    try {
        VeskSettingsStore(defaults()).setQuickSaveFolder(*chosen);
    } catch (const std::exception& error) {
        setError(localized(VeskSettingsBundleKey, "The folder can’t be used for quick saves: it no longer exists or isn’t a folder."));
        return;
    }
    m_state.folder = *chosen;
    m_state.previousFolder.reset();
    // The message is carried over the rebuild and set again afterwards, so an error that was on
    // show isn't lost when the sections are replaced.
    const auto error = m_state.error;
    rebuild();
    setError(error);
}

// The choice is saved before any check, so R2 remains the stored destination even when the check
// finds it isn't ready or fails.
void VeskSettingsTab::destinationChanged(VeskUploadDestination destination)
{
    defaults().setString(VeskSettingsStore::uploadDestinationKey, std::string(rawValue(destination)));
    // Raised for every new choice, not just for R2, so that leaving R2 also cancels the effect of
    // a running check. Choosing R2 makes it 1 and Filebin then makes it 2; the R2 answer arrives
    // with 1, doesn't match and is dropped.
    const int generation = ++*m_destinationGeneration;
    if (destination != VeskUploadDestination::r2) {
        setError(std::nullopt);
        return;
    }
    // The readiness check reads the keyring: off the main thread, and a later
    // choice makes this answer stale.
    if (!m_checks)
        m_checks = std::make_unique<SerialExecutor>("settings-r2-check");
    // The function is copied out here so that the background step holds its own copy and never
    // reaches into the tab, which may be destroyed while the check runs.
    auto make = m_environment.uploadWorkflow ? m_environment.uploadWorkflow
                                             : std::function<VeskUploadWorkflow()>([] { return VeskUploadWorkflow::make(); });
    struct Answer {
        bool ready = false;
        std::optional<std::string> error;
    };
    m_checks->run<Answer>(
        [make] {
            Answer answer;
            // Nothing may escape from the background step: whatever making the workflow or
            // checking it throws is turned into text here and travels back in the answer.
            try {
                VeskUploadWorkflow workflow = make();
                answer.ready = VeskUploadWorkflow::isR2Ready(*workflow.config);
            } catch (...) {
                answer.error = uploadErrorMessage(std::current_exception());
            }
            return answer;
        },
        [this, generation, alive = std::weak_ptr<int>(m_destinationGeneration)](Answer answer) {
            // The weak pointer must be tested before anything touches `this`. The tab owns the
            // shared counter, so an expired pointer means the tab is gone; a different number
            // means a later choice has been made. Both end here, without calling
            // afterDestinationCheck.
            if (alive.expired() || *alive.lock() != generation)
                return;
            if (answer.error) {
                setError(answer.error);
            } else {
                // Not being ready is no error: the error line is cleared, and the need for
                // settings is announced through the environment's function or the process-wide
                // notice.
                setError(std::nullopt);
                if (!answer.ready) {
                    if (m_environment.postNeedsSettings)
                        m_environment.postNeedsSettings();
                    else
                        VeskUploadNeedsSettings::post();
                }
            }
            if (afterDestinationCheck)
                afterDestinationCheck();
        });
}

// Adds the Recent, migration and Permissions sections. Actions go to a function from the
// environment where one is set, and otherwise to the shared store or the capture feature.
void VeskSettingsTab::addGeneralSections()
{
    auto* recent = new SettingsSection(text("Recent"));
    recent->addRow(makeRow("Show Recent in menu", { makeSwitch(text("Show Recent in menu"), m_state.recentEnabled, [this](bool on) {
        m_state.recentEnabled = on;
        if (m_environment.setRecentEnabled)
            m_environment.setRecentEnabled(on);
        else
            VeskRecentStore::shared().setEnabled(on);
    }) }));
    auto* clear = new QPushButton(text("Clear Recent"));
    connect(clear, &QPushButton::clicked, this, [this] {
        if (m_environment.clearRecent)
            m_environment.clearRecent();
        else
            VeskRecentStore::shared().clear();
    });
    recent->addRow(rowAccessory({ clear }));
    m_page->addSection(recent);

    // This untitled section exists only when the environment brings a notice. The text is shown as
    // plain text, and its button does nothing if no openUploads function was given.
    if (m_environment.migrationNotice) {
        auto* notice = new SettingsSection(std::nullopt);
        auto* body = new QLabel(QString::fromStdString(*m_environment.migrationNotice));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        notice->addRow(body);
        auto* open = new QPushButton(text("Open Uploads Settings"));
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_environment.openUploads)
                m_environment.openUploads();
        });
        notice->addRow(rowAccessory({ open }));
        m_page->addSection(notice);
    }

    auto* permissions = new SettingsSection(text("Permissions"));
    // Icon, colour and wording all follow from this one value, read while the section is built.
    // The labels aren't kept in members, so a later change of the permission shows once the
    // section is made again.
    const bool granted = m_state.permissionGranted;
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(PlissaSymbolImage::tintedImage(
        PlissaSymbol(granted ? PlissaIcon::success : PlissaIcon::permission),
        granted ? PlissaChrome::success().color() : PlissaChrome::inkSecondary().color(), 16)));
    auto* status = new QLabel(granted ? text("Allowed") : text("Not allowed"));
    auto* help = new QPushButton(text("Permission help…"));
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_environment.openPermissionHelp) {
            m_environment.openPermissionHelp();
            return;
        }
        VeskFeature* feature = m_environment.feature;
        // Without a help function, the setup appears only if the feature is enabled, has a
        // preflight function and that function says access is missing. It is asked at the moment
        // of the press and doesn't rely on the value shown in the row; if access has been granted
        // by then, the press does nothing.
        if (feature && feature->isEnabled() && feature->effects().preflight && !feature->effects().preflight())
            feature->presentPermissionSetup();
    });
    permissions->addRow(makeRow("Screen Recording", { icon, status, help }));
    auto* checklist = new QPushButton(text("Setup checklist…"));
    connect(checklist, &QPushButton::clicked, this, [this] {
        // The environment's function comes first, then the feature's own onboarding. Since
        // presentOnboarding may be unset, it is tested before the call, and with neither at hand
        // the button has no effect.
        if (m_environment.openSetupChecklist)
            m_environment.openSetupChecklist();
        else if (m_environment.feature && m_environment.feature->effects().presentOnboarding)
            m_environment.feature->effects().presentOnboarding(*m_environment.feature);
    });
    permissions->addRow(rowAccessory({ checklist }));
    m_page->addSection(permissions);
}

}
