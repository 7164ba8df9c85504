// The audio engines against sound files made by the real ffmpeg, their outputs
// read back by ffprobe.

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoEngines/Media/AudioCompress.h"
#include "KivoEngines/Media/AudioConversion.h"
#include "KivoEngines/tests/MediaPeers.h"
#include "Platform/CancelledError.h"
#include "Platform/Defaults.h"
#include "KivoEngines/tests/EngineScratchCheck.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kivo {
namespace {

using test::makeMediaFixture;
using test::mediaPath;
using test::probeWithFFprobe;

// Runs AudioConversion and AudioCompress on small files generated by ffmpeg and inspects the
// results with ffprobe. The fixtures are made once for the suite and shared; a test copies what it
// needs into its own work folder through source, wraps the copies with requestFor and runs an
// engine, whose outputs appear beside the inputs. SetUp points TMPDIR at a separate scratch folder
// before the test body runs, so leftovers of an engine can be looked for there.
struct AudioEngineFixtures {
    test::TemporaryFolder folder;
    std::filesystem::path talk;   // FLAC, 44.1 kHz stereo, 1 s
    std::filesystem::path memo;   // WAV, 22.05 kHz mono, 2 s: large for its sound
    std::filesystem::path lean;   // AAC at 32 kbit/s: smaller than any preset makes it
    std::filesystem::path silent; // a movie with pictures and no sound
};

// Stays null when the tools are absent or a fixture could not be made, which SetUp checks before a
// test may call fixtures().
std::unique_ptr<AudioEngineFixtures> audioEngineFixtures;

class AudioEnginesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returns without a failure, leaving it to SetUp to report the absent tools for each test.
        if (!test::mediaPeersAvailable())
            return;
        // Built in a local and published only once all four files exist, so tests never see a
        // partial set.
        auto made = std::make_unique<AudioEngineFixtures>();
        const auto& f = made->folder;
        made->talk = f / "talk.flac";
        made->memo = f / "memo.wav";
        made->lean = f / "lean.m4a";
        made->silent = f / "silent.mp4";
        // The sine source is mono, so talk needs "-ac 2" to become stereo. Memo is 16-bit mono at
        // 22,050 Hz, about 353 kbit/s, well above the 96 kbps of the small preset, while lean at
        // 32 kbit/s is already below it. The chain stops at the first command that fails.
        const bool ok = makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", mediaPath(made->talk) })
            && makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=22050:duration=2", "-c:a", "pcm_s16le", mediaPath(made->memo) })
            && makeMediaFixture({ "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1", "-c:a", "aac", "-b:a", "32k",
                mediaPath(made->lean) })
            && makeMediaFixture({ "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libx264", mediaPath(made->silent) });
        if (ok)
            audioEngineFixtures = std::move(made);
    }
    static void TearDownTestSuite() { audioEngineFixtures.reset(); }

    void SetUp() override
    {
        // Comes before the fixture check, so that absent tools are not reported as fixtures that
        // could not be made.
        SKIP_OR_FAIL_WITHOUT_PEER(test::mediaPeersAvailable(), "ffmpeg and ffprobe");
        ASSERT_TRUE(audioEngineFixtures) << "the fixtures could not be made";
        environment.set("TMPDIR", scratch.path().string());
    }

    // Dereferences without a check, so it is valid only after SetUp's assertion has passed.
    const AudioEngineFixtures& fixtures() const { return *audioEngineFixtures; }

    // Gives the test a private copy, because engines write next to their input and the fixtures
    // are shared. The new name may carry another extension than the content has. copy_file throws
    // when the target exists, so a name can be reused only after its file is removed.
    std::filesystem::path source(const std::filesystem::path& fixture, const std::string& name) const
    {
        const auto copy = work / name;
        std::filesystem::copy_file(fixture, copy);
        return copy;
    }

    // Keeps the order of the files, which the test with a failing second item relies on.
    static OperationRequest requestFor(const std::vector<std::filesystem::path>& files)
    {
        OperationRequest request;
        for (const auto& file : files)
            request.items.emplace_back(QUrl::fromLocalFile(mediaPath(file)));
        return request;
    }

    static std::filesystem::path local(const QUrl& url) { return url.toLocalFile().toStdString(); }

    test::TemporaryFolder work;
    test::TemporaryFolder scratch;
    // Declared last, so it is destroyed before the folder that its TMPDIR value names.
    test::ScopedEnvironment environment;
};

