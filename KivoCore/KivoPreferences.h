#pragma once

#include <memory>
#include <string>

namespace kivo {

class Defaults;

// The family's preference facade. It keeps no values: every accessor is one
// read or one write of a key in the defaults it sits on, so two facades over
// the same defaults always agree.
class KivoPreferences {
public:
    explicit KivoPreferences(std::shared_ptr<Defaults> defaults);

    // Over the app's standard defaults, looked up at each access so that a
    // test that swaps the standard defaults is seen at once.
    static KivoPreferences& shared();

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
