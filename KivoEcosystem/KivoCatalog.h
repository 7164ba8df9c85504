#pragma once

#include "KivoEcosystem/KivoProductID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo {

struct KivoProductDescriptor {
    KivoProductID id = KivoProductID::vesk;
    KivoProductKind kind = KivoProductKind::standaloneApp;
    KivoReleaseStatus status = KivoReleaseStatus::available;
    std::optional<std::string> bundleID;
    std::optional<std::string> urlScheme;
    std::string productPath;
    std::optional<std::string> downloadPath;
    std::int64_t minimumBridgeVersion = 0;
    friend bool operator==(const KivoProductDescriptor&, const KivoProductDescriptor&) = default;

    nlohmann::json toJson() const;
    // Throws std::invalid_argument for a missing key, a wrong type or an unknown raw value.
    static KivoProductDescriptor fromJson(const nlohmann::json& json);
};

class KivoCatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The family's products, read once per process from the bundled "products.json".
class KivoCatalog {
public:
    static constexpr const char* siteBase = "https://kivo.app";
    static constexpr const char* resourcePath = ":/KivoKit_KivoEcosystem/products.json";

    // The cached list, or the cached load error thrown again.
    static std::vector<KivoProductDescriptor> products();
    // The product's page in the site's language section for the locale (BCP 47
    // name such as "zh-Hant-HK"). A product the bundled catalogue lacks is a
    // build fault: it is logged and the site's front page is returned.
    static std::string productPageURL(KivoProductID product, const std::string& localeName);
    static std::string languagePrefix(const std::string& localeName);

    // The load itself, from any path (tests point it at crafted files).
    static std::vector<KivoProductDescriptor> load(const std::string& path);
};

}
