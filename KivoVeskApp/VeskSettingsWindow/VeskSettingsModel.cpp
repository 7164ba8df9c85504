/*
 * Connects the settings window to the upload settings form. The constructor builds an
 * UploadSettingsModel whose load and save both go through one workflow factory, and prepare
 * selects the pane, passes on a migration notice and starts a load.
 */
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsModel.h"

#include "KivoActions/Upload/UploadSettingsModel.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "KivoVeskApp/Shell/VeskAppInfo.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsImport.h"

namespace kivo {

namespace {

UploadSettingsModel* settingsUploadModel(VeskSettingsModel::WorkflowFactory factory, QObject* parent)
{
    if (!factory)
        factory = [] { return VeskUploadWorkflow::make(); };
    // Both closures hold their own copy of the factory, because the model calls them long after
    // this function has returned. The parent owns the model, so there is no delete here.
    return new UploadSettingsModel(
        [factory] {
            UploadSettingsModel::Draft draft;
            auto [settings, secret, revision] = VeskUploadWorkflow::loadSharedSettings(factory);
            draft.settings = std::move(settings);
            draft.secret.value = std::move(secret);
            // The loaded revision comes back as the save closure's `revision`, which lets a save
            // based on outdated settings be told apart through isRevisionConflict.
            draft.revision = int(revision);
            return draft;
        },
        [factory](const UploadSettings& settings, const std::string& secret, int revision) {
            VeskUploadWorkflow::saveSharedSettings(factory, settings, secret, revision);
        },
        &VeskUploadWorkflow::isRevisionConflict, VeskSettingsModel::staleRevisionMessage, &UploadSettingsModel::describe,
        parent);
}

}

VeskSettingsModel::VeskSettingsModel(WorkflowFactory uploadWorkflow, QObject* parent)
    : QObject(parent)
    , m_upload(settingsUploadModel(std::move(uploadWorkflow), this))
{
}

VeskSettingsModel::~VeskSettingsModel() = default;

void VeskSettingsModel::setSelectedPane(const std::string& pane)
{
    if (pane == m_selectedPane)
        return;
    m_selectedPane = pane;
    emit selectedPaneChanged();
}

void VeskSettingsModel::prepare(std::optional<VeskSettingsPane> pane, Defaults& defaults)
{
    if (pane)
        setSelectedPane(VeskSettingsPanes::rawValue(*pane));
    // The null suite makes settingsMigrationNotice open the one named by sharedGroup. Without a
    // notice, setNotice is not called.
    if (const auto notice = settingsMigrationNotice(defaults, nullptr, VeskAppInfo::sharedGroup))
        m_upload->setNotice(*notice);
    m_upload->load();
}

}
