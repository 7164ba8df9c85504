// Audio and video compression keep their options as one preset: every preset
// reads back as itself, and what is not a preset is refused with the reason a
// user reads in the recipe's error.

#include "KivoCore/Recipes/RecipeError.h"
#include "KivoEngines/Media/AudioCompress.h"
#include "KivoEngines/Media/VideoCompress.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Saves each audio and video preset with encodeOptions and reads it back through configured, then
// feeds configured bytes that hold no valid preset and compares the whole RecipeError. This helper
// turns JSON text into the byte vector that configured takes.
std::vector<std::uint8_t> compressionOptionsBytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

TEST(CompressionPresetOptions, EveryPresetReadsBackAsItself)
{
    for (AudioCompressionPreset preset : allAudioCompressionPresets) {
        // The receiving operation has no preset of its own, so the value has to come from the
        // encoded bytes.
        const auto restored = std::dynamic_pointer_cast<AudioCompress>(AudioCompress().configured(AudioCompress({ preset }).encodeOptions(), 1));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->effectivePreset(), preset) << rawValue(preset);
    }
    // Starts from p1080, so a configured that ignored its bytes would fail on the other presets.
    const VideoCompress video({ VideoCompressionPreset::p1080 });
    for (VideoCompressionPreset preset : allVideoCompressionPresets) {
        const auto restored = std::dynamic_pointer_cast<VideoCompress>(video.configured(VideoCompress({ preset }).encodeOptions(), 1));
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->options.preset, preset) << rawValue(preset);
    }
}

TEST(CompressionPresetOptions, AnythingButAPresetIsRefusedWithItsReason)
{
    // The texts are compared exactly, including the typographic apostrophes.
    const std::string missing = "The data couldn’t be read because it is missing.";
    const std::string malformed = "The data couldn’t be read because it isn’t in the correct format.";
    const AudioCompress audio;
    const VideoCompress video({ VideoCompressionPreset::p1080 });
    struct Case {
        // Held by reference, so audio and video must outlive the table.
        const RecipeOperation& operation;
        const char* saved;
        RecipeError expected;
    };
    // A preset key with a wrong value or type is malformed; without that key the data is missing,
    // even when another key is present. Matching is exact: "High" is refused although "high" is a
    // preset.
    const Case cases[] = {
        { audio, R"({"preset":"loud"})", RecipeError::invalidOptions("audio.compress", malformed) },
        { audio, R"({"preset":"High"})", RecipeError::invalidOptions("audio.compress", malformed) },
        { audio, R"({"preset":1})", RecipeError::invalidOptions("audio.compress", malformed) },
        { audio, R"({})", RecipeError::invalidOptions("audio.compress", missing) },
        { video, R"({"preset":"p4k"})", RecipeError::invalidOptions("video.compress", malformed) },
        { video, R"({"preset":"1080p"})", RecipeError::invalidOptions("video.compress", malformed) },
        { video, R"({"rate":"p720"})", RecipeError::invalidOptions("video.compress", missing) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        try {
            c.operation.configured(compressionOptionsBytes(c.saved), 1);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const RecipeError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

}
}
