/*
 * Tests the catalogue and the app locator together. The first two tests use the bundled products
 * and the locale mapping; the third writes small JSON files to a temporary folder to drive load().
 * The locator test replaces both system functions with lambdas over local variables, so each step
 * changes the information list or the descriptor and asks again.
 */
#include "KivoEcosystem/KivoAppLocator.h"
#include "KivoEcosystem/KivoCatalog.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

TEST(KivoCatalogTest, BundledCatalogueListsEveryProduct)
{
    auto products = KivoCatalog::products();
    // Goes through the enum's own array, so a product added in code but not in the bundled file
    // fails here by name.
    for (auto id : allKivoProducts)
        EXPECT_TRUE(std::any_of(products.begin(), products.end(), [&](const auto& d) { return d.id == id; })) << rawValue(id);
    EXPECT_EQ(KivoCatalog::productPageURL(KivoProductID::vesk, "ja-JP"), "https://kivo.app/ja/vesk");
    EXPECT_EQ(KivoCatalog::productPageURL(KivoProductID::vesk, "en-US"), "https://kivo.app/vesk");
}

TEST(KivoCatalogTest, LanguagePrefixes)
{
    // The script or the region alone is enough for "/zh-tw", while "zh" without either has no
    // prefix.
    std::pair<const char*, const char*> cases[] = { { "ja-JP", "/ja" }, { "vi", "/vi" }, { "ko-KR", "/ko" },
        { "zh-Hant-HK", "/zh-tw" }, { "zh-Hant", "/zh-tw" }, { "zh-TW", "/zh-tw" }, { "zh-Hans-TW", "/zh-tw" },
        { "zh-Hans", "" }, { "zh-CN", "" }, { "zh", "" }, { "en-US", "" }, { "fr", "" }, { "", "" } };
    for (auto [locale, prefix] : cases)
        EXPECT_EQ(KivoCatalog::languagePrefix(locale), prefix) << locale;
}

TEST(KivoCatalogTest, DamagedOrMissingFilesAreLoadErrors)
{
    kivo::test::TemporaryFolder folder;
    EXPECT_THROW(KivoCatalog::load((folder / "missing.json").string()), KivoCatalogError);
    // All required keys are present and valid except the id, so the unknown product alone must
    // cause the error.
    auto unknown = folder.write("p.json", R"([{"id":"nope","kind":"host","status":"beta","productPath":"/x","minimumBridgeVersion":1}])");
    EXPECT_THROW(KivoCatalog::load(unknown.string()), KivoCatalogError);
    // The extra key and the absent optional ones must not stop the load.
    auto good = folder.write("q.json",
        R"([{"id":"kit","kind":"host","status":"beta","productPath":"/x","minimumBridgeVersion":1,"extra":true}])");
    EXPECT_EQ(KivoCatalog::load(good.string()).at(0).productPath, "/x");
}

TEST(KivoAppLocatorTest, BridgeVersionRules)
{
    KivoProductDescriptor descriptor;
    descriptor.bundleID = "app.kivo.KivoKit";
    descriptor.minimumBridgeVersion = 2;
    // Null makes the reader lambda return nothing, as for a list that can't be read.
    nlohmann::json info;
    bool resolved = false;
    KivoAppLocator locator([&](const std::string&) -> std::optional<std::string> {
        resolved = true;
        return "/opt/kivo-kit";
    },
        [&](const std::string&) -> std::optional<nlohmann::json> {
            if (info.is_null())
                return std::nullopt;
            return info;
        });
    info = { { "KivoBridgeVersion", 2 } };
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::installed("/opt/kivo-kit", 2));
    // Neither true nor the text "3" is taken as a number. Both leave version 0, which is below the
    // required 2.
    info = { { "KivoBridgeVersion", true } };
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::outdated("/opt/kivo-kit"));
    info = { { "KivoBridgeVersion", "3" } };
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::outdated("/opt/kivo-kit"));
    info = nullptr;
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::outdated("/opt/kivo-kit"));
    // With a minimum of 0, even an unreadable list is enough, since its version counts as 0.
    descriptor.minimumBridgeVersion = 0;
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::installed("/opt/kivo-kit", 0));
    descriptor.bundleID.reset();
    // Cleared again because the earlier calls set it. It must stay false: without a bundle ID the
    // resolver is not asked.
    resolved = false;
    EXPECT_EQ(locator.locate(descriptor), KivoInstallState::notInstalled());
    EXPECT_FALSE(resolved);
}

}
