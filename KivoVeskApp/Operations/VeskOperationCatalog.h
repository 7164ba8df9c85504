#pragma once

#include "KivoActions/Upload/FilebinAction.h"
#include "KivoActions/Upload/ShareAction.h"
#include "KivoCore/Recipes/OperationRegistry.h"

#include <memory>
#include <vector>

namespace kivo {

class KivoPreferences;

// The operations the program offers outside its editor (the wheel, the shelf's
// actions, the editor's share menu): every engine of the family with its
// default options, then the file actions. The share and Filebin actions reach
// the program through the functions given here.
struct VeskOperationCatalog {
    struct Hosts {
        ShareAction::LoadOptions shareOptions;
        ShareAction::Start share;
        FilebinAction::LoadOptions filebinOptions;
        FilebinAction::Upload filebin;
    };

    static std::vector<OperationRegistry::Operation> engines(const KivoPreferences& preferences);
    static std::vector<OperationRegistry::Operation> fileActions(const Hosts& hosts);
    static std::shared_ptr<const OperationRegistry> registry(const KivoPreferences& preferences, const Hosts& hosts);
};

}
