#pragma once

#include "KivoActions/Rename/RenameAction.h"
#include "KivoInteraction/ToolSheet/ToolEditableOperation.h"

namespace kivo {

// The rename action as the program offers it outside the editor: the same
// action (its folder grants and panel included), with the tool sheet's editor
// for find and replace, prefix, suffix and numbering, and a preview of the
// first new names; apply is off while no name changes or one cannot be used.
class VeskRenameTool final : public RenameAction, public ToolEditableOperation {
public:
    explicit VeskRenameTool(RenameAction action = RenameAction()) : RenameAction(std::move(action)) { }

    static constexpr int previewRows = 4;
    // What the preview shows for the options: "old → new" per row (the
    // reason instead of the new name where there is one), at most
    // previewRows, and whether the sheet may apply.
    struct Preview {
        std::vector<QString> lines;
        std::vector<bool> refused;
        bool canApply = false;
    };
    static Preview preview(const std::vector<FileItem>& items, const RenameOptions& options);

    ToolEditor makeToolEditor(const std::vector<FileItem>& items, ToolSheetReport& report) const override;
};

}
