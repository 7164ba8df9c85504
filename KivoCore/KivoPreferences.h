#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Defaults;
struct ShortcutMapping;
struct WheelCustomization;
enum class ShortcutModifier;
enum class ShortcutRole;
enum class WheelOperationGroup;

// The family's preference facade. It keeps no values: every accessor is one
// read or one write of a key in the defaults it sits on, so two facades over
// the same defaults always agree.
class KivoPreferences {
public:
    explicit KivoPreferences(std::shared_ptr<Defaults> defaults);

    // Over the app's standard defaults, looked up at each access so that a
    // test that swaps the standard defaults is seen at once.
    static KivoPreferences& shared();

    using Data = std::vector<std::uint8_t>;

    // Where a job's outputs go; stored by these raw texts.
    enum class SaveLocation { besideOriginal, downloads, askEachTime };
    static std::string_view rawValue(SaveLocation location);
    static std::optional<SaveLocation> saveLocationFromRawValue(std::string_view raw);
    static std::string title(SaveLocation location); // localized
    // Any unrecognised text, or none, is besideOriginal.
    SaveLocation saveLocation() const;
    void setSaveLocation(SaveLocation location);

    // The default compression preset, stored as "High", "Medium", "Small".
    enum class CompressPreset { high, medium, small };
    static std::string_view rawValue(CompressPreset preset);
    static std::optional<CompressPreset> compressPresetFromRawValue(std::string_view raw);
    static std::string title(CompressPreset preset); // localized
    // Only "High" and "Small" are read as such; anything else is medium.
    CompressPreset compressPreset() const;
    void setCompressPreset(CompressPreset preset);

    bool playSoundWhenDone() const;
    void setPlaySoundWhenDone(bool value);
    bool samplePresetsSeeded() const;
    void setSamplePresetsSeeded(bool value);

    // The versioned record lists, kept as raw bytes under their keys.
    enum class R3StorageKey { presets, lastExecution, destinations };
    static std::string_view rawValue(R3StorageKey key);
    std::optional<Data> data(R3StorageKey key) const;
    void setData(const Data& data, R3StorageKey key);

    // The new-file templates' JSON bytes under "zendle.templates"; none removes the key.
    std::optional<Data> templatesData() const;
    void setTemplatesData(const std::optional<Data>& data);

    // The wheel's modifier keys under "kivo.shortcuts" (anything unreadable or
    // with one key for both roles reads as the default mapping).
    ShortcutMapping shortcuts() const;
    // False, writing nothing, when both roles would share a key; true otherwise
    // (writing and announcing only a real change).
    bool setModifier(ShortcutModifier modifier, ShortcutRole role);
    // Writes both raw texts unchecked and announces the change.
    void setShortcuts(const std::string& convert, const std::string& tools);
    // Called on the writing thread after every write of "kivo.shortcuts", in every process facade.
    static std::uint64_t observeShortcuts(std::function<void()> observer);
    static void removeShortcutsObserver(std::uint64_t id);

    // A wheel group's order and hidden entries under "kivo.wheel.<group>".
    WheelCustomization customization(WheelOperationGroup group) const;
    void setCustomization(const WheelCustomization& customization, WheelOperationGroup group);
    void resetCustomization(WheelOperationGroup group);

    Defaults& defaultsStore() const { return defaults(); }

    // Lossy encoder qualities under "kivo.<format>Quality": 0.9 when missing,
    // not a number or not finite; otherwise clamped to 0.01...1.
    double jpgQuality() const { return quality("jpg"); }
    double heicQuality() const { return quality("heic"); }
    double webpQuality() const { return quality("webp"); }
    void setJpgQuality(double value) { setQuality(value, "jpg"); }
    void setHeicQuality(double value) { setQuality(value, "heic"); }
    void setWebpQuality(double value) { setQuality(value, "webp"); }

    // `format` is the key word: "jpg" (not "jpeg"), "heic" or "webp".
    double quality(const std::string& format) const;
    // Stores the value clamped the same way; a non-finite value as 0.9.
    void setQuality(double value, const std::string& format);

    static constexpr double defaultQuality = 0.9;

private:
    KivoPreferences() = default; // the shared facade over the standard defaults
    Defaults& defaults() const;
    std::shared_ptr<Defaults> m_defaults;
};

}
