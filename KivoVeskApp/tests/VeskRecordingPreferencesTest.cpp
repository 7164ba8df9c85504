/*
 * Checks how recording options pass between a Defaults store and RecordingOptions. Each test fills
 * its own in-memory store, hands it to VeskRecordingPreferences, and compares what load returns or
 * what save leaves under the keys. The result of load depends on two inputs, the stored values and
 * the capabilities of the machine, so the tests vary one while holding the other steady. The
 * countdown lives in the same store but is read through its own method, apart from the options.
 */
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "Platform/Defaults.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Sets the three capabilities that load checks stored wishes against, so that nothing is switched
// off and a test sees the effect of the stored values alone.
RecordingCapabilities preferencesFullMachine()
{
    RecordingCapabilities capabilities;
    capabilities.supportsMicrophone = true;
    capabilities.supportsClickHighlight = true;
    capabilities.supportsHEVC = true;
    return capabilities;
}

}

TEST(VeskRecordingPreferences, EmptyStoreLoadsTheDefaults)
{
    auto defaults = Defaults::inMemory();
    VeskRecordingPreferences preferences(*defaults);
    const RecordingOptions options = preferences.load(preferencesFullMachine());
    EXPECT_EQ(options.codec, RecordingCodec::h264);
    EXPECT_EQ(options.frameRate, RecordingFrameRate::fps30);
    EXPECT_EQ(options.resolution, RecordingResolution::native);
    EXPECT_FALSE(options.systemAudio);
    EXPECT_FALSE(options.microphone);
    EXPECT_FALSE(options.microphoneDeviceID.has_value());
    EXPECT_TRUE(options.showsCursor);
    EXPECT_FALSE(options.highlightsClicks);
    EXPECT_FALSE(options.camera);
    EXPECT_TRUE(preferences.countdownEnabled());
}

// Stored values of the wrong case or kind fall to the default of their row.
TEST(VeskRecordingPreferences, StoredValuesAreReadExactlyAndOtherKindsCountAsAbsent)
{
    // One stored value and a check of the single option it should affect. The value is held as
    // JSON so that text, numbers and booleans fit the same column.
    struct Row {
        const char* key;
        nlohmann::json stored;
        std::function<bool(const RecordingOptions&)> expected;
    };
    // Wrong values are chosen so that a lenient reading would show: "no" taken as false would hide
    // the cursor, which is shown by default, and 1 taken as true would turn on system audio, which
    // is off by default. For the frame rate neither "60" nor 60 counts, only the name "fps60".
    const std::vector<Row> rows {
        { VeskRecordingPreferences::codecKey, "HEVC", [](const RecordingOptions& o) { return o.codec == RecordingCodec::h264; } },
        { VeskRecordingPreferences::codecKey, "hevc", [](const RecordingOptions& o) { return o.codec == RecordingCodec::hevc; } },
        { VeskRecordingPreferences::resolutionKey, "Standard", [](const RecordingOptions& o) { return o.resolution == RecordingResolution::native; } },
        { VeskRecordingPreferences::resolutionKey, "standard", [](const RecordingOptions& o) { return o.resolution == RecordingResolution::standard; } },
        { VeskRecordingPreferences::frameRateKey, "60", [](const RecordingOptions& o) { return o.frameRate == RecordingFrameRate::fps30; } },
        { VeskRecordingPreferences::frameRateKey, 60, [](const RecordingOptions& o) { return o.frameRate == RecordingFrameRate::fps30; } },
        { VeskRecordingPreferences::frameRateKey, "fps60", [](const RecordingOptions& o) { return o.frameRate == RecordingFrameRate::fps60; } },
        { VeskRecordingPreferences::showsCursorKey, "no", [](const RecordingOptions& o) { return o.showsCursor; } },
        { VeskRecordingPreferences::showsCursorKey, false, [](const RecordingOptions& o) { return !o.showsCursor; } },
        { VeskRecordingPreferences::systemAudioKey, 1, [](const RecordingOptions& o) { return !o.systemAudio; } },
        { VeskRecordingPreferences::cameraKey, true, [](const RecordingOptions& o) { return o.camera; } },
    };
    for (const Row& row : rows) {
        // A fresh store for each row, so that a key set by an earlier row cannot influence this
        // one.
        auto defaults = Defaults::inMemory();
        defaults->set(row.key, row.stored);
        EXPECT_TRUE(row.expected(VeskRecordingPreferences(*defaults).load(preferencesFullMachine())))
            << row.key << " = " << row.stored.dump();
    }
    // The countdown is not a field of RecordingOptions, so it cannot be a row above and is checked
    // through its own reader.
    auto defaults = Defaults::inMemory();
    defaults->setString(VeskRecordingPreferences::countdownKey, "yes");
    EXPECT_TRUE(VeskRecordingPreferences(*defaults).countdownEnabled());
}

