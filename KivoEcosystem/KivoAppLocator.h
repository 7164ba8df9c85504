/*
 * Declares the lookup of an installed sibling app and its three-way result. Callers can depend on
 * the abstract KivoAppLocating, while KivoAppLocator gets its access to the system through two
 * functions passed in, so tests can replace both.
 */
#pragma once

#include "KivoEcosystem/KivoCatalog.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

struct KivoInstallState {
    enum class Kind { installed, outdated, notInstalled };
    Kind kind = Kind::notInstalled;
    std::string applicationURL;
    std::int64_t bridgeVersion = 0;
    static KivoInstallState installed(std::string url, std::int64_t version) { return { Kind::installed, std::move(url), version }; }
    // The version is left at 0, so a caller can't learn from this state which version was found.
    static KivoInstallState outdated(std::string url) { return { Kind::outdated, std::move(url), 0 }; }
    static KivoInstallState notInstalled() { return {}; }
    friend bool operator==(const KivoInstallState&, const KivoInstallState&) = default;
};

class KivoAppLocating {
public:
    virtual ~KivoAppLocating() = default;
    virtual KivoInstallState locate(const KivoProductDescriptor& descriptor) const = 0;
};

// Finds a sibling app and its cross-app bridge version ("KivoBridgeVersion").
struct KivoAppLocator final : KivoAppLocating {
    // Returning nothing means not installed. With an unreadable information list the app is still
    // found, with version 0.
    std::function<std::optional<std::string>(const std::string& bundleID)> resolver;
    // The app's information list as a JSON object, or nothing when it cannot be read.
    std::function<std::optional<nlohmann::json>(const std::string& applicationURL)> infoPlistReader;

    KivoAppLocator(decltype(resolver) r, decltype(infoPlistReader) i) : resolver(std::move(r)), infoPlistReader(std::move(i)) { }
    KivoInstallState locate(const KivoProductDescriptor& descriptor) const override;
};

}
