/*
 * Checks how registered operations are offered for a selection, saved as recipe steps and checked
 * as workflows. A step holds an id, an options version and raw option bytes, which the registry
 * resolves back into a configured operation. Topology validation looks at the steps alone, while
 * full validation also follows the selected files through them. Refusals arrive as recipe errors,
 * and the tests compare their exact messages, which also fixes the order in which the checks run.
 */
#include "KivoCore/Family/WheelCustomization.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoCore/Recipes/RecipeError.h"

#include "RecipeTestOperations.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// The option text is copied byte for byte without parsing, so malformed JSON can be put into a
// step on purpose.
OperationRecipe step(const char* id, std::string options = "{}", std::int64_t version = 1)
{
    return { id, version, { options.begin(), options.end() } };
}

// The kind comes from the bare file name, and nothing is created on disk.
std::vector<FileItem> files(std::initializer_list<const char*> names)
{
    std::vector<FileItem> items;
    for (const char* name : names)
        items.push_back(FileItem(QUrl::fromLocalFile(QString("/in/") + name), fileKind(QUrl::fromLocalFile(name), false), 10));
    return items;
}

std::vector<std::string> ids(const std::vector<OperationRegistry::Operation>& operations)
{
    std::vector<std::string> result;
    for (const auto& operation : operations)
        result.push_back(operation->descriptor().id);
    return result;
}

TEST(OperationRegistry, OperationsOfAKindForASelection)
{
    OperationRegistry registry = test::recipeTestRegistry();
    EXPECT_TRUE(registry.operations(OperationKind::convert, FileSelection({})).empty());
    EXPECT_EQ(ids(registry.operations(OperationKind::tool, FileSelection(files({ "a.pdf" })))), (std::vector<std::string> { "pdf.merge", "image.nothing", "image.crop", "pdf.single" }));
    // A second PDF removes pdf.single from the offer; the others keep their relative order.
    EXPECT_EQ(ids(registry.operations(OperationKind::tool, FileSelection(files({ "a.pdf", "b.pdf" })))), (std::vector<std::string> { "pdf.merge", "image.nothing", "image.crop" }));
    EXPECT_EQ(ids(registry.operations(OperationKind::convert, FileSelection(files({ "a.pdf" })))), (std::vector<std::string> { "image.convert.webp", "archive.tgz" }));
    // Nothing registered takes a mixed selection's second sort: the convert fallback steps in.
    OperationRegistry only(std::vector<OperationRegistry::Operation> { registry.operation("image.convert.png") }, { registry.operation("any.convert") });
    // The PNG converter does not take the PDF, so the list would be empty; the fallback then
    // stands alone instead of being appended to partial matches.
    EXPECT_EQ(ids(only.operations(OperationKind::convert, FileSelection(files({ "a.png", "b.pdf" })))), (std::vector<std::string> { "any.convert" }));
    // The fallback serves conversions and must not leak into the tools, so this stays empty.
    EXPECT_TRUE(only.operations(OperationKind::tool, FileSelection(files({ "a.pdf" }))).empty());

    // The first list moves its ids to the front and the second hides its own. The unknown id
    // "gone" is skipped, and operations named in neither list follow in their usual order.
    WheelCustomization customization { { "pdf.single", "gone" }, { "image.nothing" } };
    EXPECT_EQ(ids(registry.operations(OperationKind::tool, FileSelection(files({ "a.pdf" })), customization)), (std::vector<std::string> { "pdf.single", "pdf.merge", "image.crop" }));
}

