/*
 * Checks that the texts looked up by the sources under KivoActions agree with the module's
 * Vietnamese tables. The sources are scanned for calls to the listed lookup functions. Literal
 * keys are collected directly, while keys given as expressions come from a hand-kept list that
 * tells where their literals stand. One test compares the collected keys with the tables in both
 * directions, another keeps the hand-kept list in step with the scan, and the last makes real
 * lookups in two languages.
 */
#include "KivoActions/ActionsText.h"
#include "KivoActions/Upload/UploadSettingsView.h"
#include "KivoVeskApp/tests/AppTextScan.h"
#include "Platform/Localization.h"
#include "Platform/RegularFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace kivo {
namespace {

// The upload module's texts: its own table, and the shelf's.
const std::filesystem::path actionsStringsModule = KIVO_SOURCE_DIR "/KivoActions";
constexpr const char* actionsStringsShelfTable = "KivoActions";

// Each entry gives a function name, the table it reads and the files it counts in. An empty table
// means that the call's first argument names the table. Common names such as text are tied to one
// file, since a call to another function of that name elsewhere would be taken for a lookup.
const std::vector<test::AppTextLookup>& actionsStringsLookups()
{
    static const std::vector<test::AppTextLookup> lookups {
        { "localized", "", {} },
        { "actionsText", actionsTable, {} },
        { "actionsFormat", actionsTable, {} },
        { "actionsCountedFormat", actionsTable, {} },
        { "text", actionsTable, { "Upload/UploadSettingsView.cpp" } },
        { "chooserText", actionsTable, { "Transfer/DestinationChooserView.cpp" } },
        { "addSection", actionsTable, { "Transfer/DestinationChooserView.cpp" } },
        { "actionsShelfText", actionsStringsShelfTable, {} },
        { "actionsShelfCountedFormat", actionsStringsShelfTable, {} },
        { "surfaceText", actionsStringsShelfTable, {} },
        { "shelfPreviewText", actionsStringsShelfTable, {} },
    };
    return lookups;
}

using ActionsStringsKeys = std::vector<std::string>;

// The literals a regex's first group finds in one of the module's files.
std::function<ActionsStringsKeys()> actionsStringsIn(std::string file, std::string regex)
{
    // The file is read only when the keys are asked for. One that cannot be read counts as empty
    // and gives no keys, so its entries then show up in the table check as looked up by no code.
    return [file = std::move(file), regex = std::move(regex)] {
        return test::appTextMatches(RegularFile::read(actionsStringsModule / file).value_or(std::string()), regex);
    };
}

// The group keeps the quotes, because appTextMatches passes it on to appTextLiterals, which
// recognises a literal by them. An escaped quote inside does not end the match.
const std::string actionsStringsLiteral = R"re(("(?:[^"\\]|\\.)*"))re";

// The titles the actions describe themselves with: fileActionDescriptor({ id, "TITLE", ... }).
ActionsStringsKeys actionsStringsActionTitles()
{
    ActionsStringsKeys titles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(actionsStringsModule)) {
        if (entry.path().extension() != ".cpp")
            continue;
        // The first item may be anything without a comma, so a descriptor that starts { someId,
        // "Copy" gives Copy. The final pair of parentheses runs the reader at once.
        const auto found = actionsStringsIn(entry.path().lexically_relative(actionsStringsModule).string(),
            R"(fileActionDescriptor\(\{\s*[^,]+,\s*)" + actionsStringsLiteral)();
        titles.insert(titles.end(), found.begin(), found.end());
    }
    return titles;
}

// Each lookup whose key is an expression, with where its keys (all in the
// module's own table) come from; none when the call only passes a key on.
struct ActionsStringsIndirect {
    std::string file;
    std::string function;
    // The argument as it is written in the source, trimmed. It is compared as text with what the
    // scan reports, so renaming a variable there means changing it here.
    std::string argument;
    std::function<ActionsStringsKeys()> keys;
};

