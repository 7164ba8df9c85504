/*
 * Reads and writes the preferences as keys of a Defaults store, either the one given at
 * construction or the standard one. Choices are stored as raw texts: setters write rawValue, and
 * getters compare with the same spellings and turn anything unknown into a default. Qualities are
 * clamped both when written and when read, since a stored number need not have come through
 * setQuality.
 */
#include "KivoCore/KivoPreferences.h"

#include "KivoCore/KivoCoreStrings.h"
#include "Platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The word goes into the key unchecked: "jpg" gives "kivo.jpgQuality", and another spelling would
// read and write a separate key.
std::string qualityKey(const std::string& format)
{
    return "kivo." + format + "Quality";
}

double clampedQuality(double value)
{
    // NaN has to be caught first, because std::clamp would hand it back unchanged. Infinities also
    // become 0.9 rather than a bound, while a finite 85 becomes 1.0 and 0 becomes 0.01.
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
    // Never deleted, so the facade outlives other static objects at exit. Its m_defaults stays
    // null, which sends each access to the standard defaults.
    static KivoPreferences* instance = new KivoPreferences();
    return *instance;
}

Defaults& KivoPreferences::defaults() const
{
    // A facade constructed with a null pointer behaves like the shared one.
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

namespace {

// The defaults' string reading: a stored number reads as its decimal text.
std::optional<std::string> storedText(const Defaults& defaults, const std::string& key)
{
    std::optional<nlohmann::json> value = defaults.object(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    // Integers are tested first because is_number is true for them as well. Booleans, arrays,
    // objects and null give none, so the getters use their defaults.
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    if (value->is_number())
        return value->dump();
    return std::nullopt;
}

}

std::string_view KivoPreferences::rawValue(SaveLocation location)
{
    switch (location) {
    case SaveLocation::besideOriginal: return "besideOriginal";
    case SaveLocation::downloads: return "downloads";
    case SaveLocation::askEachTime: return "askEachTime";
    }
    // Reached only by a value outside the enumerators.
    return "besideOriginal";
}

std::optional<KivoPreferences::SaveLocation> KivoPreferences::saveLocationFromRawValue(std::string_view raw)
{
    // A new location must be added to this list too, or its stored text would read back as the
    // default.
    for (SaveLocation location : { SaveLocation::besideOriginal, SaveLocation::downloads, SaveLocation::askEachTime }) {
        if (rawValue(location) == raw)
            return location;
    }
    return std::nullopt;
}

std::string KivoPreferences::title(SaveLocation location)
{
    switch (location) {
    case SaveLocation::besideOriginal: return coreLocalized("Beside original when allowed");
    case SaveLocation::downloads: return coreLocalized("Always Downloads");
    case SaveLocation::askEachTime: return coreLocalized("Ask each time");
    }
    return {};
}

KivoPreferences::SaveLocation KivoPreferences::saveLocation() const
{
    std::optional<std::string> text = storedText(defaults(), "kivo.saveLocation");
    // The match is exact, letter case included: a stored "Downloads" is not "downloads" and reads
    // as besideOriginal.
    return text ? saveLocationFromRawValue(*text).value_or(SaveLocation::besideOriginal) : SaveLocation::besideOriginal;
}

void KivoPreferences::setSaveLocation(SaveLocation location)
{
    defaults().setString("kivo.saveLocation", std::string(rawValue(location)));
}

std::string_view KivoPreferences::rawValue(CompressPreset preset)
{
    switch (preset) {
    case CompressPreset::high: return "High";
    case CompressPreset::medium: return "Medium";
    case CompressPreset::small: return "Small";
    }
    return "Medium";
}

std::optional<KivoPreferences::CompressPreset> KivoPreferences::compressPresetFromRawValue(std::string_view raw)
{
    for (CompressPreset preset : { CompressPreset::high, CompressPreset::medium, CompressPreset::small }) {
        if (rawValue(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

std::string KivoPreferences::title(CompressPreset preset)
{
    // The stored text doubles as the English key of the translation, so changing a spelling in
    // rawValue affects both saved settings and the string tables.
    return coreLocalized(rawValue(preset));
}

KivoPreferences::CompressPreset KivoPreferences::compressPreset() const
{
    std::optional<std::string> text = storedText(defaults(), "kivo.compressPreset");
    // Two steps can fail here, a missing or non-text value and an unknown text, and both end in
    // medium.
    return text ? compressPresetFromRawValue(*text).value_or(CompressPreset::medium) : CompressPreset::medium;
}

void KivoPreferences::setCompressPreset(CompressPreset preset)
{
    defaults().setString("kivo.compressPreset", std::string(rawValue(preset)));
}

bool KivoPreferences::playSoundWhenDone() const
{
    return defaults().boolValue("kivo.playSoundWhenDone").value_or(false);
}

void KivoPreferences::setPlaySoundWhenDone(bool value)
{
    defaults().setBool("kivo.playSoundWhenDone", value);
}

bool KivoPreferences::samplePresetsSeeded() const
{
    // Reads as false until something has been stored.
    return defaults().boolValue("kivo.samplePresetsSeeded").value_or(false);
}

void KivoPreferences::setSamplePresetsSeeded(bool value)
{
    defaults().setBool("kivo.samplePresetsSeeded", value);
}

// These texts are the complete store keys; after a change to one, data saved under the old key
// would no longer be found.
std::string_view KivoPreferences::rawValue(R3StorageKey key)
{
    switch (key) {
    case R3StorageKey::presets: return "kivo.r3.presets";
    case R3StorageKey::lastExecution: return "kivo.r3.lastExecution";
    case R3StorageKey::destinations: return "kivo.r3.destinations";
    }
    return "kivo.r3.presets";
}

std::optional<KivoPreferences::Data> KivoPreferences::data(R3StorageKey key) const
{
    // The bytes pass through uninterpreted, so checking their version and content is up to the
    // caller.
    return defaults().dataValue(std::string(rawValue(key)));
}

void KivoPreferences::setData(const Data& data, R3StorageKey key)
{
    defaults().setData(std::string(rawValue(key)), data);
}

std::optional<KivoPreferences::Data> KivoPreferences::templatesData() const
{
    return defaults().dataValue("zendle.templates");
}

void KivoPreferences::setTemplatesData(const std::optional<Data>& data)
{
    // Only an absent value removes the key; present but empty data is still written. The key is
    // shared with templatesData and, unlike the others here, has no "kivo." prefix.
    if (data)
        defaults().setData("zendle.templates", *data);
    else
        defaults().remove("zendle.templates");
}

}