TEST(VeskRecordingPreferences, WhatTheMachineCannotRecordIsSwitchedOffButTheStoreKeepsIt)
{
    auto defaults = Defaults::inMemory();
    defaults->setString(VeskRecordingPreferences::codecKey, "hevc");
    defaults->setBool(VeskRecordingPreferences::microphoneKey, true);
    defaults->setBool(VeskRecordingPreferences::highlightsClicksKey, true);
    // Default capabilities lack HEVC and click highlighting but include the microphone. Of the
    // three stored wishes only the microphone survives: hevc becomes h264 and highlighting is
    // turned off.
    const RecordingOptions options = VeskRecordingPreferences(*defaults).load(RecordingCapabilities {});
    EXPECT_EQ(options.codec, RecordingCodec::h264);
    EXPECT_TRUE(options.microphone); // the default machine records the microphone
    EXPECT_FALSE(options.highlightsClicks);
    RecordingCapabilities noMicrophone;
    noMicrophone.supportsMicrophone = false;
    EXPECT_FALSE(VeskRecordingPreferences(*defaults).load(noMicrophone).microphone);
    // Capabilities filter only what load returns. Had load written the fallback back to the store,
    // the user's choice of hevc would be lost on a machine that can record it.
    EXPECT_EQ(defaults->stringValue(VeskRecordingPreferences::codecKey), "hevc");
}

TEST(VeskRecordingPreferences, SaveWritesEveryOptionKeyAndNeverTheCountdown)
{
    auto defaults = Defaults::inMemory();
    // False is the opposite of the countdown's default, so a save that reset it to the default
    // would be noticed below.
    defaults->setBool(VeskRecordingPreferences::countdownKey, false);
    // The options saved below name no device, so save has to remove this key. If it merely skipped
    // the missing value, the next load would bring "old" back.
    defaults->setString(VeskRecordingPreferences::microphoneDeviceKey, "old");
    VeskRecordingPreferences preferences(*defaults);
    RecordingOptions options;
    options.codec = RecordingCodec::hevc;
    options.frameRate = RecordingFrameRate::fps60;
    options.resolution = RecordingResolution::native;
    options.systemAudio = true;
    options.highlightsClicks = true;
    preferences.save(options);
    EXPECT_EQ(defaults->stringValue(VeskRecordingPreferences::codecKey), "hevc");
    EXPECT_EQ(defaults->stringValue(VeskRecordingPreferences::frameRateKey), "fps60");
    EXPECT_EQ(defaults->stringValue(VeskRecordingPreferences::resolutionKey), "native");
    EXPECT_FALSE(defaults->contains(VeskRecordingPreferences::microphoneDeviceKey));
    EXPECT_EQ(defaults->boolValue(VeskRecordingPreferences::countdownKey), false);
    // The whole round trip, including fields not checked by key above. It needs the full machine,
    // since load would otherwise drop hevc and click highlighting and the options would differ.
    EXPECT_EQ(preferences.load(preferencesFullMachine()), options);

    // An empty device identifier is a value, distinct from having none: it must come back as an
    // empty string and not as an absent one.
    options.microphoneDeviceID = "";
    preferences.save(options);
    EXPECT_EQ(preferences.load(preferencesFullMachine()).microphoneDeviceID, std::optional<std::string>(""));
}
