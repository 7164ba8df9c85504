/*
 * Checks what file actions have in common, using a probe action whose perform() returns a result
 * set by the test: how run() turns that result into outputs or an exception, which items are
 * accepted, and how errors and titles read with and without a translation. The two tests of
 * wording hold a FrameLanguage, because the language override is shared state that outlasts a
 * single call. The last two tests need no action: they encode option objects to JSON bytes and
 * decode bytes back into a small options type, with RecipeError as the way to fail.
 */
#include "KivoActions/ActionOptions.h"
#include "KivoActions/FileAction.h"
#include "KivoActions/FileActionError.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// A file action whose run answers what the test gives it.
class FrameProbeAction : public OptionlessFileAction {
public:
    JobResult answer;
    OperationDescriptor descriptor() const override { return fileActionDescriptor({ "action.probe", "COPY", "doc.on.doc" }); }
    JobResult perform(const OperationRequest&, const ProgressFunction&) override { return answer; }
    RecipeCapabilities recipeCapabilities() const override { return { 0x048 }; }
    std::string recipeSummary() const override { return "probe"; }

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<FrameProbeAction>(*this); }
};

// Keeps a language override for one scope. The destructor does not bring back the override that
// was set before, so when two of these overlap, the outer language is no longer in force once the
// inner one has ended.
struct FrameLanguage {
    explicit FrameLanguage(const char* language) { setLanguageOverride(language); }
    ~FrameLanguage() { setLanguageOverride(""); }
};

QUrl frameFile(const char* path) { return QUrl::fromLocalFile(path); }

TEST(FileActionFrame, ProcessFailsWithTheFirstFailureWordForWordAndOtherwiseAnswersTheOutputs)
{
    FrameProbeAction action;
    // Holds an output and two failures at once: runResult() passes the whole result on, while
    // run() throws with the first failure's text and returns no output. The % sign has to survive,
    // so that text must not be treated as a format.
    action.answer = JobResult::make({ .outputs = { frameFile("/a/1") },
        .failures = { { "one.txt", "first 100% broken" }, { "two.txt", "second" } }, .total = 2 });
    EXPECT_EQ(action.runResult({}, {}), action.answer);
    try {
        action.run({}, {});
        FAIL() << "a result with failures must fail";
    } catch (const FileActionError& error) {
        EXPECT_EQ(error.errorCase(), FileActionError::Case::failed);
        EXPECT_EQ(error.message(), "first 100% broken");
    }
    // /b stands before /a, so a sorted answer would fail: run() keeps the order of the outputs.
    action.answer = JobResult::make({ .outputs = { frameFile("/b"), frameFile("/a") }, .total = 2 });
    EXPECT_EQ(action.run({}, {}), (std::vector<QUrl> { frameFile("/b"), frameFile("/a") }));
}

TEST(FileActionFrame, TakesEveryFileURLButOnlyFilesForTheSendingActions)
{
    struct Case {
        FileItem item;
        bool anyFile;
        bool fileNotFolder;
    };
    // A folder suits file actions in general but not those that send a file, and a URL that is not
    // local is refused by both checks whatever its kind.
    const Case cases[] = {
        { FileItem(frameFile("/tmp/a.txt"), FileKind::other, 3), true, true },
        { FileItem(frameFile("/tmp/dir"), FileKind::folder, std::nullopt), true, false },
        { FileItem(QUrl("https://example.com/a.txt"), FileKind::other, 3), false, false },
        { FileItem(QUrl("sftp://host/dir"), FileKind::folder, std::nullopt), false, false },
    };
    FrameProbeAction action;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.url.toString().toStdString());
        EXPECT_EQ(action.isAvailable(c.item), c.anyFile);
        EXPECT_EQ(fileActionTakesFileURL(c.item), c.anyFile);
        EXPECT_EQ(fileActionTakesFileNotFolder(c.item), c.fileNotFolder);
    }
}

