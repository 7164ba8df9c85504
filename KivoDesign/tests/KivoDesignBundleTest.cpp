/*
 * Checks text lookup and percent wording in English and Vietnamese. The language is a setting
 * shared by the tests, so each one chooses it before looking anything up.
 */
#include "KivoDesign/KivoDesignBundle.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivo;

namespace {

struct LanguageFixture : testing::Test {
    void TearDown() override { setLanguageOverride(""); }
};

TEST_F(LanguageFixture, EveryKeyHasEnglishAndVietnameseText)
{
    setLanguageOverride("en");
    // In English the key is itself the text.
    for (auto key : { "Quality", "On", "Off", "%lld percent" })
        EXPECT_EQ(KivoDesignBundle::text(key), key);
    setLanguageOverride("vi");
    EXPECT_EQ(KivoDesignBundle::text("Quality"), "Chất lượng");
    EXPECT_EQ(KivoDesignBundle::text("On"), "Bật");
    EXPECT_EQ(KivoDesignBundle::text("Off"), "Tắt");
    EXPECT_EQ(KivoDesignBundle::text("%lld percent"), "%lld phần trăm");
}

TEST_F(LanguageFixture, PercentTextFillsTheWholeNumberIn)
{
    setLanguageOverride("en");
    EXPECT_EQ(KivoDesignBundle::percentText(0), "0 percent");
    EXPECT_EQ(KivoDesignBundle::percentText(-3), "-3 percent");
    // The largest 64-bit value shows that the number is not narrowed on its way into the text.
    EXPECT_EQ(KivoDesignBundle::percentText(std::numeric_limits<std::int64_t>::max()), "9223372036854775807 percent");
}

TEST_F(LanguageFixture, UnknownKeysComeBackUnchanged)
{
    setLanguageOverride("vi");
    EXPECT_EQ(KivoDesignBundle::text("Not a key"), "Not a key");
}

}
