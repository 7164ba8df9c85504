/*
 * Checks how the permission texts pick a language and find a translation. A locale name is reduced
 * to one of a few languages. A lookup then uses that language's own table if there is one,
 * otherwise the shared catalogue, and falls back to the key itself. Most lookup tests write these
 * files into a temporary folder, while the last test reads the bundled ones.
 */
#include "KivoPermissions/PermissionStrings.h"
#include "Platform/Localization.h"

#include "testsupport/TemporaryFolder.h"

#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Call this after the folder has been filled, as the tests do, so that the result does not depend
// on when the files are read.
std::shared_ptr<const PermissionStringResources> stringsIn(const test::TemporaryFolder& folder)
{
    return std::make_shared<const PermissionStringResources>(QString::fromStdString(folder.path().string()));
}

// "Done" has an entry but no translations, so looking it up in any language gives the key back,
// just as for a key that is absent.
const char* stringsCatalogue = R"({"strings":{
  "Allow":{"localizations":{"ko":{"stringUnit":{"value":"허용"}},"ja":{"stringUnit":{"value":"許可"}}}},
  "Done":{"localizations":{}}}})";

}

TEST(PermissionStrings, LanguageFromLocaleNames)
{
    // Chinese is decided by region or script: TW, HK and Hant give zh-Hant, while CN and Hans fall
    // back to English. Encoding suffixes are ignored, but case is not, so "VI" counts as unknown.
    const std::pair<const char*, const char*> cases[] = {
        { "zh_TW.UTF-8", "zh-Hant" }, { "zh_HK", "zh-Hant" }, { "zh-Hant", "zh-Hant" }, { "zh_Hant_TW", "zh-Hant" },
        { "zh_CN.UTF-8", "en" }, { "zh-Hans", "en" }, { "vi_VN.UTF-8", "vi" }, { "ja_JP", "ja" }, { "ko", "ko" },
        { "de_DE", "en" }, { "C", "en" }, { "", "en" }, { "VI", "en" },
    };
    for (const auto& [locale, language] : cases)
        EXPECT_EQ(PermissionStrings::languageForLocale(locale), language) << locale;
    EXPECT_EQ(PermissionStrings("fr").language(), "en");
    EXPECT_EQ(PermissionStrings("zh-Hant").language(), "zh-Hant");
}

// The interface language chosen in the settings (set at start as the
// override) wins over the session's locale, as for every other text.
TEST(PermissionStrings, TheChosenInterfaceLanguageWinsOverTheSession)
{
    // The override is global to the process, so the destructor clears it on every way out of the
    // test and later tests start without it.
    struct OverrideReset {
        ~OverrideReset() { setLanguageOverride(""); }
    } reset;
    const QByteArray oldLanguage = qgetenv("LANGUAGE");
    // Fixes the session's language, so the second expectation gives English whatever locale the
    // machine uses.
    qputenv("LANGUAGE", "en_US");
    setLanguageOverride("vi");
    EXPECT_EQ(PermissionStrings::forSession().language(), "vi");
    setLanguageOverride("");
    EXPECT_EQ(PermissionStrings::forSession().language(), "en");
    // A null value means that the variable was not set. Writing it back would create an empty
    // variable, so it is removed instead.
    if (oldLanguage.isNull())
        qunsetenv("LANGUAGE");
    else
        qputenv("LANGUAGE", oldLanguage);
}

TEST(PermissionStrings, TableWinsOverCatalogueEvenWithoutTheKey)
{
    test::TemporaryFolder folder;
    // The table lacks "Allow" although the catalogue below has it in Japanese, so the lookup gives
    // the key and not that translation.
    folder.write("strings/ja.json", R"({"Done":"完了"})");
    folder.write("Localizable.xcstrings", stringsCatalogue);
    const PermissionStrings japanese("ja", stringsIn(folder));
    EXPECT_EQ(japanese.lookup("Done"), "完了");
    EXPECT_EQ(japanese.lookup("Allow"), "Allow") << "a language with a table never reads the catalogue";
}

TEST(PermissionStrings, CatalogueAnswersWithoutATable)
{
    test::TemporaryFolder folder;
    folder.write("Localizable.xcstrings", stringsCatalogue);
    const PermissionStrings korean("ko", stringsIn(folder));
    EXPECT_EQ(korean.lookup("Allow"), "허용");
    EXPECT_EQ(korean.lookup("Done"), "Done");
    EXPECT_EQ(korean.lookup("Missing key"), "Missing key");
}

TEST(PermissionStrings, ABrokenCatalogueCountsAsAbsent)
{
    // The cases are a translation without its stringUnit, a value that is a number, an entry
    // without localizations, and text that is not JSON. In the third, "Done" is well formed and
    // still comes back untranslated: one bad entry discards the whole catalogue, not just itself.
    for (const char* broken : { R"({"strings":{"Allow":{"localizations":{"ko":{"value":"x"}}}}})",
             R"({"strings":{"Allow":{"localizations":{"ko":{"stringUnit":{"value":3}}}}}})",
             R"({"strings":{"Allow":{"comment":"no localizations"},"Done":{"localizations":{"ko":{"stringUnit":{"value":"x"}}}}}})",
             "not json" }) {
        test::TemporaryFolder folder;
        folder.write("Localizable.xcstrings", broken);
        const PermissionStrings korean("ko", stringsIn(folder));
        EXPECT_EQ(korean.lookup("Done"), "Done") << broken;
        EXPECT_EQ(korean.lookup("Allow"), "Allow") << broken;
    }
}

TEST(PermissionStrings, FormatsAppNameAndCounts)
{
    const PermissionStrings english("en");
    EXPECT_EQ(english.format("Turn on %@", QStringLiteral("Kivo Vesk")), QStringLiteral("Turn on Kivo Vesk"));
    // Placeholders are filled from left to right, so 2 and 3 become "2 of 3 ready".
    EXPECT_EQ(english.format("%lld of %lld ready", 2, 3), QStringLiteral("2 of 3 ready"));
}

TEST(PermissionStrings, BundledCatalogueTranslatesTheSetup)
{
    EXPECT_EQ(PermissionStrings("en").lookup("Allow"), "Allow");
    for (const char* language : { "vi", "ja", "ko", "zh-Hant" })
        EXPECT_NE(PermissionStrings(language).lookup("Set up later"), "Set up later") << language;
}
