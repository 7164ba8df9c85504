#pragma once

#include "KivoActions/Rename/RenameModel.h"
#include "KivoCore/FileItem.h"

#include <vector>

namespace kivo {

// Proposes the new names of a selection and checks them against each other
// and against what their folders hold now. Keeps no state; reads only the
// listings of the items' folders.
namespace RenamePreview {

// One row per item, in order, validated. Blocking (reads folders): call it
// off the main thread.
std::vector<RenameRow> rows(const std::vector<FileItem>& items, const RenameOptions& options);

// The proposed name of one item and the message when the options cannot make
// a usable one. Does not touch the disk.
RenameRow row(const FileItem& item, std::int64_t index, const RenameOptions& options);

// The same rows with their messages recomputed: names that cannot be used,
// sources selected twice, clashing new names, an item inside another selected
// one, sources gone, names already taken, folders that cannot be read. Each
// folder is listed once.
std::vector<RenameRow> validate(std::vector<RenameRow> rows);

}

}