TEST_F(AudioEnginesTest, ConvertingWritesEachFormatAtTheSourcesRateAndChannels)
{
    struct Case {
        AudioFormat target;
        // A pointer to member lets the table choose a fixture by field; it is resolved against
        // fixtures() in the loop.
        std::filesystem::path AudioEngineFixtures::*fixture;
        const char* name;
        const char* codec;
        const char* sampleFormat;
        const char* formatName;
        int rate;
        int channels;
    };
    // The two sources differ in rate and channel count, so an engine that forced one fixed rate or
    // layout would fail some rows. ffprobe reports s16 for both byte orders, which leaves the
    // codec name to tell WAV from AIFF, and it names the MP4 family by its whole list of formats.
    const Case cases[] = {
        { AudioFormat::wav, &AudioEngineFixtures::talk, "Talk.flac", "pcm_s16le", "s16", "wav", 44100, 2 },
        { AudioFormat::aiff, &AudioEngineFixtures::talk, "Talk.flac", "pcm_s16be", "s16", "aiff", 44100, 2 },
        { AudioFormat::flac, &AudioEngineFixtures::memo, "Memo.wav", "flac", "s16", "flac", 22050, 1 },
        { AudioFormat::m4a, &AudioEngineFixtures::memo, "Memo.wav", "aac", "fltp", "mov,mp4,m4a,3gp,3g2,mj2", 22050, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.target));
        const auto input = source(fixtures().*c.fixture, c.name);
        const auto outputs = AudioConversion(c.target).run(requestFor({ input }), {});
        ASSERT_EQ(outputs.size(), 1u);
        // The output keeps the input's stem and takes the target's raw value as extension:
        // Talk.flac becomes Talk.wav.
        EXPECT_EQ(local(outputs[0]), work / (std::filesystem::path(c.name).stem().string() + "." + std::string(rawValue(c.target))));
        const auto probe = probeWithFFprobe(local(outputs[0]));
        ASSERT_FALSE(probe.is_null());
        EXPECT_EQ(probe.at("format").value("format_name", ""), c.formatName);
        const auto& stream = test::probedStream(probe, "audio");
        EXPECT_EQ(stream.value("codec_name", ""), c.codec);
        EXPECT_EQ(stream.value("sample_fmt", ""), c.sampleFormat);
        EXPECT_EQ(stream.value("sample_rate", ""), std::to_string(c.rate));
        EXPECT_EQ(stream.value("channels", 0), c.channels);
        // Durations need not match exactly: AAC codes frames of 1024 samples, which last about 46
        // ms at 22,050 Hz.
        EXPECT_NEAR(test::probedDuration(probe), test::probedDuration(probeWithFFprobe(input)), 0.05);
        // Later rows reuse the same names, and source would throw if the earlier copy were still
        // there.
        std::filesystem::remove(input);
        std::filesystem::remove(local(outputs[0]));
    }
    EXPECT_TRUE(test::nothingLeftIn(scratch.path()));
}

