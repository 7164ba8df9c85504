/*
 * Runs chains of scripted steps through WorkflowRunner and checks what is published, what is
 * reported and what is left behind. A WritingStep hands the folder it is given and its input to a
 * function supplied by the test, so each case can produce good files, wrong files or an exception.
 * The runner receives a private folder for its work, and the tests expect that folder to be empty
 * after a run, whether the chain succeeded or failed.
 */
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Recipes/WorkflowRunner.h"

#include "Platform/Error.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kivo {
namespace {

// A chain step of the test's own: writes what the script says into its step folder.
class WritingStep : public OptionlessRecipeOperation {
public:
    std::function<std::vector<QUrl>(const std::filesystem::path& folder, const FileItem& input)> write;
    std::string title = "Write";
    // With no value the step reports no message.
    std::optional<std::string> note;

    OperationDescriptor descriptor() const override { return { "image.write", OperationKind::tool, title, std::nullopt, true, false, false, true, true }; }
    bool isAvailable(const FileItem& item) const override { return item.kind == FileKind::image; }
    // Needs a request with an output directory and at least one item, since both are used without
    // a check.
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override
    {
        progress(0.5);
        // Progress that is not a number must not upset the runner: the first test still expects
        // sorted values that end at 1.0.
        progress(std::nan(""));
        return write(request.outputDirectory->toLocalFile().toStdString(), request.items.front());
    }
    // Runs the step and adds the note to its result, which is how a step's message reaches the
    // runner.
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override
    {
        auto outputs = run(request, progress);
        return JobResult::make({ .outputs = outputs, .total = 1, .message = note });
    }
    RecipeCapabilities recipeCapabilities() const override { return { 0x007 }; }
    std::string recipeSummary() const override { return title; }

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<WritingStep>(*this); }
};

// The stream is a temporary, so the file is written and closed before the URL is returned. Missing
// folders are not created; a caller that wants a subfolder must make it first.
QUrl writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path) << bytes;
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

std::shared_ptr<WritingStep> step(std::function<std::vector<QUrl>(const std::filesystem::path&, const FileItem&)> write)
{
    auto operation = std::make_shared<WritingStep>();
    operation->write = std::move(write);
    return operation;
}

// Fills in the workflow directly, without a registry to validate it. That lets chains with no
// steps or with nine steps reach the runner, which has to refuse them itself.
ValidatedWorkflow chainOf(std::vector<std::shared_ptr<FileOperation>> operations)
{
    ValidatedWorkflow workflow;
    workflow.operations = std::move(operations);
    workflow.summary = "Chain";
    return workflow;
}

TEST(WorkflowRunner, EachImageGoesThroughEveryStepAndOnlyTheLastIsPublished)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "private");
    auto input = folder.write("photo.png", "original");
    auto first = step([](const std::filesystem::path& at, const FileItem&) { return std::vector<QUrl> { writeFile(at / "one.png", "first") }; });
    first->note = "shrunk";
    // Reads the file it was given and adds to it, so "first+second" can only appear if the first
    // step's output became the second step's input.
    auto second = step([](const std::filesystem::path& at, const FileItem& in) {
        std::ifstream previous(in.url.toLocalFile().toStdString());
        std::string bytes((std::istreambuf_iterator<char>(previous)), {});
        return std::vector<QUrl> { writeFile(at / "two.PNG", bytes + "+second") };
    });
    WorkflowRunner runner(chainOf({ first, second }), {}, folder / "private");
    EXPECT_EQ(runner.descriptor().id, "workflow.chain");
    std::vector<double> progress;
    JobResult result = runner.runResult({ { FileItem(QUrl::fromLocalFile(QString::fromStdString(input.string()))) }, std::nullopt },
        [&](double p) { progress.push_back(p); });
    ASSERT_EQ(result.outputs.size(), 1u) << (result.failures.empty() ? "" : result.failures[0].message);
    // The name comes from the input and not from "two.PNG". With no output folder set, the result
    // goes beside "photo.png", which is taken, so the counter gives "photo 2.png".
    EXPECT_EQ(result.outputs[0].fileName(), "photo 2.png");
    EXPECT_EQ(folder.read("photo 2.png"), "first+second");
    EXPECT_EQ(folder.read("photo.png"), "original");
    // A step's note is prefixed with the file, the step's number counted from one, and its title.
    EXPECT_EQ(result.message, "photo.png · Step 1 · Write: shrunk");
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::filesystem::is_empty(folder / "private")) << "no chain folder is left";
}

TEST(WorkflowRunner, StepsThatDoNotGiveOnePrivateImageFailTheirItemOnly)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "private");
    auto url = [&](const char* name) { return FileItem(QUrl::fromLocalFile(QString::fromStdString(folder.write(name, "x").string()))); };
    struct Case {
        std::function<std::vector<QUrl>(const std::filesystem::path&, const FileItem&)> write;
        std::string message;
    };
    const std::string privateFile = "Step 1 · Write: The step did not produce one private image file.";
    // The first three cases break the rule of one file directly in the step's own folder: two
    // files, a file in a subfolder, and a file elsewhere. A single "a.txt" in the right place
    // passes that rule and fails on its kind, hence the other message.
    const Case cases[] = {
        { [](auto& at, auto&) { return std::vector<QUrl> { writeFile(at / "a.png", "1"), writeFile(at / "b.png", "2") }; }, privateFile },
        { [](auto& at, auto&) { std::filesystem::create_directory(at / "sub"); return std::vector<QUrl> { writeFile(at / "sub/a.png", "1") }; }, privateFile },
        { [&](auto&, auto&) { return std::vector<QUrl> { writeFile(folder / "outside.png", "1") }; }, privateFile },
        { [](auto& at, auto&) { return std::vector<QUrl> { writeFile(at / "a.txt", "1") }; }, "Step 1 · Write: The step did not produce an image." },
        { [](auto&, auto&) -> std::vector<QUrl> { throw Error("Decoder failed."); }, "Step 1 · Write: Decoder failed." },
        // A file-system error names the file, never the private folder's full paths.
        { [](auto& at, auto&) -> std::vector<QUrl> {
             throw std::filesystem::filesystem_error("cannot write", at / "a.png", std::make_error_code(std::errc::no_space_on_device));
         },
            "Step 1 · Write: The file “\u2068a.png\u2069” couldn’t be saved because there isn’t enough space." },
    };
    for (const Case& c : cases) {
        WorkflowRunner runner(chainOf({ step(c.write) }), {}, folder / "private");
        JobResult result = runner.runResult({ { url("a.png"), url("b.png") }, std::nullopt }, [](double) { });
        // Both inputs are reported, so the failure of "a.png" did not keep "b.png" from being
        // tried.
        ASSERT_EQ(result.failures.size(), 2u);
        EXPECT_EQ(result.failures[0], (JobFailure { "a.png", c.message }));
        EXPECT_TRUE(result.outputs.empty());
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(std::filesystem::is_empty(folder / "private"));
    }
    // A wrong number of steps throws instead of being listed as a failure, even with no items to
    // process.
    EXPECT_THROW(WorkflowRunner(chainOf({}), {}, folder / "private").runResult({}, [](double) { }), RecipeError);
    // The nine entries share one step object, which is enough because only their number matters
    // here.
    std::vector<std::shared_ptr<FileOperation>> nine(9, step([](auto&, auto&) { return std::vector<QUrl> {}; }));
    EXPECT_THROW(WorkflowRunner(chainOf(nine), {}, folder / "private").runResult({}, [](double) { }), RecipeError);
}

}
}
