/*
 * Holds the spellings of the product, kind and release status values as used in the catalogue's
 * JSON. Changing one here makes files with the old spelling fail to parse.
 */
#include "KivoEcosystem/KivoProductID.h"

namespace kivo {

const char* rawValue(KivoProductID product)
{
    switch (product) {
    case KivoProductID::vesk: return "vesk";
    case KivoProductID::kit: return "kit";
    case KivoProductID::shelf: return "shelf";
    case KivoProductID::convert: return "convert";
    case KivoProductID::compress: return "compress";
    case KivoProductID::rename: return "rename";
    case KivoProductID::keepAwake: return "keepAwake";
    }
    // Reached only for a value that is no enumerator, as each one returns above.
    return "";
}

std::optional<KivoProductID> kivoProductFromRaw(const std::string& raw)
{
    // Searches through rawValue(), so both directions agree by construction. The match is exact:
    // "Kit" gives nothing.
    for (auto product : allKivoProducts)
        if (raw == rawValue(product))
            return product;
    return std::nullopt;
}

const char* rawValue(KivoProductKind kind)
{
    switch (kind) {
    case KivoProductKind::host: return "host";
    case KivoProductKind::embeddedModule: return "embeddedModule";
    case KivoProductKind::standaloneApp: return "standaloneApp";
    }
    return "";
}

const char* rawValue(KivoReleaseStatus status)
{
    switch (status) {
    case KivoReleaseStatus::available: return "available";
    case KivoReleaseStatus::beta: return "beta";
    case KivoReleaseStatus::comingSoon: return "comingSoon";
    }
    return "";
}

}
