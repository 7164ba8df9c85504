/*
 * Checks how image quality settings are read and written through a preferences facade over an
 * in-memory store. Values are limited to 0.01 to 1.0 in both directions, and 0.9 stands in when
 * nothing usable is stored. The facade keeps no copy of its own, so two facades over one store see
 * the same writes.
 */
#include "KivoCore/KivoPreferences.h"

#include "Platform/Defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

TEST(KivoPreferences, StoredQualitiesReadBackClampedWithFallbacks)
{
    struct Case { nlohmann::json stored; double expected; };
    const Case cases[] = {
        { 0, 0.01 },
        { 7, 1.0 },
        { -3.5, 0.01 },
        { "0.5", 0.9 }, // text is not a number
        { 1, 1.0 },     // an integer counts
        { 0.42, 0.42 },
        { nlohmann::json::object(), 0.9 },
    };
    for (const auto& c : cases) {
        auto defaults = Defaults::inMemory();
        defaults->set("kivo.jpgQuality", c.stored);
        EXPECT_DOUBLE_EQ(KivoPreferences(defaults).jpgQuality(), c.expected) << c.stored.dump();
    }
    KivoPreferences empty(Defaults::inMemory());
    EXPECT_EQ(empty.jpgQuality(), 0.9);
    EXPECT_EQ(empty.heicQuality(), 0.9);
    EXPECT_EQ(empty.webpQuality(), 0.9);
}

TEST(KivoPreferences, SettersClampAndEveryFacadeSeesTheWrite)
{
    auto defaults = Defaults::inMemory();
    KivoPreferences writer(defaults);
    KivoPreferences reader(defaults);
    // Finite values move to the nearest bound, so 1.5 is stored as 1.0, but infinity and NaN are
    // stored as the 0.9 fallback instead.
    const std::pair<double, double> cases[] = {
        { 1.5, 1.0 },
        { 0.001, 0.01 },
        { std::numeric_limits<double>::infinity(), 0.9 },
        { std::nan(""), 0.9 },
        { 0.33, 0.33 },
    };
    for (auto [given, stored] : cases) {
        writer.setWebpQuality(given);
        EXPECT_EQ(defaults->doubleValue("kivo.webpQuality"), stored) << given;
        EXPECT_EQ(reader.webpQuality(), stored);
    }
    writer.setHeicQuality(0.5);
    EXPECT_EQ(defaults->doubleValue("kivo.heicQuality"), 0.5);
    EXPECT_FALSE(defaults->contains("kivo.jpegQuality"));
}

TEST(KivoPreferences, SharedFacadeFollowsTheStandardDefaults)
{
    auto first = Defaults::inMemory();
    Defaults::setStandardForTesting(first);
    KivoPreferences::shared().setJpgQuality(0.4);
    EXPECT_EQ(first->doubleValue("kivo.jpgQuality"), 0.4);
    // Swapping the store after the shared facade was used must take effect at once: a facade still
    // bound to the first store would return 0.4 here.
    auto second = Defaults::inMemory();
    Defaults::setStandardForTesting(second);
    EXPECT_EQ(KivoPreferences::shared().jpgQuality(), 0.9);
}

}
}
