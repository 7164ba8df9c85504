/*
 * Turns a product descriptor into an install state by asking the resolver for the app's place,
 * then reading the bridge version from its information list.
 */
#include "KivoEcosystem/KivoAppLocator.h"

#include <cmath>

namespace kivo {

KivoInstallState KivoAppLocator::locate(const KivoProductDescriptor& descriptor) const
{
    if (!descriptor.bundleID)
        return KivoInstallState::notInstalled();
    auto url = resolver(*descriptor.bundleID);
    if (!url)
        return KivoInstallState::notInstalled();
    std::int64_t version = 0;
    if (auto info = infoPlistReader(*url); info && info->is_object()) {
        auto it = info->find("KivoBridgeVersion");
        if (it != info->end() && !it->is_boolean()) {
            if (it->is_number_integer()) {
                version = it->get<std::int64_t>();
            } else if (it->is_number_float()) {
                double d = it->get<double>();
                // Whole numbers stored as floats count: 3.0 gives 3, while 2.5 leaves 0. The
                // bounds stay within 64 bits, since casting a larger double is undefined.
                if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
                    version = std::int64_t(d);
            }
        }
    }
    if (version >= descriptor.minimumBridgeVersion)
        return KivoInstallState::installed(*url, version);
    return KivoInstallState::outdated(*url);
}

}