TEST(FileActionFrame, ErrorTextsPutTheNamesInPlaceWithoutLookingThemUpAgain)
{
    FrameLanguage untranslated("zz");
    struct Case {
        FileActionError error;
        const char* text;
    };
    // U+2068 and U+2069 isolate the writing direction of a file name, so a right-to-left name
    // cannot reorder the sentence around it. The text given to failed() is final: its %@ stays as
    // it is and is not filled in.
    const Case cases[] = {
        { FileActionError::unavailable("KDE Connect"), "KDE Connect is not available on this computer." },
        { FileActionError::failed("50% done %@"), "50% done %@" },
        { FileActionError::copyFailed("a.txt", "Disk full"), "Could not copy \"\u2068a.txt\u2069\": Disk full" },
        { FileActionError::originalKept("b.txt", "no permission"), "Copied \"\u2068b.txt\u2069\", original kept: no permission" },
        { FileActionError::destinationInsideSource("Photos"), "Cannot copy or move \"\u2068Photos\u2069\" into itself." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

TEST(FileActionFrame, TheShippedTableNamesThisComputerAndTitlesTheActions)
{
    FrameLanguage english("en");
    EXPECT_EQ(FileActionError::unavailable("KDE Connect").message(), "KDE Connect is not available on this computer.");
    OperationDescriptor descriptor = FrameProbeAction().descriptor();
    EXPECT_EQ(descriptor.title, "Copy To…");
    EXPECT_EQ(descriptor.kind, OperationKind::action);
    EXPECT_TRUE(descriptor.supportsBatch && descriptor.combinesItems && descriptor.producesFiles);
    // A language the app has no words for reads English, never the key.
    FrameLanguage untranslated("de");
    // Built while the second override is in force, so the title is looked up afresh under "de";
    // the id must not depend on the language.
    OperationDescriptor keyed = FrameProbeAction().descriptor();
    EXPECT_EQ(keyed.title, "Copy To…");
    EXPECT_EQ(keyed.id, descriptor.id);
}

std::vector<std::uint8_t> frameBytes(std::string_view text) { return { text.begin(), text.end() }; }

struct FrameSampleOptions {
    bool flag = false;
    std::string path;
    static FrameSampleOptions read(const ActionOptionsReader& reader) { return { reader.boolean("flag"), reader.text("path") }; }
};

TEST(ActionOptionsCoding, WritesCompactSortedObjectsWithEscapedSlashesAndWholeNumbers)
{
    // lifetime is a double here, which nlohmann's own dump would write as 3600.0. The encoder has
    // to write 3600, yet keep the fraction of 1.5 further down.
    nlohmann::json share = { { "stripGPS", true }, { "maxViewers", 3 }, { "lifetime", 3600.0 }, { "approveEachViewer", false } };
    auto written = encodeActionOptions(share);
    EXPECT_EQ(std::string(written.begin(), written.end()), R"({"approveEachViewer":false,"lifetime":3600,"maxViewers":3,"stripGPS":true})");
    auto filebin = encodeActionOptions({ { "removeLocation", true } });
    // Two braces, 16 characters for the quoted name, a colon and 4 for true make 23, which leaves
    // no room for a space or a line end.
    EXPECT_EQ(filebin.size(), 23u);
    auto rename = encodeActionOptions({ { "find", "a/b" }, { "lifetime", 1.5 } });
    EXPECT_EQ(std::string(rename.begin(), rename.end()), R"({"find":"a\/b","lifetime":1.5})");
    nlohmann::json back = readActionOptionsObject(rename, 1, "action.rename");
    EXPECT_EQ(back.at("find"), "a/b");
}

TEST(ActionOptionsCoding, ReadingRefusesOtherVersionsFirstThenMissingOrMistypedMembers)
{
    struct Case {
        const char* data;
        std::int64_t version;
        std::optional<RecipeError::Case> error;
    };
    // The version is judged before the data: "not json" gives unsupportedOptionsVersion with
    // version 2 but invalidOptions with version 1. Types are strict, so 1 is no boolean and null
    // is no text. The last row, without an expected error, shows that member order and unknown
    // members do not matter.
    const Case cases[] = {
        { R"({"flag":true,"path":"\/x"})", 2, RecipeError::Case::unsupportedOptionsVersion },
        { "not json", 2, RecipeError::Case::unsupportedOptionsVersion },
        { "{}", 1, RecipeError::Case::invalidOptions },
        { "[true]", 1, RecipeError::Case::invalidOptions },
        { "not json", 1, RecipeError::Case::invalidOptions },
        { R"({"flag":1,"path":"x"})", 1, RecipeError::Case::invalidOptions },
        { R"({"flag":true,"path":null})", 1, RecipeError::Case::invalidOptions },
        { R"({"path":"\/x","flag":true,"extra":1})", 1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        try {
            FrameSampleOptions options = decodeActionOptions<FrameSampleOptions>(frameBytes(c.data), c.version, "action.filebin");
            EXPECT_FALSE(c.error.has_value());
            EXPECT_TRUE(options.flag);
            EXPECT_EQ(options.path, "/x");
        } catch (const RecipeError& error) {
            ASSERT_TRUE(c.error.has_value()) << error.message();
            EXPECT_EQ(error.errorCase(), *c.error);
            EXPECT_EQ(error.text(), "action.filebin");
            // The version text is fixed and compared whole; for invalid options only the start is,
            // since the detail after the colon differs from case to case.
            if (*c.error == RecipeError::Case::unsupportedOptionsVersion)
                EXPECT_EQ(error.message(), "Options version 2 is unavailable for action.filebin.");
            else
                EXPECT_EQ(error.message().rfind("Invalid options for action.filebin: ", 0), 0u) << error.message();
        }
    }
}

}
}
