/*
 * Checks that configured image engines survive being saved as recipe steps, and that the registry
 * accepts only certain engines in a chain. Both tests start from the registry of the test harness,
 * turn engines into steps with recipe(), and hand the steps back to resolve() or
 * validateTopology().
 */
#include "KivoCore/Recipes/RecipeError.h"

#include "ImageEngineHarness.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// What the registry makes of the engines: each configured engine becomes a
// saved step and comes back with the same options; chains take only the
// engines that may stand in them.
TEST(ImageEngineRegistry, EnginesSaveAsStepsAndComeBackWithTheirOptions)
{
    // The registry holds its engines with their default options, so the settings that come back
    // below must travel inside the step.
    OperationRegistry registry = test::imageEngineRegistry();
    ImageCompressOptions smaller { ImageCompressOptions::Mode::targetSize, ImageCompressOptions::Preset::small, 65, 90000,
        ImageCompressOptions::PNGConversion::webpIfSmaller };
    ImageResizeOptions half { ImageResizeOptions::Mode::percent, 0, 0, 50, true, true, ImageEncodingQuality { 0.7, 0.6, 0.5 } };
    ImageCropOptions square { 0.1, 0.1, 0.8, 0.8, ImageCropOptions::Aspect::square, ImageEncodingQuality { 0.7, 0.6, 0.5 } };
    // The compress engine must stay first, because the check after the loop takes it from index 0.
    std::vector<std::shared_ptr<FileOperation>> configured { std::make_shared<ImageCompress>(smaller), std::make_shared<ImageResize>(half),
        std::make_shared<ImageCrop>(square), std::make_shared<ImageConversion>(ImageFormat::webp, ImageConversionOptions { 0.42 }),
        std::make_shared<ImagesToPDF>() };
    for (const auto& operation : configured) {
        OperationRecipe step = registry.recipe(*operation);
        EXPECT_EQ(step.operationID, operation->descriptor().id);
        auto restored = registry.resolve(step);
        ASSERT_TRUE(restored) << step.operationID;
        // Saving the restored engine again and comparing the steps covers engines of different
        // types without knowing their options.
        EXPECT_EQ(registry.recipe(*restored), step) << step.operationID;
    }
    // Comparing steps cannot notice a setting that is left out both times it is encoded, so for
    // compress the options themselves are compared too.
    auto compress = std::dynamic_pointer_cast<ImageCompress>(registry.resolve(registry.recipe(*configured[0])));
    ASSERT_TRUE(compress);
    EXPECT_EQ(compress->resolvedOptions(), smaller);
}

TEST(ImageEngineRegistry, OnlyResizeCompressAndRasterConversionsChain)
{
    OperationRegistry registry = test::imageEngineRegistry();
    auto stepOf = [&](std::shared_ptr<FileOperation> operation) { return registry.recipe(*operation); };
    // Resize and crop steps carry their own qualities, because loading their options without them
    // is refused.
    ImageEncodingQuality quality { 0.8, 0.8, 0.8 };
    auto resize = stepOf(std::make_shared<ImageResize>(ImageResizeOptions { ImageResizeOptions::Mode::percent, 0, 0, 50, true, false, quality }));
    auto compress = stepOf(std::make_shared<ImageCompress>(ImageCompressOptions {}));
    auto webp = stepOf(std::make_shared<ImageConversion>(ImageFormat::webp, ImageConversionOptions { 0.8 }));
    auto pdf = stepOf(std::make_shared<ImageConversion>(ImageFormat::pdf, ImageConversionOptions { 0.8 }));
    auto crop = stepOf(std::make_shared<ImageCrop>(ImageCropOptions { 0, 0, 1, 1, ImageCropOptions::Aspect::free, quality }));
    auto joined = stepOf(std::make_shared<ImagesToPDF>());

    // The accepted order shows that all three eligible engines may stand together, so the refusals
    // below come from the one step that each chain adds.
    EXPECT_EQ(registry.validateTopology(WorkflowRecipe { 1, { resize, compress, webp }, {} }).operations.size(), 3u);
    // Each chain pairs one engine that may not stand in it with one that may, at the front for
    // crop and the joined PDF and at the end for the PDF conversion, and the error must name that
    // engine's identifier.
    for (const auto& [steps, refused] : std::vector<std::pair<std::vector<OperationRecipe>, std::string>> {
             { { crop, compress }, "image.crop" }, { { resize, pdf }, "image.convert.pdf" }, { { joined, compress }, "image.create-pdf" } }) {
        try {
            registry.validateTopology(WorkflowRecipe { 1, steps, {} });
            ADD_FAILURE() << refused << " was taken into a chain";
        } catch (const RecipeError& error) {
            // The expected text is built by the error type itself, so only the identifier is fixed
            // here and the wording can change.
            EXPECT_EQ(std::string(error.what()), RecipeError::ineligibleChainStep(refused).what());
        }
    }
    // Alone, each is a valid one-step recipe.
    for (const auto& single : { crop, pdf, joined })
        EXPECT_EQ(registry.validateTopology(WorkflowRecipe { 1, { single }, {} }).operations.size(), 1u);
}

}
}
