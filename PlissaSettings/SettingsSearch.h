#pragma once

#include "PlissaSettings/SettingsPane.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The one search test of the settings window: case and diacritics folded
// without regard to the user's locale, stroked d folded to d, then a plain
// substring test.
namespace SettingsSearch {
std::string normalized(const std::string& text);
bool matches(const std::string& text, const std::string& query);
std::vector<SettingsPane> filter(const std::vector<SettingsPane>& panes, const std::string& query);
}

// Turns a possibly stale selection into the id of a pane that exists.
namespace SettingsSelection {
std::string resolve(const std::optional<std::string>& selection, const std::vector<std::string>& paneIDs,
    const std::string& fallback);
}

}