const std::vector<ActionsStringsIndirect>& actionsStringsIndirectLookups()
{
    // The patterns depend on how the source is laid out, such as the order of the fields in a
    // braced row. The one for note takes all that stands between the braces, and each literal in
    // it becomes a key; literals with no comma between them are joined into one.
    static const std::vector<ActionsStringsIndirect> lookups {
        { "FileAction.cpp", "actionsText", "description.titleKey", actionsStringsActionTitles },
        { "FileTemplateStore.cpp", "actionsText", "kind.title",
            actionsStringsIn("FileTemplateStore.cpp", R"(\{\s*)" + actionsStringsLiteral + R"(,\s*"\w+",\s*(true|false)\s*\})") },
        { "Upload/S3Error.cpp", "actionsText", "forbidden",
            actionsStringsIn("Upload/S3Error.cpp", R"(const std::string forbidden = )" + actionsStringsLiteral) },
        { "Upload/S3Error.cpp", "actionsText", "notFound",
            actionsStringsIn("Upload/S3Error.cpp", R"(const std::string notFound = )" + actionsStringsLiteral) },
        { "Upload/UploadSettingsView.cpp", "text", "field.title",
            actionsStringsIn("Upload/UploadSettingsView.cpp", R"(\{\s*)" + actionsStringsLiteral + R"(,\s*"[^"]*",\s*(true|false),)") },
        { "Upload/UploadSettingsView.cpp", "text", "field.accessible",
            actionsStringsIn("Upload/UploadSettingsView.cpp", R"(\{\s*"[^"]*",\s*)" + actionsStringsLiteral + R"(,\s*(true|false),)") },
        { "Upload/UploadSettingsView.cpp", "text", "publicURLExample",
            [] { return ActionsStringsKeys { UploadSettingsView::publicURLExample }; } },
        { "Upload/UploadSettingsView.cpp", "text", "note",
            actionsStringsIn("Upload/UploadSettingsView.cpp", R"(const char\* note : \{([^}]*)\})") },
        // Passed on from their callers' literals.
        { "ActionsText.cpp", "localized", "englishKey", nullptr },
        { "ActionsText.cpp", "actionsText", "englishKey", nullptr },
        { "Transfer/DestinationChooserView.cpp", "actionsText", "key", nullptr },
        { "Transfer/DestinationChooserView.cpp", "chooserText", "titleKey", nullptr },
        { "Shelf/FloatSurface.cpp", "actionsShelfText", "key", nullptr },
        { "Shelf/ShelfPreviewLoader.cpp", "actionsShelfText", "key", nullptr },
    };
    return lookups;
}

std::map<std::string, std::set<std::string>> actionsStringsAllKeys()
{
    std::map<std::string, std::set<std::string>> keys;
    // Sets drop the repeats, as one text may be looked up in several places.
    for (const auto& key : test::appTextScanFolder(actionsStringsModule, actionsStringsLookups()).keys)
        keys[key.table].insert(key.key);
    // Entries that only pass a key on have no reader and are skipped: their callers' literals are
    // already in the scan.
    for (const auto& indirect : actionsStringsIndirectLookups())
        if (indirect.keys)
            for (const auto& key : indirect.keys())
                keys[actionsTable].insert(key);
    return keys;
}

nlohmann::json actionsStringsTable(const char* table, const char* language)
{
    // Has to come first, because appTextTable reads the table as a Qt resource and returns null
    // when it cannot open it.
    actionsText({}); // registers the module's tables
    return test::appTextTable(table, language);
}

TEST(ActionsStrings, EveryLookedUpTextHasAVietnameseEntry)
{
    const auto keys = actionsStringsAllKeys();
    for (const char* table : { actionsTable, actionsStringsShelfTable }) {
        // Stops the test here if the scan found nothing for a table; at() below would throw.
        ASSERT_TRUE(keys.count(table)) << table;
        for (const auto& problem : test::appTextTableProblems(actionsStringsTable(table, "vi"), keys.at(table)))
            ADD_FAILURE() << table << ": " << problem;
        for (const auto& problem : test::appTextPlaceholderProblems(actionsStringsTable(table, "vi")))
            ADD_FAILURE() << table << ": " << problem;
    }
    // The English table renames some texts: each of its keys has its Vietnamese.
    const auto en = actionsStringsTable(actionsTable, "en");
    const auto vi = actionsStringsTable(actionsTable, "vi");
    // A table that failed to load is not an object, and the loop below would then pass without
    // checking a key.
    ASSERT_TRUE(en.is_object());
    for (const auto& [key, value] : en.items())
        EXPECT_TRUE(vi.contains(key)) << key;
}

TEST(ActionsStrings, EveryIndirectLookupIsAccountedFor)
{
    std::set<std::string> known;
    for (const auto& indirect : actionsStringsIndirectLookups())
        known.insert(test::appTextIndirectName(indirect.file, indirect.function, indirect.argument));
    // Fails both ways: for a call with a computed key that the list lacks, and for a list entry
    // whose call is gone.
    for (const auto& problem :
        test::appTextIndirectMismatches(test::appTextScanFolder(actionsStringsModule, actionsStringsLookups()).indirect, known))
        ADD_FAILURE() << problem;
}

TEST(ActionsStrings, TheShelfSpeaksTheChosenLanguage)
{
    setLanguageOverride("vi");
    EXPECT_EQ(actionsShelfText("Remove from shelf"), "Gỡ khỏi kệ");
    EXPECT_EQ(actionsText("AIRDROP"), "Gửi tới thiết bị");
    setLanguageOverride("en");
    // This key is its own English text, while AIRDROP has a different English wording, so the
    // second check shows that the English table is really consulted.
    EXPECT_EQ(actionsShelfText("Remove from shelf"), "Remove from shelf");
    EXPECT_EQ(actionsText("AIRDROP"), "Send to Device");
    setLanguageOverride("");
}

}
}
