/*
 * Checks the plain values a recording is set up and reported with: options and their JSON form,
 * validation against capabilities, targets, states and errors. The JSON tests start from one
 * complete text and a helper that changes or removes a single key, so a refusal can be traced to
 * that key. The validation test instead builds option values directly and strips them one feature
 * at a time. No test records anything or shares changing state, so they can run in any order.
 */
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingState.h"
#include "KivoVesk/Recording/RecordingTarget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Compact and in the exact key order toJson() must write, because the round trip compares the text
// itself. Adding a key here also changes the key count expected after the device is cleared.
const char* fullOptionsJson = R"({"codec":"hevc","frameRate":60,"resolution":"native","systemAudio":true,)"
                              R"("microphone":true,"microphoneDeviceID":"mic-1","showsCursor":false,"highlightsClicks":false,"camera":true})";

// `value` is ignored when `remove` is set. nlohmann::json sorts object keys, so the result suits
// parsing tests but not a comparison of key order.
std::string optionsJsonWith(const std::string& key, const nlohmann::json& value, bool remove = false)
{
    auto json = nlohmann::json::parse(fullOptionsJson);
    if (remove)
        json.erase(key);
    else
        json[key] = value;
    return json.dump();
}

}

TEST(RecordingOptionsCoding, RoundTripsAndWritesKeysInOrder)
{
    auto options = RecordingOptions::fromJson(fullOptionsJson);
    EXPECT_EQ(options.codec, RecordingCodec::hevc);
    EXPECT_EQ(options.frameRate, RecordingFrameRate::fps60);
    EXPECT_EQ(options.microphoneDeviceID, std::optional<std::string>("mic-1"));
    EXPECT_TRUE(options.camera);
    EXPECT_EQ(options.toJson(), fullOptionsJson);
    options.microphoneDeviceID.reset();
    // Nine keys less the cleared device leaves eight: an unset device is left out, not written as
    // null.
    EXPECT_EQ(nlohmann::json::parse(options.toJson()).size(), 8u);
    EXPECT_EQ(RecordingOptions::fromJson(options.toJson()), options);
}

TEST(RecordingOptionsCoding, OptionalKeysDefault)
{
    auto noCamera = RecordingOptions::fromJson(optionsJsonWith("camera", nullptr, true));
    EXPECT_FALSE(noCamera.camera);
    auto noDevice = RecordingOptions::fromJson(optionsJsonWith("microphoneDeviceID", nullptr, true));
    EXPECT_FALSE(noDevice.microphoneDeviceID.has_value());
}

TEST(RecordingOptionsCoding, RefusesBadValues)
{
    struct Case {
        std::string key;
        nlohmann::json value;
        bool remove;
    };
    // Two required keys missing, then values close to valid ones: an enumerator's name for a
    // number, a rate not offered, wrong letter case, and a number or string where a boolean
    // belongs.
    const std::vector<Case> cases {
        { "showsCursor", nullptr, true },
        { "codec", nullptr, true },
        { "frameRate", "fps30", false },
        { "frameRate", 24, false },
        { "codec", "HEVC", false },
        { "resolution", "Native", false },
        { "systemAudio", 1, false },
        { "camera", "yes", false },
    };
    for (const auto& c : cases)
        EXPECT_THROW(RecordingOptions::fromJson(optionsJsonWith(c.key, c.value, c.remove)), std::invalid_argument) << c.key;
    EXPECT_THROW(RecordingOptions::fromJson("[1]"), std::invalid_argument);
    // The same helper with an accepted rate passes, so the refusals above come from the values and
    // not from how the text is built.
    EXPECT_EQ(RecordingOptions::fromJson(optionsJsonWith("frameRate", 30)).frameRate, RecordingFrameRate::fps30);
}