TEST(OperationRegistry, SavedStepsAreNormalisedAndDecodedBack)
{
    OperationRegistry registry = test::recipeTestRegistry();
    test::TestQualityStep configured;
    configured.quality = 0.5;
    OperationRecipe saved = registry.recipe(configured);
    // Compared as exact text, so key order and the lack of spaces matter, and zeta is written
    // although the test never set it.
    EXPECT_EQ(std::string(saved.optionsData.begin(), saved.optionsData.end()), R"({"quality":0.5,"zeta":true})");
    auto restored = std::dynamic_pointer_cast<test::TestQualityStep>(registry.resolve(saved));
    // Stops the test if the step came back as another type, since the next line dereferences the
    // pointer.
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->quality, 0.5);

    struct Case {
        OperationRecipe step;
        std::string message;
    };
    // The checks run in the order id, version, options: broken JSON under version 2 is reported as
    // a version problem, because it is not parsed by then. Under version 1, text that fails to
    // parse gives the same message as a wrong shape, and an empty array is not accepted in place
    // of an empty object.
    const Case cases[] = {
        { step("nope"), "Operation unavailable: nope." },
        { step("pdf.merge", "{}", 2), "Options version 2 is unavailable for pdf.merge." },
        { step("pdf.merge", "not json", 2), "Options version 2 is unavailable for pdf.merge." },
        { step("pdf.merge", "[]"), "Invalid options for pdf.merge: Expected empty options." },
        { step("pdf.merge", R"({"a":1})"), "Invalid options for pdf.merge: Expected empty options." },
        { step("pdf.merge", "not json"), "Invalid options for pdf.merge: Expected empty options." },
    };
    for (const Case& c : cases) {
        try {
            registry.resolve(c.step);
            ADD_FAILURE() << c.message;
        } catch (const RecipeError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(OperationRegistry, WorkflowTopologyRules)
{
    OperationRegistry registry = test::recipeTestRegistry();
    struct Case {
        WorkflowRecipe workflow;
        std::string error; // empty: valid
    };
    auto workflow = [](std::vector<OperationRecipe> steps, std::int64_t version = 1) { return WorkflowRecipe { version, std::move(steps), {} }; };
    // The workflow version is checked before any step is resolved, so the unknown id in the first
    // case goes unreported. The step count also comes before the chain rules: nine pdf.merge steps
    // fail for their number, not for being unfit for a chain. Eight steps is the last accepted
    // length.
    const Case cases[] = {
        { workflow({ step("nope") }, 2), "Workflow version 2 is unavailable." },
        { workflow({}), "A workflow must contain one to eight steps." },
        { workflow(std::vector<OperationRecipe>(9, step("pdf.merge"))), "A workflow must contain one to eight steps." },
        { workflow({ step("action.copy") }), "" }, // one step is never a chain
        { workflow({ step("image.compress", R"({"quality":0.7})"), step("image.convert.png") }), "" },
        { workflow(std::vector<OperationRecipe>(8, step("image.convert.png"))), "" },
        { workflow({ step("image.convert.png"), step("archive.tgz") }), "archive.tgz cannot be used in an image chain." },
        { workflow({ step("image.convert.png"), step("image.crop") }), "image.crop cannot be used in an image chain." },
        { workflow({ step("image.convert.png"), step("pdf.merge") }), "pdf.merge cannot be used in an image chain." },
        { workflow({ step("image.convert.png"), step("image.nothing") }), "The output type for image.nothing is unavailable." },
    };
    for (const Case& c : cases) {
        try {
            ValidatedWorkflow validated = registry.validateTopology(c.workflow);
            // Reached only when validation succeeds, so a case that expected an error fails here;
            // the catch branch covers the reverse, comparing an unexpected message with the empty
            // string.
            EXPECT_EQ(c.error, "") << c.workflow.steps.size();
            EXPECT_EQ(validated.operations.size(), c.workflow.steps.size());
        } catch (const RecipeError& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
    ValidatedWorkflow chain = registry.validateTopology(workflow({ step("image.compress", R"({"quality":0.7})"), step("image.convert.png") }));
    // The summary reads the decoded options, not just the names: quality 0.7 becomes 70%, and an
    // arrow joins the steps.
    EXPECT_EQ(chain.summary, "Compress 70% \u2192 PNG");
    EXPECT_TRUE(chain.canRunHeadlessly());
    // A valid topology does not imply that a workflow can run headlessly; this one passes
    // validation and is still refused.
    EXPECT_FALSE(registry.validateTopology(workflow({ step("action.copy") })).canRunHeadlessly());
}

TEST(OperationRegistry, ChainsAreSimulatedOverTheSelection)
{
    OperationRegistry registry = test::recipeTestRegistry();
    WorkflowRecipe chain { 1, { step("image.compress", R"({"quality":0.7})"), step("image.convert.png") }, {} };
    EXPECT_NO_THROW(registry.validate(chain, files({ "a.jpg", "b.jpg", "c.png" })));
    auto message = [&](const WorkflowRecipe& workflow, const std::vector<FileItem>& items) {
        try {
            registry.validate(workflow, items);
            return std::string();
        } catch (const RecipeError& error) {
            return error.message();
        }
    };
    EXPECT_EQ(message(chain, {}), "Select files to act.");
    // One unsuitable file is enough to refuse the whole selection. Chains name the operation that
    // does not fit, while the single-step workflows below give the step position, counted from 1.
    EXPECT_EQ(message(chain, files({ "a.jpg", "b.pdf" })), "image.compress cannot be used in an image chain.");
    EXPECT_EQ(message({ 1, { step("pdf.single") }, {} }, files({ "a.pdf", "b.pdf" })), "Step 1 (pdf.single) does not support the selection.");
    EXPECT_EQ(message({ 1, { step("pdf.merge") }, {} }, files({ "a.pdf", "b.png" })), "Step 1 (pdf.merge) does not support the selection.");
}

TEST(RecipeCapabilities, HeadlessAndChainMasks)
{
    // Both of the lowest two bits are needed: 0x001 and 0x002 each hold one of them and fail. They
    // are not sufficient, since 0x103 holds both and is refused because of bit 8, whereas bit 2 in
    // 0x007 and bit 9 in 0x203 do no harm.
    for (std::uint32_t raw : { 0x003u, 0x007u, 0x203u })
        EXPECT_TRUE(RecipeCapabilities { raw }.canRunHeadlessly()) << raw;
    for (std::uint32_t raw : { 0x001u, 0x002u, 0x009u, 0x103u, 0x048u })
        EXPECT_FALSE(RecipeCapabilities { raw }.canRunHeadlessly()) << raw;
    // The two masks share bits 0 to 2; the accepted one adds bit 9, the refused one bit 3.
    EXPECT_TRUE(RecipeCapabilities { 0x207 }.fitsImageChain());
    EXPECT_FALSE(RecipeCapabilities { 0x00F }.fitsImageChain());
    // Format names compare without regard to case.
    EXPECT_EQ(RecipeInputDescriptor::make(FileKind::image, "PNG"), RecipeInputDescriptor::make(FileKind::image, "png"));
}

}
}
