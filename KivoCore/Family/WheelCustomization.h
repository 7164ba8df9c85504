#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The wheel's groups: convert or tools for one kind of file, or file actions.
enum class WheelOperationGroup {
    imageConvert, imageTools, videoConvert, videoTools, audioConvert, audioTools,
    pdfConvert, pdfTools, documentConvert, actions,
};

inline constexpr std::array<WheelOperationGroup, 10> allWheelOperationGroups {
    WheelOperationGroup::imageConvert, WheelOperationGroup::imageTools, WheelOperationGroup::videoConvert,
    WheelOperationGroup::videoTools, WheelOperationGroup::audioConvert, WheelOperationGroup::audioTools,
    WheelOperationGroup::pdfConvert, WheelOperationGroup::pdfTools, WheelOperationGroup::documentConvert,
    WheelOperationGroup::actions,
};

std::string_view rawValue(WheelOperationGroup group);
std::optional<WheelOperationGroup> wheelOperationGroupFromRawValue(std::string_view raw);
std::string title(WheelOperationGroup group); // localized
// Actions whatever the items; otherwise all items of one kind that has the group.
std::optional<WheelOperationGroup> wheelOperationGroup(OperationKind kind, const std::vector<FileItem>& items);
// Where the preferences keep a group's customization: "kivo.wheel.<group>".
std::string wheelCustomizationKey(WheelOperationGroup group);

// The user's order of a group's operations and the ones hidden from the wheel.
struct WheelCustomization {
    std::vector<std::string> order;
    std::set<std::string> hidden;

    // The saved order first (only what is available), then the rest in the
    // given order; each at most once; hidden ones left out unless asked for.
    std::vector<std::string> orderedIDs(const std::vector<std::string>& available, bool includingHidden) const;
    void pin(const std::string& id);
    void unpin(const std::string& id);

    nlohmann::json toJson() const;
    // Both "order" and "hidden" arrays of strings are required.
    static std::optional<WheelCustomization> fromJson(const nlohmann::json& json);

    bool operator==(const WheelCustomization&) const = default;
};

}
