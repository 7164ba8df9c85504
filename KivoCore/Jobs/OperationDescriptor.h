#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The interface's groups: conversions to another format, tools on files, and
// actions on the user's files themselves.
enum class OperationKind { convert, tool, action };

std::string_view rawValue(OperationKind kind);
// Exactly "convert", "tool" or "action".
std::optional<OperationKind> operationKindFromRawValue(std::string_view raw);

// How an operation describes itself to the registry, recipes, lanes and the
// job runner. `id` is its stable dotted identity ("image.compress").
struct OperationDescriptor {
    std::string id;
    OperationKind kind = OperationKind::tool;
    std::string title; // localized when built
    std::optional<std::string> systemImage;
    bool supportsBatch = false;
    bool requiresEditor = false;
    bool combinesItems = false; // all items of a job in one request
    bool supportsCancellation = false;
    bool producesFiles = false; // gets an output folder (never an action)

    bool operator==(const OperationDescriptor&) const = default;
};

}
