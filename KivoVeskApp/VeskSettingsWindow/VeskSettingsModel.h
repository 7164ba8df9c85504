#pragma once

#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

class Defaults;
class UploadSettingsModel;
struct VeskUploadWorkflow;

// What the settings window and its view share: the pane shown (not kept
// across restarts) and the upload settings form's model.
class VeskSettingsModel final : public QObject {
    Q_OBJECT
public:
    using WorkflowFactory = std::function<VeskUploadWorkflow()>;

    // None: the application's shared store and keyring.
    explicit VeskSettingsModel(WorkflowFactory uploadWorkflow = {}, QObject* parent = nullptr);
    ~VeskSettingsModel() override;

    const std::string& selectedPane() const { return m_selectedPane; }
    // Tells the observers only when the id changes.
    void setSelectedPane(const std::string& pane);
    UploadSettingsModel& upload() { return *m_upload; }

    // Before each showing: the pane asked for (none keeps the last one), the
    // settings-migration notice into the upload form, and the form reloaded
    // from what is stored now (not waited for).
    void prepare(std::optional<VeskSettingsPane> pane, Defaults& defaults);

    static constexpr const char* staleRevisionMessage
        = "Upload settings changed in another app. Reloaded the latest settings; review them before saving again.";

signals:
    void selectedPaneChanged();

private:
    std::string m_selectedPane = "general";
    UploadSettingsModel* m_upload;
};

}