TEST_F(AudioEnginesTest, ConversionAcceptsReadableSoundOtherThanTheTarget)
{
    struct Case {
        const char* name;
        FileKind kind;
        std::optional<std::int64_t> size;
        AudioFormat target;
        bool accepted;
    };
    // The extension is compared without regard to case, and "aif" counts as AIFF, so neither
    // spelling converts to itself. A size of 0 is refused, but an unknown size is accepted. Being
    // of kind audio is not enough, as the unknown extension shows, and a video is refused even for
    // a sound target.
    const Case cases[] = {
        { "Memo.AIF", FileKind::audio, 10, AudioFormat::aiff, false },
        { "Memo.aiff", FileKind::audio, 10, AudioFormat::aiff, false },
        { "Memo.m4a", FileKind::audio, 10, AudioFormat::m4a, false },
        { "Memo.m4a", FileKind::audio, 10, AudioFormat::wav, true },
        { "Memo.mp4", FileKind::video, 10, AudioFormat::wav, false },
        { "Memo.mp3", FileKind::audio, 0, AudioFormat::wav, false },
        { "Memo.mp3", FileKind::audio, std::nullopt, AudioFormat::wav, true },
        { "Memo.zzq", FileKind::audio, 10, AudioFormat::wav, false },
    };
    for (const auto& c : cases) {
        const FileItem item(QUrl::fromLocalFile(QStringLiteral("/x/") + c.name), c.kind, c.size);
        EXPECT_EQ(AudioConversion(c.target).isAvailable(item), c.accepted) << c.name << " for " << rawValue(c.target);
    }
    EXPECT_TRUE(readableAudioExtensions().contains("flac"));
    EXPECT_TRUE(readableAudioExtensions().contains("aif"));
}

TEST_F(AudioEnginesTest, AFileWithoutSoundIsUnreadableAndLeavesNothing)
{
    // The movie is copied under an audio extension, so its name gives no hint and the failure has
    // to come from reading its content.
    const auto input = source(fixtures().silent, "silent.m4a");
    try {
        AudioConversion(AudioFormat::wav).run(requestFor({ input }), {});
        FAIL() << "a file without sound was converted";
    } catch (const AudioOperationError& error) {
        EXPECT_EQ(error.message(), "Could not read audio \"\u2068silent.m4a\u2069\".");
    }
    EXPECT_FALSE(std::filesystem::exists(work / "silent.wav"));
    // Neither the result nor its stage beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
    EXPECT_TRUE(test::nothingLeftIn(scratch.path()));
}

