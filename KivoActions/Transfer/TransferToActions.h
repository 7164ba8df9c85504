#pragma once

#include "KivoActions/Transfer/DestinationChooser.h"
#include "KivoActions/FileAction.h"

#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class DestinationStore;

// Copies or moves the selection into one folder: a preset destination, or the
// one the user picks in the destination chooser when the run starts. Each item
// is copied into a hidden staging folder inside the destination, then moved
// into place under a free name (never replacing anything); a move then
// removes the original, or keeps it when it cannot be removed. Every placed
// item leaves a local effect that undo can take back.
class TransferToAction : public OptionlessFileAction {
public:
    // Answers the destination folder, or nothing when the user dismissed the
    // chooser; called from the run through the job's interaction gate.
    using DestinationPicker = std::function<std::optional<QUrl>()>;

    OperationDescriptor descriptor() const override;
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    bool isMove() const { return m_move; }
    const std::optional<DestinationLease>& resolvedDestination() const { return m_resolved; }

protected:
    TransferToAction(bool move, DestinationPicker picker, std::optional<DestinationLease> resolved, std::shared_ptr<DestinationStore> store);
    // The chooser over the store, waited for on the calling worker.
    static DestinationPicker chooserPicker(std::shared_ptr<DestinationStore> store, bool move, DestinationChooser::SavePreset onSavePreset);
    static DestinationPicker presetPicker(const DestinationLease& destination);
    static std::shared_ptr<DestinationStore> sharedStore();

private:
    bool m_move;
    DestinationPicker m_picker;
    std::optional<DestinationLease> m_resolved;
    std::shared_ptr<DestinationStore> m_store;
};

class CopyToAction : public TransferToAction {
public:
    CopyToAction(); // the family's destinations, chosen each run
    explicit CopyToAction(std::shared_ptr<DestinationStore> store, DestinationChooser::SavePreset onSavePreset = {});
    CopyToAction(const DestinationLease& destination, std::shared_ptr<DestinationStore> store);
    // A picker of the caller's own (tests, hosts with their own chooser).
    CopyToAction(DestinationPicker picker, std::shared_ptr<DestinationStore> store);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<CopyToAction>(*this); }
};

class MoveToAction : public TransferToAction {
public:
    MoveToAction();
    explicit MoveToAction(std::shared_ptr<DestinationStore> store, DestinationChooser::SavePreset onSavePreset = {});
    MoveToAction(const DestinationLease& destination, std::shared_ptr<DestinationStore> store);
    MoveToAction(DestinationPicker picker, std::shared_ptr<DestinationStore> store);

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<MoveToAction>(*this); }
};

}
