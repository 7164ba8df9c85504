// The video engines against movies made by the real ffmpeg, their outputs read
// back by ffprobe.

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoEngines/Media/VideoCompress.h"
#include "KivoEngines/Media/JoinClip.h"
#include "KivoEngines/Media/VideoConversion.h"
#include "KivoEngines/Media/VideoJoin.h"
#include "KivoEngines/Media/VideoMute.h"
#include "KivoEngines/Media/VideoToolError.h"
#include "KivoEngines/Media/VideoToolSupport.h"
#include "KivoEngines/tests/MediaPeers.h"
#include "Platform/CancelledError.h"
#include "KivoEngines/tests/EngineScratchCheck.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace kivo {
namespace {

using test::makeMediaFixture;
using test::mediaPath;
using test::probedCodecs;
using test::probeWithFFprobe;

// The movies every case reads, made once: 1 s at 320 x 240 and 25 frames a second.
struct VideoEngineFixtures {
    // Owns the files all the paths below point to: they vanish with this object, so no path may be
    // used after the suite is torn down.
    test::TemporaryFolder folder;
    std::filesystem::path clip;     // H.264 + AAC in a QuickTime movie
    std::filesystem::path prores;   // 10-bit ProRes + 16-bit PCM: streams MP4 cannot carry
    std::filesystem::path song;     // sound only
    std::filesystem::path rotated;  // H.264 stored sideways, shown turned a quarter (display matrix of 90 degrees)
    std::filesystem::path tracks;   // H.264, two AAC tracks and a subtitle track
    std::filesystem::path detailed; // H.264 at constant quality 0: large for its pictures
    std::filesystem::path tiny;     // H.264 at the lowest quality: already as small as it gets
    std::filesystem::path variable; // H.264 whose second half has every other frame: a variable frame rate
    std::filesystem::path longSound; // 1 s of H.264 pictures with 2 s of AAC sound
};

// Stays null when the peers are absent or a fixture could not be made. SetUp tells the two cases
// apart before a test reads through it.
std::unique_ptr<VideoEngineFixtures> videoEngineFixtures;

// What ffprobe reads of a movie's first picture stream: its codec, its stored
// width and height, and the turn it is shown at.
struct ProbedPicture {
    std::string codec;
    int width = 0;
    int height = 0;
    int rotation = 0;
    bool operator==(const ProbedPicture&) const = default;
    // googletest finds this function by its name and argument type and uses it to print both sides
    // of a failed comparison; without it the message would show raw bytes.
    friend void PrintTo(const ProbedPicture& picture, std::ostream* out)
    {
        *out << picture.codec << " " << picture.width << " x " << picture.height << " turned " << picture.rotation;
    }
};

ProbedPicture probedPicture(const nlohmann::json& probe)
{
    const auto& video = test::probedStream(probe, "video");
    // An entry ffprobe did not report becomes an empty text or 0, so the comparison fails with
    // readable values instead of an exception.
    return { video.value("codec_name", ""), video.value("width", 0), video.value("height", 0), test::probedRotation(video) };
}

class VideoEnginesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!test::mediaPeersAvailable())
            return;
        // Everything is built in a local object first and handed to the suite only when each step
        // succeeded. A half-made set is dropped together with its folder.
        auto made = std::make_unique<VideoEngineFixtures>();
        const auto& f = made->folder;
        const QString picture = QStringLiteral("testsrc2=size=320x240:rate=25:duration=1");
        const QString sound = QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1");
        made->clip = f / "clip.mov";
        made->prores = f / "prores.mov";
        made->song = f / "song.mov";
        made->rotated = f / "rotated.mov";
        made->tracks = f / "tracks.mov";
        made->detailed = f / "detailed.mp4";
        made->tiny = f / "tiny.mp4";
        made->variable = f / "variable.mov";
        made->longSound = f / "longsound.mov";
        // The subtitle ends at 0.8 s, inside the one second the movies last.
        f.write("words.srt", "1\n00:00:00,000 --> 00:00:00,800\nHello\n");
        // The chain stops at the first command that fails. Order matters in two places: the
        // rotated movie copies the streams of upright.mov and only adds the turn, so that file has
        // to exist first, and the subtitle track needs words.srt from above. The variable movie
        // keeps frames 0 to 11 and then only the even ones. The last movie leaves out -shortest,
        // since its sound must outlast its pictures.
        const bool ok = makeMediaFixture({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-shortest", mediaPath(made->clip) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-c:v", "prores_ks", "-pix_fmt", "yuv422p10le",
                "-c:a", "pcm_s16le", "-shortest", mediaPath(made->prores) })
            && makeMediaFixture({ "-f", "lavfi", "-i", sound, "-c:a", "aac", mediaPath(made->song) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-c:v", "libx264", "-pix_fmt", "yuv420p", mediaPath(f / "upright.mov") })
            && makeMediaFixture({ "-i", mediaPath(f / "upright.mov"), "-c", "copy", "-metadata:s:v:0", "rotate=90", mediaPath(made->rotated) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=880:sample_rate=44100:duration=1"), "-i", mediaPath(f / "words.srt"), "-map", "0", "-map", "1",
                "-map", "2", "-map", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "mov_text", "-shortest",
                mediaPath(made->tracks) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-c:v", "libx264", "-qp", "0", mediaPath(made->detailed) })
            && makeMediaFixture({ "-f", "lavfi", "-i", QStringLiteral("color=c=gray:size=320x240:rate=25:duration=1"), "-c:v", "libx264",
                "-crf", "51", mediaPath(made->tiny) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-vf", "select='lt(n,12)+not(mod(n,2))'", "-vsync", "vfr", "-c:v", "libx264",
                "-pix_fmt", "yuv420p", mediaPath(made->variable) })
            && makeMediaFixture({ "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2"),
                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", mediaPath(made->longSound) });
        if (ok)
            videoEngineFixtures = std::move(made);
    }
    static void TearDownTestSuite() { videoEngineFixtures.reset(); }

    void SetUp() override
    {
        // The absence of the tools is dealt with first, because the fixtures are null in that case
        // too and the next line would report it as a failure to make them.
        SKIP_OR_FAIL_WITHOUT_PEER(test::mediaPeersAvailable(), "ffmpeg and ffprobe");
        ASSERT_TRUE(videoEngineFixtures) << "the fixtures could not be made";
        // Private files go to a temporary folder of the test's own, so that
        // what an engine leaves behind can be seen.
        environment.set("TMPDIR", scratch.path().string());
    }

    const VideoEngineFixtures& fixtures() const { return *videoEngineFixtures; }

    // A copy of a fixture under a new name in the test's own folder.
    std::filesystem::path source(const std::filesystem::path& fixture, const std::string& name) const
    {
        const auto copy = work / name;
        // Without options copy_file throws when the target exists, so a test has to give each copy
        // a name of its own. The shared fixture itself is never handed to an engine that writes
        // beside its input.
        std::filesystem::copy_file(fixture, copy);
        return copy;
    }

    // Without a folder the request leaves the output directory unset, and the engines then write
    // beside the source, in the test's work folder.
    static OperationRequest requestFor(const std::vector<std::filesystem::path>& files, std::optional<std::filesystem::path> folder = {})
    {
        OperationRequest request;
        for (const auto& file : files)
            request.items.emplace_back(QUrl::fromLocalFile(mediaPath(file)));
        if (folder)
            request.outputDirectory = QUrl::fromLocalFile(mediaPath(*folder));
        return request;
    }

    static std::filesystem::path local(const QUrl& url) { return url.toLocalFile().toStdString(); }

    ::testing::AssertionResult scratchIsEmpty() const { return test::nothingLeftIn(scratch.path()); }

    test::TemporaryFolder work;
    test::TemporaryFolder scratch;
    // Members are destroyed in reverse order, so the environment goes before the folder that
    // TMPDIR names.
    test::ScopedEnvironment environment;
};

TEST_F(VideoEnginesTest, ConvertingCopiesStreamsTheContainerCarriesAndReencodesTheRest)
{
    struct Case {
        const char* name;
        // A pointer to a member lets the table name a fixture by its field, which is looked up on
        // the suite's object inside the loop.
        std::filesystem::path VideoEngineFixtures::*fixture;
        VideoFormat target;
        std::string video;
        std::string audio;
    };
    // The first movie already has streams MP4 can hold. The ProRes movie has neither a picture nor
    // a sound stream that fits, so both are encoded anew. The third row repeats it with capital
    // letters in the extension.
    const Case cases[] = {
        { "clip.mov", &VideoEngineFixtures::clip, VideoFormat::mp4, "h264", "aac" },
        { "prores.mov", &VideoEngineFixtures::prores, VideoFormat::mp4, "h264", "aac" },
        { "prores.MOV", &VideoEngineFixtures::prores, VideoFormat::mp4, "h264", "aac" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = source(fixtures().*c.fixture, c.name);
        const auto outputs = VideoConversion(c.target).run(requestFor({ input }), {});
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(local(outputs[0]).filename().string(), std::filesystem::path(c.name).stem().string() + ".mp4");
        const auto probe = probeWithFFprobe(local(outputs[0]));
        ASSERT_FALSE(probe.is_null());
        EXPECT_EQ(test::probedBrand(probe), "isom");
        EXPECT_EQ(probedCodecs(probe, "video"), std::vector<std::string> { c.video });
        EXPECT_EQ(probedCodecs(probe, "audio"), std::vector<std::string> { c.audio });
        // 0.04 s is one frame at 25 frames a second; the other 0.03 s is slack for sound, which is
        // cut into packets that do not end with the pictures.
        EXPECT_NEAR(test::probedDuration(probe), test::probedDuration(probeWithFFprobe(input)), 0.04 + 0.03);
        // prores.mov and prores.MOV both become prores.mp4. If the first result stayed, the second
        // would be given another free name and the name check would fail.
        std::filesystem::remove(local(outputs[0]));
    }
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, PassthroughKeepsThePictureBytesAndTheTurn)
{
    const auto input = source(fixtures().rotated, "phone.mov");
    const auto outputs = VideoConversion(VideoFormat::mp4).run(requestFor({ input }), {});
    ASSERT_EQ(outputs.size(), 1u);
    // The stored size stays 320 x 240 and the turn is still 90. Had the pictures been encoded
    // upright, this would read 240 x 320 with no turn.
    EXPECT_EQ(probedPicture(probeWithFFprobe(local(outputs[0]))), (ProbedPicture { "h264", 320, 240, 90 }));
    // The same pictures: ffmpeg's hash of the decoded frames agrees.
    const auto hash = [](const std::filesystem::path& file) {
        return test::runHelperProcess(QStringLiteral("ffmpeg"), { "-v", "error", "-i", mediaPath(file), "-map", "0:v", "-autorotate", "0", "-f",
                                                                      "md5", "-" })
            .output;
    };
    EXPECT_EQ(hash(local(outputs[0])), hash(input));
}

TEST_F(VideoEnginesTest, ConvertedNamesAreFreeNamesInTheOutputFolder)
{
    const auto input = source(fixtures().clip, "clip.mov");
    // The name the conversion would choose is occupied beforehand in the output folder, which is
    // not the folder of the source. The number goes before the extension, and the file already
    // there must keep its content.
    work.write("out/clip.mp4", "taken");
    const auto outputs = VideoConversion(VideoFormat::mp4).run(requestFor({ input }, work / "out"), {});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(local(outputs[0]), work / "out/clip 2.mp4");
    EXPECT_EQ(work.read("out/clip.mp4"), "taken");
}

TEST_F(VideoEnginesTest, ConversionAcceptsOnlyTheOtherContainer)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> size;
        VideoFormat target;
        bool accepted;
    };
    // A size of 0 is refused, while an unknown size is accepted. The extension is compared without
    // regard to case, and a movie already in the target container is turned down, as is .m4v.
    const Case cases[] = {
        { "clip.mp4", 10, VideoFormat::mp4, false },
        { "clip.MOV", 10, VideoFormat::mp4, true },
        { "clip.mov", 0, VideoFormat::mp4, false },
        { "clip.mov", std::nullopt, VideoFormat::mp4, true },
        { "clip.mp4", 10, VideoFormat::mov, true },
        { "clip.m4v", 10, VideoFormat::mov, false },
    };
    for (const auto& c : cases) {
        // Nothing exists under /x/, so the answer has to come from name, kind and size alone,
        // without opening the file.
        const FileItem item(QUrl::fromLocalFile(QStringLiteral("/x/") + c.name), FileKind::video, c.size);
        EXPECT_EQ(VideoConversion(c.target).isAvailable(item), c.accepted) << c.name;
    }
    // The name and size would be accepted; only the kind differs.
    const FileItem sound(QUrl::fromLocalFile(QStringLiteral("/x/clip.mov")), FileKind::audio, 10);
    EXPECT_FALSE(VideoConversion(VideoFormat::mp4).isAvailable(sound));
    EXPECT_FALSE(videoToolAccepts(FileItem(QUrl::fromLocalFile(QStringLiteral("/x/clip.m4v")), FileKind::video, 10)));
    EXPECT_TRUE(videoToolAccepts(FileItem(QUrl::fromLocalFile(QStringLiteral("/x/clip.MP4")), FileKind::video, 10)));
}

TEST_F(VideoEnginesTest, AMovieWithoutPicturesIsUnreadableByName)
{
    // The container is a proper QuickTime movie that holds nothing but sound, so the refusal comes
    // from the lack of a picture stream, not from damaged data.
    const auto input = source(fixtures().song, "song.mov");
    try {
        VideoConversion(VideoFormat::mp4).run(requestFor({ input }), {});
        FAIL() << "a movie without pictures was converted";
    } catch (const VideoToolError& error) {
        EXPECT_EQ(error, VideoToolError::unreadable("song.mov"));
        // The invisible characters U+2068 and U+2069 isolate the file name, so that a name written
        // from right to left does not reorder the sentence around it.
        EXPECT_EQ(error.message(), "Could not read video \"\u2068song.mov\u2069\".");
    }
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, AFifoUnderAMoviesNameIsRefusedWithoutWaiting)
{
    const auto fifo = work / "pipe.mov";
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // An engine that opened the file before looking at its type would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The operations are held through their common base, so one loop covers converting, muting and
    // joining, and the descriptor's id tells which one failed.
    for (const std::shared_ptr<FileOperation>& operation : std::vector<std::shared_ptr<FileOperation>> {
             std::make_shared<VideoConversion>(VideoFormat::mp4), std::make_shared<VideoMute>(), std::make_shared<VideoJoin>() }) {
        try {
            operation->run(requestFor({ fifo }), {});
            ADD_FAILURE() << operation->descriptor().id << " read a FIFO";
        } catch (const VideoToolError& error) {
            EXPECT_EQ(error, VideoToolError::unreadable("pipe.mov"));
        }
    }
}

TEST_F(VideoEnginesTest, ProgressOfTwoItemsRunsInHalvesAndEndsAtOne)
{
    const auto first = source(fixtures().clip, "a.mov");
    const auto second = source(fixtures().clip, "b.mov");
    std::vector<double> reports;
    VideoConversion(VideoFormat::mp4).run(requestFor({ first, second }), [&](double f) { reports.push_back(f); });
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    // The first of two items ends at exactly 0.5, a value a double holds without rounding, so it
    // can be searched for by equality.
    EXPECT_NE(std::find(reports.begin(), reports.end(), 0.5), reports.end());
    // Sorted here means never falling; equal values in a row are allowed.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // An empty request gives an empty list and no report at all, not even a final 1.0.
    EXPECT_TRUE(VideoConversion(VideoFormat::mp4).run({}, [&](double) { ADD_FAILURE() << "progress for no items"; }).empty());
}

TEST_F(VideoEnginesTest, CancellingDuringAnExportLeavesNoFileAndKeepsEarlierOutputs)
{
    // ProRes has to be encoded anew for MP4, so the export takes real work and has progress of its
    // own to report along the way.
    const auto first = source(fixtures().prores, "a.mov");
    const auto second = source(fixtures().prores, "b.mov");
    const auto out = work / "out";
    std::filesystem::create_directory(out);
    CancellationToken token;
    CurrentTask::Binding binding(token);
    EXPECT_THROW(VideoConversion(VideoFormat::mp4).run(requestFor({ first, second }, out), [&](double f) {
        // The second movie covers the range from 0.5 to 1, so a value above 0.6 comes when more
        // than a fifth of it is done and the first is already complete.
        if (f > 0.6)
            token.cancel();
    }),
        CancelledError);
    EXPECT_TRUE(std::filesystem::exists(out / "a.mp4"));
    EXPECT_FALSE(std::filesystem::exists(out / "b.mp4"));
    // Nor the stage the cancelled export was written in.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, CompressionRendersSizesByPresetAndTurn)
{
    struct Case {
        QSizeF shown;
        VideoCompressionPreset preset;
        QSizeF rendered;
    };
    // The preset limits the shorter side whichever way the picture stands: 3840 x 2160 becomes
    // 1920 x 1080, and 2160 x 3840 becomes 1080 x 1920. Smaller pictures are not enlarged. Both
    // sides are rounded down to even numbers, 1001 x 563 to 1000 x 562, but never below 2.
    const Case cases[] = {
        { { 3840, 2160 }, VideoCompressionPreset::p1080, { 1920, 1080 } },
        { { 2160, 3840 }, VideoCompressionPreset::p1080, { 1080, 1920 } },
        { { 640, 360 }, VideoCompressionPreset::p1080, { 640, 360 } },
        { { 1000, 1000 }, VideoCompressionPreset::p720, { 720, 720 } },
        { { 1001, 563 }, VideoCompressionPreset::sameResolution, { 1000, 562 } },
        { { 1, 1 }, VideoCompressionPreset::p480, { 2, 2 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoCompress::renderSize(c.preset, c.shown), c.rendered) << c.shown.width() << "x" << c.shown.height();
    EXPECT_EQ(toolVideoRenderSize({ 3, 3 }, QSizeF(1, 1)), QSizeF(2, 2));
    EXPECT_EQ(toolVideoRenderSize({ 1081, 607 }, std::nullopt), QSizeF(1080, 606));
    // Maps a point (x, y) to (1080 - y, x), a quarter turn clockwise with y pointing down. The
    // shift of 1080 brings the turned 1920 x 1080 picture back to start at 0.
    const QTransform quarter(0, 1, -1, 0, 1080, 0);
    EXPECT_EQ(toolVideoDisplaySize(quarter, { 1920, 1080 }), QSizeF(1080, 1920));
    // Shown upright the picture is 1080 x 1920. Its height limits the scale to 720 / 1920 = 0.375,
    // so it is 405 wide, and (1280 - 405) / 2 = 437.5 is left free on either side.
    const QTransform fit = toolVideoFitTransform(quarter, { 1920, 1080 }, { 1280, 720 });
    const QRectF placed = fit.mapRect(QRectF(0, 0, 1920, 1080));
    EXPECT_DOUBLE_EQ(placed.width(), 405);
    EXPECT_DOUBLE_EQ(placed.height(), 720);
    EXPECT_DOUBLE_EQ(placed.left(), 437.5);
}

TEST_F(VideoEnginesTest, CompressingWritesSmallerHevcTurnedUpright)
{
    const auto detailed = source(fixtures().detailed, "clip.mp4");
    const auto rotated = source(fixtures().rotated, "phone.mov");
    const auto result = VideoCompress({ VideoCompressionPreset::p480 }).runResult(requestFor({ detailed, rotated }), {});
    // A copy that is not smaller than its source is left out of the outputs, so the failure text
    // gives the message and both source sizes.
    ASSERT_EQ(result.outputs.size(), 2u) << result.message.value_or("") << "\nsource sizes " << std::filesystem::file_size(detailed) << " "
                                         << std::filesystem::file_size(rotated);
    EXPECT_EQ(local(result.outputs[0]), work / "clip (compressed).mp4");
    EXPECT_EQ(local(result.outputs[1]), work / "phone (compressed).mp4");
    EXPECT_LT(std::filesystem::file_size(local(result.outputs[0])), std::filesystem::file_size(detailed));
    // The movie is stored as 320 x 240 with a turn of 90. Compression draws the turn into the
    // pictures, so the result is 240 x 320 without one. The 480p preset leaves the size alone, as
    // the shorter side is only 240.
    EXPECT_EQ(probedPicture(probeWithFFprobe(local(result.outputs[1]))), (ProbedPicture { "hevc", 240, 320, 0 }));
    EXPECT_FALSE(result.message.has_value());
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, AVariableFrameRateKeepsEachPictureAtItsTime)
{
    const auto input = source(fixtures().variable, "variable.mov");
    // The two engines take different paths to the same demand: conversion copies the H.264 stream,
    // compression encodes every picture again and has to carry the times over itself.
    const auto converted = VideoConversion(VideoFormat::mp4).run(requestFor({ input }), {});
    const auto compressed = VideoCompress({ VideoCompressionPreset::sameResolution }).runResult(requestFor({ input }), {});
    ASSERT_EQ(converted.size(), 1u);
    // Reading the frame times back: the same pictures at the same times, none added or dropped.
    const auto times = [](const std::filesystem::path& file) {
        return test::runHelperProcess(QStringLiteral("ffprobe"), { "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                                                                       mediaPath(file) })
            .output;
    };
    const auto frameTimes = [&](const std::filesystem::path& file) {
        std::vector<double> values;
        // Each frame's time stands on a line of its own; empty parts are skipped because the
        // output ends with a line feed.
        for (const QString& line : QString::fromStdString(times(file)).split(u'\n', Qt::SkipEmptyParts))
            values.push_back(line.toDouble());
        return values;
    };
    const auto original = frameTimes(input);
    // Of 25 frames the first 12 stay, and of the frames 12 to 24 only the 7 even ones, which makes
    // 19. This shows that the fixture really has an uneven rate.
    ASSERT_EQ(original.size(), 19u);
    ASSERT_EQ(compressed.outputs.size(), 1u) << compressed.message.value_or("");
    for (const auto& output : { local(converted[0]), local(compressed.outputs[0]) }) {
        SCOPED_TRACE(output.filename().string());
        const auto written = frameTimes(output);
        ASSERT_EQ(written.size(), original.size());
        // Times are taken relative to the first frame, so a shifted start is tolerated. The gaps
        // are 0.04 s and later 0.08 s, and a tolerance of 0.002 s would expose pictures moved to
        // an even rate.
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_NEAR(written[i] - written[0], original[i] - original[0], 0.002) << "frame " << i;
    }
}

TEST_F(VideoEnginesTest, ACopyThatIsNotSmallerBecomesANote)
{
    const auto tiny = source(fixtures().tiny, "tiny.mp4");
    const auto result = VideoCompress({ VideoCompressionPreset::sameResolution }).runResult(requestFor({ tiny }), {});
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_EQ(result.message, "Already optimized: \u2068tiny.mp4\u2069");
    // The item counts as done although it produced no file.
    EXPECT_EQ(result.successfulItemCount, 1);
    // The source is the only entry left, so the larger copy was removed or never placed there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, CompressionOptionsRoundTripAndRefuseOthers)
{
    const VideoCompress operation({ VideoCompressionPreset::p720 });
    const auto bytes = operation.encodeOptions();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"preset":"p720"})");
    const auto text = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    const auto restored = std::dynamic_pointer_cast<VideoCompress>(operation.configured(text(R"({"preset":"p480"})"), 1));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->options.preset, VideoCompressionPreset::p480);
    EXPECT_EQ(restored->recipeSummary(), "Compress video \u00B7 480p \u00B7 MP4");
    // An unknown preset, an object without one and a value that is not an object all end in the
    // same error type.
    for (const char* bad : { R"({"preset":"p4k"})", R"({})", "[]" })
        EXPECT_THROW(operation.configured(text(bad), 1), RecipeError) << bad;
    try {
        // The bytes are the same that version 1 accepted above, so the version number alone causes
        // the refusal.
        operation.configured(text(R"({"preset":"p480"})"), 2);
        FAIL();
    } catch (const RecipeError& error) {
        EXPECT_EQ(error, RecipeError::unsupportedOptionsVersion("video.compress", 2));
    }
}

TEST_F(VideoEnginesTest, MutingDropsEverySoundTrackAndKeepsPicturesAndSubtitles)
{
    const auto input = source(fixtures().tracks, "clip.mov");
    const auto outputs = VideoMute().run(requestFor({ input }), {});
    ASSERT_EQ(outputs.size(), 1u);
    // Muting keeps the .mov extension, where compression changes to .mp4.
    EXPECT_EQ(local(outputs[0]), work / "clip (muted).mov");
    const auto probe = probeWithFFprobe(local(outputs[0]));
    const auto original = probeWithFFprobe(input);
    EXPECT_TRUE(probedCodecs(probe, "audio").empty());
    EXPECT_EQ(probedCodecs(probe, "video"), probedCodecs(original, "video"));
    EXPECT_EQ(probedCodecs(probe, "subtitle"), std::vector<std::string> { "mov_text" });
    // ffprobe gives durations as text, and the default is text as well: a stream without a
    // duration reads as 0 and fails the comparison rather than throwing.
    EXPECT_NEAR(std::stod(test::probedStream(probe, "video").value("duration", "0")),
        std::stod(test::probedStream(original, "video").value("duration", "0")), 0.04);

    // The first result is still there, so the number is added after the whole name, including its
    // suffix.
    const auto again = VideoMute().run(requestFor({ input }), {});
    EXPECT_EQ(local(again.at(0)), work / "clip (muted) 2.mov");
}

TEST_F(VideoEnginesTest, MutingKeepsTheContainerAndTheTurn)
{
    // The copy has QuickTime content under an MP4 name. The result is an MP4 file by its brand, so
    // the name decides the container, and the extension comes out in lower case.
    const auto upper = source(fixtures().clip, "clip.MP4");
    const auto rotated = source(fixtures().rotated, "phone.mov");
    const auto outputs = VideoMute().run(requestFor({ upper, rotated }), {});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(local(outputs[0]), work / "clip (muted).mp4");
    EXPECT_EQ(test::probedBrand(probeWithFFprobe(local(outputs[0]))), "isom");
    // A brand is always four characters long, so QuickTime's is padded with two spaces.
    EXPECT_EQ(test::probedBrand(probeWithFFprobe(local(outputs[1]))), "qt  ");
    const auto turned = probeWithFFprobe(local(outputs[1]));
    EXPECT_EQ(test::probedRotation(test::probedStream(turned, "video")), 90);
    EXPECT_THROW(VideoMute().run(requestFor({ source(fixtures().song, "song.mov") }), {}), VideoToolError);
}

TEST_F(VideoEnginesTest, MutingASoundLongerThanThePicturesKeepsTheFullLength)
{
    const auto original = probeWithFFprobe(fixtures().longSound);
    // These two checks secure the starting point: the movie lasts 2 s, but its picture stream only
    // 1 s. Without that difference the test would pass even if muting cut the tail off.
    ASSERT_NEAR(test::probedDuration(original), 2.0, 0.05) << "the fixture's sound outlasts its pictures";
    ASSERT_NEAR(std::stod(test::probedStream(original, "video").value("duration", "0")), 1.0, 0.05);
    for (const char* name : { "long.mov", "long.mp4" }) {
        SCOPED_TRACE(name);
        const auto outputs = VideoMute().run(requestFor({ source(fixtures().longSound, name) }), {});
        ASSERT_EQ(outputs.size(), 1u);
        const auto probe = probeWithFFprobe(local(outputs[0]));
        EXPECT_TRUE(probedCodecs(probe, "audio").empty());
        EXPECT_NEAR(test::probedDuration(probe), test::probedDuration(original), 0.04);
        const auto& video = test::probedStream(probe, "video");
        EXPECT_NEAR(std::stod(video.value("duration", "0")), test::probedDuration(original), 0.04);
        // The pictures are copied, none added: the last one stays on screen over the tail.
        EXPECT_EQ(video.value("nb_frames", ""), test::probedStream(original, "video").value("nb_frames", "?"));
    }
}

TEST_F(VideoEnginesTest, JoinClipsAreComparedWithTheFirstClip)
{
    JoinClip reference;
    reference.size = { 1920, 1080 };
    reference.fps = 30;
    reference.formats = { "h264/a" };
    reference.audioFormats = { { "aac/48k" } };
    // Copies the reference and changes the copy, so each row of the table differs from the first
    // clip in just the one respect it names.
    const auto with = [&](auto change) {
        JoinClip clip = reference;
        change(clip);
        return clip;
    };
    struct Case {
        const char* name;
        JoinClip clip;
        bool compatible;
    };
    // Rates are compared with a small tolerance: 0.0004 apart still counts as equal, 0.01 does
    // not. A clip without sound fits any reference, but one with sound must match in the number of
    // tracks and in their formats. The turn counts too, since a copied stream can be shown at one
    // turn only.
    const Case cases[] = {
        { "the same clip", reference, true },
        { "rate 30.0004", with([](JoinClip& c) { c.fps = 30.0004f; }), true },
        { "rate 30.01", with([](JoinClip& c) { c.fps = 30.01f; }), false },
        { "another stored size", with([](JoinClip& c) { c.size = { 1280, 720 }; }), false },
        { "turned a quarter", with([](JoinClip& c) { c.transform = QTransform(0, 1, -1, 0, 1080, 0); }), false },
        { "another picture format", with([](JoinClip& c) { c.formats = { "hevc/a" }; }), false },
        { "no sound", with([](JoinClip& c) { c.audioFormats.clear(); }), true },
        { "two sound tracks", with([](JoinClip& c) { c.audioFormats.push_back({ "aac/48k" }); }), false },
        { "another sound format", with([](JoinClip& c) { c.audioFormats = { { "aac/44k" } }; }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.clip.isCompatible(reference), c.compatible) << c.name;
    JoinClip silentReference = reference;
    silentReference.audioFormats.clear();
    EXPECT_TRUE(reference.isCompatible(silentReference));
    // Through a silent first clip two sound formats would meet in one track: re-encoded.
    EXPECT_FALSE(VideoJoin::canCopy({ silentReference, reference, with([](JoinClip& c) { c.audioFormats = { { "aac/44k" } }; }) }));
    EXPECT_TRUE(VideoJoin::canCopy({ silentReference, reference, reference }));
}

TEST_F(VideoEnginesTest, AReencodedJoinTakesTheLargestShownSizeAndHighestRate)
{
    struct Case {
        std::vector<std::pair<QSizeF, QTransform>> clips;
        std::vector<float> rates;
        QSizeF render;
        std::int64_t frameTicks;
    };
    // A frame lasts 60000 / rate ticks: 30 frames a second give 2000. An unknown rate of 0 gives
    // 60000, as for one frame a second, and so avoids a division by zero. In the last row the
    // shown sizes are 1920 x 1080 and 1080 x 1920, and the larger of each side makes 1920 x 1920.
    const Case cases[] = {
        { { { { 1921, 1079 }, {} } }, { 30 }, { 1920, 1078 }, 2000 },
        { { { { 0, 0 }, {} } }, { 0 }, { 2, 2 }, 60000 },
        { { { { 1920, 1080 }, {} }, { { 1920, 1080 }, QTransform(0, 1, -1, 0, 1080, 0) } }, { 25, 30 }, { 1920, 1920 }, 2000 },
    };
    for (const auto& c : cases) {
        JoinGeometry geometry;
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            // Clips and rates are parallel lists, so a row needs as many rates as clips. The
            // geometry grows with each clip added and is read only after the last one.
            JoinClip clip;
            clip.size = c.clips[i].first;
            clip.transform = c.clips[i].second;
            clip.fps = c.rates[i];
            geometry.add(clip);
        }
        EXPECT_EQ(geometry.renderSize(), c.render);
        EXPECT_EQ(geometry.frameDurationTicks(), c.frameTicks);
    }
    // A portrait clip in a square frame is centred: 420 of bar on each side.
    const QRectF placed = toolVideoFitTransform(QTransform(0, 1, -1, 0, 1080, 0), { 1920, 1080 }, { 1920, 1920 }).mapRect(QRectF(0, 0, 1920, 1080));
    EXPECT_DOUBLE_EQ(placed.left(), 420);
    EXPECT_DOUBLE_EQ(placed.width(), 1080);
}

TEST_F(VideoEnginesTest, JoiningEqualClipsCopiesThemEndToEnd)
{
    const auto a = source(fixtures().clip, "a.mov");
    const auto b = source(fixtures().clip, "b.mov");
    const auto outputs = VideoJoin().run(requestFor({ a, b }), {});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(local(outputs[0]), work / "Joined.mp4");
    const auto probe = probeWithFFprobe(local(outputs[0]));
    const auto original = probeWithFFprobe(a);
    const auto& video = test::probedStream(probe, "video");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), test::probedStream(original, "video").value("profile", ""));
    // Two clips of 25 frames each. Together with the unchanged codec and profile, this shows that
    // no picture was lost or added where the clips meet.
    EXPECT_EQ(video.value("nb_frames", ""), "50");
    EXPECT_EQ(probedCodecs(probe, "audio"), std::vector<std::string> { "aac" });
    EXPECT_NEAR(test::probedDuration(probe), 2 * test::probedDuration(original), 0.05);
    // The joined name is fixed, not taken from a clip, so a second join in the same folder has to
    // find the next free one.
    EXPECT_EQ(local(VideoJoin().run(requestFor({ a, b }), {}).at(0)), work / "Joined 2.mp4");
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(VideoEnginesTest, JoiningUnlikeClipsReencodesIntoOneFrame)
{
    const auto plain = source(fixtures().clip, "a.mov");
    // This movie has no sound track, so the join also has to bridge a silent stretch between two
    // clips with sound.
    const auto turned = source(fixtures().rotated, "b.mov");
    const auto tracks = source(fixtures().tracks, "c.mov");
    const auto outputs = VideoJoin().run(requestFor({ plain, turned, tracks }), {});
    ASSERT_EQ(outputs.size(), 1u);
    const auto probe = probeWithFFprobe(local(outputs[0]));
    // 320 x 240 and 240 x 320 shown: one square frame holds both.
    EXPECT_EQ(probedPicture(probe), (ProbedPicture { "h264", 320, 320, 0 }));
    // The clip with two sound tracks gives the join two.
    EXPECT_EQ(probedCodecs(probe, "audio"), (std::vector<std::string> { "aac", "aac" }));
    // Three clips of one second each; the wider tolerance covers the rounding of sound and
    // pictures at every seam.
    EXPECT_NEAR(test::probedDuration(probe), 3.0, 0.1);
}

TEST_F(VideoEnginesTest, OneJoinedClipKeepsItsOwnName)
{
    const auto mov = source(fixtures().clip, "clip.mov");
    EXPECT_EQ(local(VideoJoin().run(requestFor({ mov }), {}).at(0)), work / "clip.mp4");
    // The input is the result of the line before, so the runs must stay in this order. Its own
    // name is taken by the source itself, which must not be overwritten, and the output moves on
    // to the next number.
    EXPECT_EQ(local(VideoJoin().run(requestFor({ work / "clip.mp4" }), {}).at(0)), work / "clip 2.mp4");
    EXPECT_TRUE(VideoJoin().run({}, {}).empty());
}

}
}
