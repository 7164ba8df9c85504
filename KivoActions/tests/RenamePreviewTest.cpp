/*
 * Pins down how a batch rename is previewed: options and an index give a proposed name, and
 * validation then marks the rows that cannot be applied. The first tests call RenamePreview::row
 * on paths that need not exist, so only the name logic counts. The fixture tests run validate on
 * real files in a temporary folder, and one test runs both stages through rows. The last tests
 * cover the options themselves, their JSON form and the stricter check that throws a RecipeError.
 */
#include "KivoActions/Rename/RenamePreview.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>


namespace kivo {
namespace {

// The name computation has its own wording for an empty name; validate() reports a longer message
// that also lists the forbidden characters.
const std::string previewEmptyName = "Name cannot be empty.";
const std::string previewNumbering = "Number start must be nonnegative and padding must be 1–12.";

// Starts from the default options, so a case states only what it changes. The expected names below
// rely on those defaults: numbering starts at 1, is padded to 3 digits and follows the name.
RenameOptions previewOptions(std::function<void(RenameOptions&)> set)
{
    RenameOptions options;
    set(options);
    return options;
}

TEST(RenamePreview, ProposedNamesFollowTheOptions)
{
    // One row computation. When numbering is invalid, newName is the unchanged original name and
    // message carries the reason; an emptied name is still returned as computed, such as ".txt".
    struct Case {
        const char* name;
        FileKind kind;
        std::int64_t index;
        RenameOptions options;
        std::string newName;
        std::optional<std::string> message;
    };
    // The extension stays out of every change, and only the last dot starts it: "archive.tar.gz"
    // with suffix "-old" gives "archive.tar-old.gz". A leading dot is no extension, so ".bashrc"
    // takes its prefix after the dot, and a folder has none at all, so "My.Folder" gets " 2" at
    // its end. INT64_MAX with index 1 would overflow, and must give the numbering message instead
    // of a wrapped number.
    const std::vector<Case> cases = {
        { "photo.JPG", FileKind::image, 0, previewOptions([](auto& o) {
              // Replacement comes first and letter case last: "photo" becomes "img", start 1 plus
              // index 0 adds "001", and uppercase gives "IMG001" while ".JPG" is left as it was.
              o.find = "photo"; o.replace = "img"; o.numbering = true; o.letterCase = RenameOptions::LetterCase::uppercase; }),
            "IMG001.JPG", std::nullopt },
        { ".bashrc", FileKind::other, 0, previewOptions([](auto& o) { o.prefix = "x"; }), ".xbashrc", std::nullopt },
        { "archive.tar.gz", FileKind::other, 0, previewOptions([](auto& o) { o.suffix = "-old"; }), "archive.tar-old.gz", std::nullopt },
        { "My.Folder", FileKind::folder, 0, previewOptions([](auto& o) { o.suffix = " 2"; }), "My.Folder 2", std::nullopt },
        { "a.txt", FileKind::other, 2, previewOptions([](auto& o) { o.numbering = true; o.numberStart = 998; }), "a1000.txt", std::nullopt },
        { "a.txt", FileKind::other, 2, previewOptions([](auto& o) { o.numbering = true; o.numberStart = 0; o.numberPadding = 1; }), "a2.txt", std::nullopt },
        { "a.txt", FileKind::other, 0, previewOptions([](auto& o) {
              // A leading number goes in front of the prefix too, so the order is "001", "p-",
              // "a".
              o.numbering = true; o.numberPosition = RenameOptions::NumberPosition::prefix; o.prefix = "p-"; }), "001p-a.txt", std::nullopt },
        { "a.txt", FileKind::other, 0, previewOptions([](auto& o) { o.numbering = true; o.numberPadding = 0; }), "a.txt", previewNumbering },
        { "a.txt", FileKind::other, 0, previewOptions([](auto& o) { o.numbering = true; o.numberPadding = 13; }), "a.txt", previewNumbering },
        { "a.txt", FileKind::other, 0, previewOptions([](auto& o) { o.numbering = true; o.numberStart = -1; }), "a.txt", previewNumbering },
        { "a.txt", FileKind::other, 1, previewOptions([](auto& o) { o.numbering = true; o.numberStart = INT64_MAX; }), "a.txt", previewNumbering },
        { "a.txt", FileKind::other, 0, previewOptions([](auto& o) { o.find = "a"; }), ".txt", previewEmptyName },
        { "   .txt", FileKind::other, 0, RenameOptions {}, "   .txt", previewEmptyName },
        { "hello world.txt", FileKind::other, 0, previewOptions([](auto& o) {
              // The prefix is joined before the letter case is applied, which is why "my " comes
              // out as "My ".
              o.prefix = "my "; o.letterCase = RenameOptions::LetterCase::titleCase; }), "My Hello World.txt", std::nullopt },
        { "MiXeD.TXT", FileKind::other, 0, previewOptions([](auto& o) { o.letterCase = RenameOptions::LetterCase::lowercase; }), "mixed.TXT", std::nullopt },
        // "e" + combining acute is found by the composed spelling.
        { "Cafe\xCC\x81 menu.txt", FileKind::other, 0, previewOptions([](auto& o) { o.find = "Caf\xC3\xA9"; o.replace = "Bar"; }),
            "Bar menu.txt", std::nullopt },
        { "straße.txt", FileKind::other, 0, previewOptions([](auto& o) { o.letterCase = RenameOptions::LetterCase::uppercase; }),
            "STRASSE.txt", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files do not exist, so a row computed here depends on the name, kind, index and
        // options, and no folder access may be asked for.
        const FileItem item(QUrl::fromLocalFile(QString("/nowhere/") + QString::fromUtf8(c.name)), c.kind, std::nullopt);
        const RenameRow row = RenamePreview::row(item, c.index, c.options);
        EXPECT_EQ(row.newName, c.newName);
        EXPECT_EQ(row.error, c.message);
        EXPECT_FALSE(row.requiresFolderAccess);
    }
}

TEST(RenamePreview, NumbersThreeItemsPastThePadding)
{
    // Padding is a minimum width and never cuts digits: 998 + 2 is written as "1000" although the
    // padding is 3.
    const RenameOptions options = previewOptions([](auto& o) { o.numbering = true; o.numberStart = 998; });
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(RenamePreview::row(FileItem(QUrl::fromLocalFile("/x/f.txt"), FileKind::other, std::nullopt), i, options).newName);
    EXPECT_EQ(names, (std::vector<std::string> { "f998.txt", "f999.txt", "f1000.txt" }));
}

// Gives each test its own empty folder, so a name counts as taken only if the test wrote it.
class RenamePreviewOnDisk : public ::testing::Test {
protected:
    FileItem item(const std::string& relative) const
    {
        return FileItem(fileActionUrl(folder / relative));
    }
    // Sets the proposed name directly, without going through the options. The row starts with no
    // error and no access flag, so anything found there later was set by validate().
    RenameRow row(const std::string& relative, const std::string& newName) const
    {
        return RenameRow { fileActionUrl(folder / relative), newName, std::nullopt, false };
    }
    test::TemporaryFolder folder;
};

TEST_F(RenamePreviewOnDisk, ValidationMessagesByCase)
{
    fileActionWrite(folder / "a.txt", "a");
    fileActionWrite(folder / "b.txt", "b");
    fileActionWrite(folder / "taken.txt", "t");
    std::filesystem::create_directories(folder / "dir/sub");
    fileActionWrite(folder / "dir/inner.txt", "i");
    fileActionWrite(folder / "dir/sub/x.txt", "x");
    // The limit counts the extension: 251 + 4 bytes is exactly 255 and passes, 252 + 4 is one too
    // many.
    const std::string long255 = std::string(251, 'n') + ".txt";
    const std::string long256 = std::string(252, 'n') + ".txt";

    // messages holds one entry per row, in the same order; nullopt means the row must come back
    // without an error.
    struct Case {
        const char* what;
        std::vector<RenameRow> rows;
        std::vector<std::optional<std::string>> messages;
    };
    // Sources are compared as resolved paths, so "./a.txt" and "a.txt" are the same one.
    // Destination names are compared without regard to case or Unicode composition, and only
    // within one folder. A name already on disk is no clash when its holder is itself in the
    // batch, which is what permits the a/b swap. For a folder selected with its contents, the
    // inner row gets the error and the folder's row stays valid.
    const std::vector<Case> cases = {
        { "fine", { row("a.txt", "c.txt") }, { std::nullopt } },
        { "unchanged name", { row("a.txt", "a.txt") }, { std::nullopt } },
        { "case only, the clash is the source itself", { row("a.txt", "A.txt") }, { std::nullopt } },
        { "empty", { row("a.txt", "") }, { "Name cannot be empty, . or .., or contain /, : or NUL." } },
        { "dot dot", { row("a.txt", "..") }, { "Name cannot be empty, . or .., or contain /, : or NUL." } },
        { "slash", { row("a.txt", "x/y") }, { "Name cannot be empty, . or .., or contain /, : or NUL." } },
        { "colon", { row("a.txt", "x:y") }, { "Name cannot be empty, . or .., or contain /, : or NUL." } },
        { "255 bytes", { row("a.txt", long255) }, { std::nullopt } },
        { "256 bytes", { row("a.txt", long256) }, { "Name is too long (maximum 255 UTF-8 bytes)." } },
        { "selected twice", { row("a.txt", "c.txt"), row("./a.txt", "d.txt") },
            { "This source was selected more than once.", "This source was selected more than once." } },
        { "names differing only in case", { row("a.txt", "New.txt"), row("b.txt", "new.TXT") },
            { "Duplicate destination name.", "Duplicate destination name." } },
        { "names differing only in composition", { row("a.txt", "Caf\xC3\xA9.txt"), row("b.txt", "Cafe\xCC\x81.txt") },
            { "Duplicate destination name.", "Duplicate destination name." } },
        { "same name in different folders", { row("a.txt", "same.txt"), row("dir/inner.txt", "same.txt") }, { std::nullopt, std::nullopt } },
        { "a folder and its contents", { row("dir", "dir2"), row("dir/sub/x.txt", "y.txt") },
            { std::nullopt, "Select a folder or its contents, not both." } },
        { "name taken outside the batch", { row("a.txt", "TAKEN.txt") }, { "A file or folder with this name already exists." } },
        { "swap inside the batch", { row("a.txt", "b.txt"), row("b.txt", "a.txt") }, { std::nullopt, std::nullopt } },
        { "gone source wins over a bad name", { row("gone.txt", "x/y") }, { "Source no longer exists." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<RenameRow> rows = RenamePreview::validate(c.rows);
        // Fatal on purpose, since the loop below indexes messages by row.
        ASSERT_EQ(rows.size(), c.messages.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].error, c.messages[i]) << "row " << i;
            EXPECT_EQ(rows[i].source, c.rows[i].source);
            // Every error in this table blocks Apply; the folder access message in the next test
            // is the one that does not.
            EXPECT_EQ(rows[i].blocksApply(), c.messages[i].has_value());
        }
    }
}

// A folder that cannot be listed (here: not there yet, which root cannot
// read past either) asks for access instead of guessing.
TEST_F(RenamePreviewOnDisk, UnlistableFolderAsksForAccessAndIsClearedOnceReadable)
{
    // The second row shows the order of checks: ".." is wrong whatever the folder holds, so it is
    // reported as a bad name and no access is requested for it.
    std::vector<RenameRow> rows = RenamePreview::validate({ row("later/a.txt", "b.txt"), row("later/x.txt", "..") });
    EXPECT_EQ(rows[0].error, "Folder access is required to check existing names; Apply will request it.");
    EXPECT_TRUE(rows[0].requiresFolderAccess);
    // The row must stay applicable, because Apply is the step that asks for the access.
    EXPECT_FALSE(rows[0].blocksApply());
    EXPECT_EQ(rows[1].error, "Name cannot be empty, . or .., or contain /, : or NUL.");
    EXPECT_FALSE(rows[1].requiresFolderAccess);

    std::filesystem::create_directory(folder / "later");
    fileActionWrite(folder / "later/a.txt", "a");
    // The earlier result is fed back in, so the first row arrives with its old message and flag
    // set. validate() has to clear both instead of only adding errors.
    rows = RenamePreview::validate(rows);
    EXPECT_EQ(rows[0].error, std::nullopt);
    EXPECT_FALSE(rows[0].requiresFolderAccess);
}

TEST_F(RenamePreviewOnDisk, RowsComputeThenValidateTheSelection)
{
    fileActionWrite(folder / "one.txt", "1");
    fileActionWrite(folder / "two.txt", "2");
    fileActionWrite(folder / "Pic-002.txt", "taken");
    // For "one.txt" the find text removes the whole stem, yet prefix and number still leave
    // "Pic-001". "two.txt" has no match and becomes "Pic-two002", so the existing "Pic-002.txt" is
    // not in its way.
    const RenameOptions options = previewOptions([](auto& o) { o.prefix = "Pic-"; o.find = "one"; o.replace = ""; o.numbering = true; });
    const std::vector<RenameRow> rows = RenamePreview::rows({ item("one.txt"), item("two.txt") }, options);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].newName, "Pic-001.txt");
    EXPECT_EQ(rows[0].error, std::nullopt);
    EXPECT_EQ(rows[1].newName, "Pic-two002.txt");
    EXPECT_EQ(rows[1].error, std::nullopt);
}

TEST(RenameOptions, JsonNeedsEveryKeyAndKnownCases)
{
    RenameOptions options = previewOptions([](auto& o) {
        o.find = "a"; o.replace = "b"; o.numbering = true; o.numberStart = 7;
        o.numberPosition = RenameOptions::NumberPosition::prefix; o.letterCase = RenameOptions::LetterCase::titleCase; });
    // The ordered type keeps the keys in insertion order, which lets the next check compare the
    // exact text.
    const nlohmann::ordered_json json = options.json();
    EXPECT_EQ(json.dump(), R"({"find":"a","replace":"b","prefix":"","suffix":"","numbering":true,"numberStart":7,"numberPadding":3,"numberPosition":"prefix","letterCase":"titleCase"})");
    EXPECT_EQ(RenameOptions::fromJson(nlohmann::json::parse(json.dump())), options);

    // Each key is tried twice, once absent and once holding an array, a type that none of the
    // fields accepts. Neither may fall back to a default value.
    for (const char* key : { "find", "replace", "prefix", "suffix", "numbering", "numberStart", "numberPadding", "numberPosition", "letterCase" }) {
        SCOPED_TRACE(key);
        nlohmann::json missing = nlohmann::json::parse(json.dump());
        missing.erase(key);
        EXPECT_THROW(RenameOptions::fromJson(missing), RenameOptionsDecodingError);
        nlohmann::json wrong = nlohmann::json::parse(json.dump());
        wrong[key] = nlohmann::json::array();
        EXPECT_THROW(RenameOptions::fromJson(wrong), RenameOptionsDecodingError);
    }
    // A string of the right type still fails when it names no known letter case.
    nlohmann::json unknownCase = nlohmann::json::parse(json.dump());
    unknownCase["letterCase"] = "sentence";
    EXPECT_THROW(RenameOptions::fromJson(unknownCase), RenameOptionsDecodingError);
}

TEST(RenameOptions, ValidationRefusesWhatARecipeMustNotKeep)
{
    // The NUL case passes its length of 3 explicitly; built from the bare literal, the string
    // would end at "a" and be valid.
    const std::vector<std::pair<const char*, std::function<void(RenameOptions&)>>> bad = {
        { "negative start", [](auto& o) { o.numberStart = -1; } },
        { "padding 0", [](auto& o) { o.numberPadding = 0; } },
        { "padding 13", [](auto& o) { o.numberPadding = 13; } },
        { "slash in prefix", [](auto& o) { o.prefix = "a/b"; } },
        { "colon in suffix", [](auto& o) { o.suffix = "a:b"; } },
        { "NUL in replacement", [](auto& o) { o.replace = std::string("a\0b", 3); } },
    };
    for (const auto& [what, set] : bad) {
        SCOPED_TRACE(what);
        try {
            previewOptions(set).validate();
            // Not fatal, so the remaining cases still run after one is wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const RecipeError& error) {
            EXPECT_EQ(error.errorCase(), RecipeError::Case::invalidOptions);
            EXPECT_NE(std::string(error.what()).find("Use valid name components, a nonnegative number start, and padding from 1 to 12."), std::string::npos);
        }
    }
    // The find text is only searched for and never becomes part of a name, so "/" and ":" are
    // allowed in it. Padding 12 and start 0 are the outermost accepted values.
    EXPECT_NO_THROW(previewOptions([](auto& o) { o.find = "a/b:c"; o.numberPadding = 12; o.numberStart = 0; }).validate());
}

}
}