TEST(RecordingOptionsCoding, RefusesDeepNestingAndRatesBeyondAnInteger)
{
    // One empty array wrapped 70 times makes 71 nested arrays, 72 levels with the object around
    // them.
    nlohmann::json deep = nlohmann::json::array();
    for (int level = 0; level < 70; ++level)
        deep = nlohmann::json::array({ deep });
    EXPECT_THROW(RecordingOptions::fromJson(optionsJsonWith("extra", deep)), std::invalid_argument);
    // 4294967326 is 2^32 + 30, so narrowing to 32 bits before the check would yield the valid rate
    // 30.
    EXPECT_THROW(RecordingOptions::fromJson(optionsJsonWith("frameRate", 4294967326LL)), std::invalid_argument) << "not 30 after a cut to int";
    EXPECT_THROW(RecordingOptions::fromJson(optionsJsonWith("frameRate", 1e300)), std::invalid_argument);
}

TEST(RecordingOptionsValidation, FirstFailingCheckWins)
{
    RecordingCapabilities none { false, false, false };
    RecordingOptions all;
    all.microphone = true;
    all.highlightsClicks = true;
    all.codec = RecordingCodec::hevc;
    struct Case {
        RecordingOptions options;
        std::optional<RecordingError::Case> expected;
    };
    // Each copy turns off the option that failed before it, which exposes the next check:
    // microphone, then click highlight, then codec.
    RecordingOptions clicksAndHevc = all;
    clicksAndHevc.microphone = false;
    RecordingOptions hevcOnly = clicksAndHevc;
    hevcOnly.highlightsClicks = false;
    RecordingOptions plain;
    // System audio and the camera pass even with every capability false.
    plain.systemAudio = plain.camera = true;
    for (const auto& c : std::vector<Case> { { all, RecordingError::Case::microphoneUnsupported },
             { clicksAndHevc, RecordingError::Case::clickHighlightUnsupported }, { hevcOnly, RecordingError::Case::codecUnsupported },
             { plain, std::nullopt } }) {
        try {
            c.options.validate(none);
            EXPECT_FALSE(c.expected.has_value());
        } catch (const RecordingError& error) {
            // Stops the test before the empty optional would be dereferenced.
            ASSERT_TRUE(c.expected.has_value());
            EXPECT_EQ(error.kind(), *c.expected);
        }
    }
    EXPECT_NO_THROW(all.validate({ true, true, true }));
}

TEST(RecordingModelValues, TargetsAndStatesCompareByPayload)
{
    QRectF rect(10, 20, 300, 200);
    EXPECT_EQ(RecordingTarget::area(1, rect), RecordingTarget::area(1, rect));
    // Each rectangle differs from `rect` by one in a single component: x, y, width, height.
    for (const auto& other : { QRectF(11, 20, 300, 200), QRectF(10, 21, 300, 200), QRectF(10, 20, 301, 200), QRectF(10, 20, 300, 201) })
        EXPECT_FALSE(RecordingTarget::area(1, rect) == RecordingTarget::area(1, other));
    EXPECT_FALSE(RecordingTarget::display(5) == RecordingTarget::window(5));
    EXPECT_FALSE(RecordingState::finished("/a.mp4") == RecordingState::finished("/b.mp4"));
    EXPECT_FALSE(RecordingState::recording(std::chrono::seconds(1)) == RecordingState::recording(std::chrono::seconds(2)));
    EXPECT_EQ(RecordingState::failed("x"), RecordingState::failed("x"));
}

TEST(RecordingModelValues, ErrorMessages)
{
    // The space after the sentence stays even when there is no detail to follow it.
    EXPECT_EQ(RecordingError::writerFailed("").errorDescription(), "The recording could not be saved. ");
    EXPECT_EQ(RecordingError::writerFailed("disk full").errorDescription(), "The recording could not be saved. disk full");
    EXPECT_EQ(RecordingError::noVideo().errorDescription(), "No video frames were recorded.");
    EXPECT_FALSE(RecordingError::writerFailed("a") == RecordingError::writerFailed("b"));
    EXPECT_EQ(RecordingError::invalidState(), RecordingError::invalidState());
    EXPECT_TRUE(RecordingCapabilities::current().supportsMicrophone);
}