TEST_F(AudioEnginesTest, ASecondItemFailingKeepsTheFirstAndStops)
{
    const auto first = source(fixtures().memo, "a.wav");
    const auto broken = work / "b.mp3";
    // A movie without sound under an mp3 name makes the second item fail after the first has been
    // completed.
    std::filesystem::copy_file(fixtures().silent, broken);
    const auto third = source(fixtures().memo, "c.wav");
    std::vector<double> reports;
    EXPECT_THROW(AudioConversion(AudioFormat::flac).run(requestFor({ first, broken, third }), [&](double f) { reports.push_back(f); }),
        AudioOperationError);
    EXPECT_TRUE(std::filesystem::exists(work / "a.flac"));
    EXPECT_FALSE(std::filesystem::exists(work / "c.flac"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0.0);
    // Three items share the progress, a third each. A failure in the second can therefore have
    // reported at most 2/3, and the third item adds nothing.
    EXPECT_LE(reports.back(), 2.0 / 3.0);
}

TEST_F(AudioEnginesTest, CancellingDuringTranscodingLeavesNoFile)
{
    const auto input = source(fixtures().memo, "memo.wav");
    CancellationToken token;
    // run takes no token, so the binding is what lets the engine find this one. It has to be in
    // place before run starts and stay until it returns.
    CurrentTask::Binding binding(token);
    // Cancels from inside the progress callback once a fifth is passed, so the work is interrupted
    // after it has begun.
    EXPECT_THROW(AudioConversion(AudioFormat::m4a).run(requestFor({ input }), [&](double f) {
        if (f > 0.2)
            token.cancel();
    }),
        CancelledError);
    EXPECT_FALSE(std::filesystem::exists(work / "memo.m4a"));
    // One entry is the copied input, so no partial output remains beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
    EXPECT_TRUE(test::nothingLeftIn(scratch.path()));
}

TEST_F(AudioEnginesTest, CompressingPlacesSmallerAacAndNotesTheRest)
{
    const auto memo = source(fixtures().memo, "Lecture.wav");
    const auto lean = source(fixtures().lean, "Lean.m4a");
    // With the small preset the WAV shrinks and is placed, while the 32 kbit/s file would not get
    // smaller and yields only a note.
    const auto result = AudioCompress(AudioCompressionOptions { AudioCompressionPreset::small }).runResult(requestFor({ memo, lean }), {});
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(local(result.outputs[0]), work / "Lecture (compressed).m4a");
    const auto probe = probeWithFFprobe(local(result.outputs[0]));
    const auto& stream = test::probedStream(probe, "audio");
    EXPECT_EQ(stream.value("codec_name", ""), "aac");
    // The preset aims at 96 kbps; the margin up to 110,000 allows for an encoder that does not hit
    // its target exactly.
    EXPECT_LT(std::stoi(stream.value("bit_rate", "0")), 110000);
    EXPECT_EQ(result.message, "Already optimized: \u2068Lean.m4a\u2069");
    // Lean.m4a counts as a success although it has no output, so this number can exceed the number
    // of outputs.
    EXPECT_EQ(result.successfulItemCount, 2);
    EXPECT_TRUE(test::nothingLeftIn(scratch.path()));
}

TEST_F(AudioEnginesTest, CompressionFollowsThePreferenceUntilConfigured)
{
    struct Case {
        std::optional<KivoPreferences::CompressPreset> preference;
        AudioCompressionPreset expected;
        const char* summary;
    };
    const Case cases[] = {
        { KivoPreferences::CompressPreset::small, AudioCompressionPreset::small, "Compress audio \u00B7 Small \u00B7 96 kbps \u00B7 M4A" },
        { KivoPreferences::CompressPreset::high, AudioCompressionPreset::high, "Compress audio \u00B7 High \u00B7 256 kbps \u00B7 M4A" },
        { std::nullopt, AudioCompressionPreset::medium, "Compress audio \u00B7 Medium \u00B7 160 kbps \u00B7 M4A" },
    };
    for (const auto& c : cases) {
        // Fresh in-memory defaults for each row keep an earlier row's preference from leaking into
        // the one that sets none and expects medium.
        KivoPreferences preferences(Defaults::inMemory());
        if (c.preference)
            preferences.setCompressPreset(*c.preference);
        AudioCompress operation;
        // The operation holds a plain pointer, so the preferences have to outlive its use; both
        // live for one pass of the loop.
        operation.preferences = &preferences;
        EXPECT_EQ(operation.effectivePreset(), c.expected);
        EXPECT_EQ(operation.recipeSummary(), c.summary);
        // Encoding writes the effective preset even though none was configured, so a saved recipe
        // holds the preset the preference gave at that moment.
        const auto bytes = operation.encodeOptions();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"preset":")" + std::string(rawValue(c.expected)) + R"("})");
    }
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // configured returns the operation through a base type, so the cast is needed to reach
    // effectivePreset. No preferences are attached here: "high" can come only from the saved
    // bytes.
    const auto high = std::dynamic_pointer_cast<AudioCompress>(AudioCompress().configured(text(R"({"preset":"high"})"), 1));
    ASSERT_TRUE(high);
    EXPECT_EQ(high->effectivePreset(), AudioCompressionPreset::high);
    EXPECT_EQ(bitRate(high->effectivePreset()), 256000);
    for (const char* bad : { R"({"preset":"loud"})", R"({})" })
        EXPECT_THROW(AudioCompress().configured(text(bad), 1), RecipeError) << bad;
    // The same bytes are accepted with version 1, so the refusal is due to the version alone.
    EXPECT_THROW(AudioCompress().configured(text(R"({"preset":"high"})"), 2), RecipeError);
}

}
}
