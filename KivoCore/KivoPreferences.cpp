#include "KivoCore/KivoPreferences.h"

#include "Platform/Defaults.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

std::string qualityKey(const std::string& format)
{
    return "kivo." + format + "Quality";
}

double clampedQuality(double value)
{
    if (!std::isfinite(value))
        return KivoPreferences::defaultQuality;
    return std::clamp(value, 0.01, 1.0);
}

}

KivoPreferences::KivoPreferences(std::shared_ptr<Defaults> defaults)
    : m_defaults(std::move(defaults))
{
}

KivoPreferences& KivoPreferences::shared()
{
    static KivoPreferences* instance = new KivoPreferences();
    return *instance;
}

Defaults& KivoPreferences::defaults() const
{
    return m_defaults ? *m_defaults : Defaults::standard();
}

double KivoPreferences::quality(const std::string& format) const
{
    // Any stored number counts, integers included; text and other values do not.
    std::optional<double> stored = defaults().doubleValue(qualityKey(format));
    if (!stored)
        return defaultQuality;
    return clampedQuality(*stored);
}

void KivoPreferences::setQuality(double value, const std::string& format)
{
    defaults().setDouble(qualityKey(format), clampedQuality(value));
}

}
