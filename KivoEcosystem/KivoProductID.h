/*
 * Defines the closed sets of products, kinds and release states, with their conversions to text.
 */
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kivo {

// The products of the family; also the target of a hand-off envelope.
enum class KivoProductID { vesk, kit, shelf, convert, compress, rename, keepAwake };

// Kept by hand beside the enum. Parsing loops over this array, so a new product must be added here
// too or its text is rejected.
constexpr std::array<KivoProductID, 7> allKivoProducts { KivoProductID::vesk, KivoProductID::kit, KivoProductID::shelf,
    KivoProductID::convert, KivoProductID::compress, KivoProductID::rename, KivoProductID::keepAwake };

const char* rawValue(KivoProductID product);
std::optional<KivoProductID> kivoProductFromRaw(const std::string& raw);

enum class KivoProductKind { host, embeddedModule, standaloneApp };
enum class KivoReleaseStatus { available, beta, comingSoon };
const char* rawValue(KivoProductKind kind);
const char* rawValue(KivoReleaseStatus status);

}
