/*
 * Turns operation kinds into their texts and back. The reverse lookup goes through rawValue, so
 * each spelling is written once.
 */
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <array>

namespace kivo {

namespace {
// A kind missing from this list would not be found from its text.
constexpr std::array<OperationKind, 3> allOperationKinds { OperationKind::convert, OperationKind::tool, OperationKind::action };
}

std::string_view rawValue(OperationKind kind)
{
    switch (kind) {
    case OperationKind::convert: return "convert";
    case OperationKind::tool: return "tool";
    case OperationKind::action: return "action";
    }
    return "tool";
}

std::optional<OperationKind> operationKindFromRawValue(std::string_view raw)
{
    for (OperationKind kind : allOperationKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

}
