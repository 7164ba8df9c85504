#pragma once

#include "KivoActions/FileAction.h"
#include "KivoActions/Rename/RenameModel.h"
#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Recipes/ConfigurableOperation.h"

#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class FolderAccessStore;

// Renames the selection in place, as one batch, by the rename options. Each
// item's folder must be granted: what the desktop grants and folders granted
// before are reopened, any
// other is asked for once (and remembered); then the preview must be clean,
// and the rename executor renames all or nothing. Every renamed item leaves a
// local effect that undo can take back.
class RenameAction : public ConfigurableFileAction, public ConfigurableOperation<RenameOptions> {
public:
    using GrantedFolders = std::function<std::vector<QUrl>()>;
    // Asks the user for a folder that covers `parent`; nothing when dismissed.
    // Called on the job's worker through the interaction gate.
    using ParentPicker = std::function<std::optional<QUrl>(const QUrl& parent)>;

    // The usual action: the folders the desktop grants every job, and grants
    // kept under "grantedFolderBookmarks" in the standard defaults; beyond
    // them a folder is asked for with the folder panel.
    explicit RenameAction(RenameOptions options = {});
    RenameAction(RenameOptions options, GrantedFolders grantedFolders, ParentPicker parentPicker,
        std::shared_ptr<FolderAccessStore> folderStore, ScopeAccess access = ScopeAccess::system());

    const RenameOptions& options() const { return m_options; }

    OperationDescriptor descriptor() const override;
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    std::shared_ptr<FileOperation> configuredWith(const RenameOptions& options) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The folder panel of the usual action, on the main thread.
    static std::optional<QUrl> chooseParent(const QUrl& parent);

private:
    RenameOptions m_options;
    GrantedFolders m_grantedFolders;
    ParentPicker m_parentPicker;
    std::shared_ptr<FolderAccessStore> m_folderStore;
    ScopeAccess m_access;
};

}
