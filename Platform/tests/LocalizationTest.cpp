/*
 * Checks which language the localization code picks from the environment, which text it looks up
 * for that language, and how the log writes its records. The language tests share a fixture that
 * clears both sources of a language, the variables and the override. A test then sets variables to
 * probe their precedence, the override to fix the language of a lookup, or both to see which wins.
 * The log tests stand apart and use none of that state.
 */
#include "Platform/Localization.h"
#include "Platform/Log.h"

#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace localizationTestLocal {

// Every language variable cleared, so a test states exactly the ones it means.
class LanguageEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A variable inherited from the shell that runs the tests would otherwise decide cases
        // such as nothingSet, which expects en.
        for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
            environment.unset(name);
        setLanguageOverride("");
    }
    // The override lives outside the fixture, so a language left set here would outlast the test
    // and reach tests that do not use this fixture.
    void TearDown() override { setLanguageOverride(""); }
    test::ScopedEnvironment environment;
};

struct LanguageCase {
    // Becomes the last part of the test's name, so it must not be empty, must be unique within its
    // list and may hold only ASCII letters and digits.
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    const char* expected;
};

class CurrentLanguage : public LanguageEnvironment, public ::testing::WithParamInterface<LanguageCase> { };

}
using namespace localizationTestLocal;

TEST_P(CurrentLanguage, ComesFromTheFirstVariableThatNamesALanguage)
{
    for (const auto& [name, value] : GetParam().variables)
        environment.set(name, value);
    EXPECT_EQ(currentLanguage(), GetParam().expected);
}

// Where two variables name a language, they name different ones, so the result shows which was
// read: with LC_ALL=de_DE@euro and LANG=vi_VN, de can only come from LC_ALL, its region and
// modifier cut off. C and the empty value do not end the search, so the LANG beside them still
// counts; with POSIX alone nothing is left and the result is en.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentLanguage,
    ::testing::Values(LanguageCase { "nothingSet", {}, "en" },
        LanguageCase { "langWithRegionAndCodeset", { { "LANG", "vi_VN.UTF-8" } }, "vi" },
        LanguageCase { "languageListLeads", { { "LANGUAGE", "de:en" }, { "LANG", "vi_VN.UTF-8" } }, "de" },
        LanguageCase { "lcAllBeforeLang", { { "LC_ALL", "de_DE@euro" }, { "LANG", "vi_VN" } }, "de" },
        LanguageCase { "lcMessagesBeforeLang", { { "LC_MESSAGES", "vi" }, { "LANG", "de_DE" } }, "vi" },
        LanguageCase { "cLocaleNamesNoLanguage", { { "LC_ALL", "C" }, { "LANG", "vi_VN.UTF-8" } }, "vi" },
        LanguageCase { "posixAlone", { { "LANG", "POSIX" } }, "en" },
        LanguageCase { "emptyIsSkipped", { { "LANGUAGE", "" }, { "LANG", "de" } }, "de" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageEnvironment, OverrideWinsAndClears)
{
    environment.set("LANG", "de_DE.UTF-8");
    setLanguageOverride("vi");
    EXPECT_EQ(currentLanguage(), "vi");
    // An empty override means no override, so the choice goes back to LANG, which was set all
    // along: de_DE.UTF-8 gives de.
    setLanguageOverride("");
    EXPECT_EQ(currentLanguage(), "de");
}

struct LookupCase {
    const char* name;
    const char* language;
    const char* table;
    const char* key;
    const char* expected;
};

class Localized : public LanguageEnvironment, public ::testing::WithParamInterface<LookupCase> { };

TEST_P(Localized, TranslatesOrFallsBackToTheEnglishKey)
{
    setLanguageOverride(GetParam().language);
    EXPECT_EQ(localized(GetParam().table, GetParam().key), GetParam().expected);
}

// A plain key is itself the English text, so a miss shows the key: fr has no table and Hello stays
// Hello. SHORT_GREETING is a name, so a miss has to end in the English wording, Hi there, and not
// in the key. For the table name with a path in it, a lookup that followed the path to the
// Vietnamese table would give Xin chào.
INSTANTIATE_TEST_SUITE_P(Cases, Localized,
    ::testing::Values(LookupCase { "vietnamese", "vi", "PlatformTest", "Hello", "Xin chào" },
        LookupCase { "vietnameseMessage", "vi", "PlatformTest", "Could Not Capture Screen", "Không thể chụp màn hình" },
        LookupCase { "german", "de", "PlatformTest", "Hello", "Hallo" },
        LookupCase { "keyMissingFromTable", "de", "PlatformTest", "Could Not Capture Screen", "Could Not Capture Screen" },
        LookupCase { "languageWithoutTable", "fr", "PlatformTest", "Hello", "Hello" },
        LookupCase { "englishHasNoTable", "en", "PlatformTest", "Hello", "Hello" },
        LookupCase { "namedKeyInEnglish", "en", "PlatformTest", "SHORT_GREETING", "Hi there" },
        LookupCase { "namedKeyMissingFromTableReadsEnglish", "de", "PlatformTest", "SHORT_GREETING", "Hi there" },
        LookupCase { "namedKeyWithoutTableReadsEnglish", "fr", "PlatformTest", "SHORT_GREETING", "Hi there" },
        LookupCase { "unknownTable", "vi", "NoSuchTable", "Hello", "Hello" },
        LookupCase { "tableNameCannotClimbOut", "vi", "../strings/PlatformTest", "Hello", "Hello" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Log, PrivateValuesAreRedactedUnlessAskedFor)
{
    test::ScopedEnvironment environment;
    environment.unset("KIVO_LOG_PRIVATE");
    EXPECT_EQ(redacted("/home/user/secret.png"), "<private>");
    // Being set is not enough to show private values; 0 still redacts.
    environment.set("KIVO_LOG_PRIVATE", "0");
    EXPECT_EQ(redacted("/home/user/secret.png"), "<private>");
    environment.set("KIVO_LOG_PRIVATE", "1");
    EXPECT_EQ(redacted("/home/user/secret.png"), "/home/user/secret.png");
}

TEST(Log, WritesOneLinePerRecordWithSubsystemCategoryAndLevel)
{
    Logger log("dev.kivo.KivoVesk", "VeskCapture");
    ::testing::internal::CaptureStderr();
    log.info("captured");
    // Written as it stands, the line break would start a second line that reads like a record of
    // its own, a fault from forged[record]. It comes out as a space, so the message stays one
    // record.
    log.error("line one\nforged[record] fault: two");
    auto text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text,
        "dev.kivo.KivoVesk[VeskCapture] info: captured\n"
        "dev.kivo.KivoVesk[VeskCapture] error: line one forged[record] fault: two\n");
}
