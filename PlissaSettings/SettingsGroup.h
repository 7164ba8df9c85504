#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kivo {

// The sidebar group a settings pane is listed under. The sidebar groups
// panes by id alone; value equality also compares the title.
struct SettingsGroup {
    std::string id;
    std::optional<std::string> title; // none: no heading

    friend bool operator==(const SettingsGroup&, const SettingsGroup&) = default;
};

struct SettingsGroupHash {
    std::size_t operator()(const SettingsGroup& group) const;
};

}
