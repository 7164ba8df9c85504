#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingStreamConfiguration.h"
#include "KivoVesk/Recording/RecordingStreamOutput.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

RecordingWriter::Settings writerSettings(const std::filesystem::path& file, bool audio = false)
{
    RecordingWriter::Settings settings;
    settings.file = file;
    settings.width = 160;
    settings.height = 120;
    settings.options.systemAudio = audio;
    return settings;
}

QImage shade(int level)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

// Waits for a finish completion, which may come from the encode queue.
RecordingWriter::Result finishAndWait(RecordingWriter& writer, const MediaTime& stop)
{
    std::promise<RecordingWriter::Result> promise;
    auto future = promise.get_future();
    writer.finish(stop, [&](RecordingWriter::Result r) { promise.set_value(std::move(r)); });
    return future.get();
}

std::string failureText(const RecordingWriter::Result& result)
{
    const auto* error = std::get_if<std::exception_ptr>(&result);
    return error ? recordingFailureMessage(*error) : std::string();
}

// Samples [first, first + count) of a 1 kHz tone at 48 kHz, the same on both
// channels, presented at `at`.
AudioSampleBuffer toneSamples(std::int64_t first, std::int64_t count, const MediaTime& at, float level = 0.5f)
{
    AudioSampleBuffer buffer;
    buffer.presentationTime = at;
    for (std::int64_t i = first; i < first + count; ++i) {
        const float v = level * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 48000.0));
        buffer.samples.insert(buffer.samples.end(), { v, v });
    }
    return buffer;
}

// A recording's output with sound whose encode queue drops nothing: the tests
// hand pictures and sound over faster than real time. A failure fails the test.
std::unique_ptr<RecordingStreamOutput> unhurriedOutputWithSound(const std::filesystem::path& file)
{
    auto settings = writerSettings(file, true);
    settings.encodeBacklogSeconds = 1000;
    return std::make_unique<RecordingStreamOutput>(std::make_unique<RecordingWriter>(settings),
        [](std::exception_ptr error) { ADD_FAILURE() << recordingFailureMessage(error); });
}

// Every 10 ms of the sound carries the tone (RMS 0.35), up to the encoder's
// fade at the very ends.
void expectNoHoleInTheTone(const std::vector<float>& samples)
{
    for (std::size_t window = 2; window + 2 < samples.size() / 480; ++window) {
        double energy = 0;
        for (std::size_t i = window * 480; i < (window + 1) * 480; ++i)
            energy += samples[i] * samples[i];
        ASSERT_GT(std::sqrt(energy / 480), 0.25) << "a hole at " << static_cast<double>(window) * 0.01 << " s";
    }
}

}

TEST(RecordingWriterFinishing, PadsToTheStopTimeAndCarriesTheSound)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingWriter writer(writerSettings(folder / "movie.mp4", true));
    const MediaTime origin(100, 1);
    for (int i = 0; i < 30; ++i)
        writer.appendScreenFrame(shade(i * 8), origin + MediaTime(i, 30));
    writer.mixer().append(toneSamples(0, 48000, origin, 0.3f), MediaTime::zero(), false, [&](AudioSampleBuffer b) { writer.enqueueAudio(std::move(b)); });
    // The last frame is at 29/30 s; the stop at 3 s pads the picture up to there.
    auto result = finishAndWait(writer, origin + MediaTime(3, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
    auto movie = probeMovie(folder / "movie.mp4");
    EXPECT_NEAR(movie.duration, 3.0, 0.05);
    ASSERT_NE(movie.stream("audio"), nullptr);
    EXPECT_EQ(failureText(finishAndWait(writer, origin + MediaTime(4, 1))), "The recording cannot perform this action right now.")
        << "a second finish is refused at once";
    EXPECT_TRUE(std::filesystem::exists(folder / "movie.mp4"));
}

TEST(RecordingWriterFinishing, NoFramesCancelAndPauses)
{
    test::TemporaryFolder folder;
    {
        RecordingWriter empty(writerSettings(folder / "empty.mp4"));
        EXPECT_EQ(failureText(finishAndWait(empty, MediaTime(1, 1))), "No video frames were recorded.");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.mp4"));

    RecordingWriter paused(writerSettings(folder / "paused.mp4"));
    paused.appendScreenFrame(shade(10), MediaTime(10, 1));
    paused.timeline().pause(MediaTime(11, 1));
    paused.appendScreenFrame(shade(20), MediaTime(12, 1));
    // A stop during a pause ends the movie where the pause began.
    auto result = finishAndWait(paused, MediaTime(20, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
    if (haveFFmpegTools())
        EXPECT_NEAR(probeMovie(folder / "paused.mp4").duration, 1.0, 0.05);

    {
        RecordingWriter cancelled(writerSettings(folder / "cancelled.mp4"));
        cancelled.appendScreenFrame(shade(10), MediaTime(1, 1));
        cancelled.cancel();
        EXPECT_FALSE(cancelled.isAccepting());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.mp4"));
}

// A disk too full for the rewrite with the index at the front: the fragments
// written while recording play by themselves, so the movie is kept and the
// failure only logged. Only a movie that cannot play is reported and removed.
TEST(RecordingWriterFinishing, AFullDiskAtTheIndexMoveKeepsThePlayableMovie)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct Case {
        const char* name;
        bool spoilTheMovie; // the fragments on disk lose their header
        bool kept;
    };
    for (const Case& c : { Case { "fragments play", false, true }, Case { "nothing playable", true, false } }) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        const auto file = folder / "movie.mp4";
        // The rewrite goes to a staging file beside the movie; here every write to it fails with ENOSPC.
        std::filesystem::create_symlink("/dev/full", folder / ".movie.mp4.staging");
        RecordingWriter writer(writerSettings(file));
        for (int i = 0; i < 45; ++i)
            writer.appendScreenFrame(shade(i * 5), MediaTime(i, 30));
        if (c.spoilTheMovie)
            std::filesystem::resize_file(file, 0);
        testing::internal::CaptureStderr();
        auto result = finishAndWait(writer, MediaTime(2, 1));
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.kept) {
            EXPECT_FALSE(failureText(result).empty());
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
        EXPECT_EQ(std::get<std::filesystem::path>(result), file);
        auto movie = probeMovie(file);
        ASSERT_TRUE(movie.readable);
        ASSERT_NE(movie.stream("video"), nullptr);
        EXPECT_NEAR(movie.duration, 2.0, 0.1);
        EXPECT_FALSE(decodeGreyFrames(file, 160, 120).empty());
        const auto boxes = topLevelBoxes(file);
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), "moof"), boxes.end()) << "the fragmented movie as it was written";
        EXPECT_NE(log.find("index at the end"), std::string::npos) << log;
        EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    }
}

// A recording is on disk, playable, from its first picture, not only once the
// first quarter-second fragment is full: a crash or a kill a moment after the
// start still leaves a movie, and the start reaches the disk at once.
TEST(RecordingWriterFragments, TheFirstPictureIsOnDiskBeforeTheFirstFullFragment)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto file = folder / "movie.mp4";
    RecordingWriter writer(writerSettings(file));
    // Two pictures, a fifteenth of a second: far short of a full fragment.
    writer.appendScreenFrame(shade(40), MediaTime(0, 30));
    writer.appendScreenFrame(shade(200), MediaTime(1, 30));
    const auto hasFragment = [&] {
        const auto boxes = topLevelBoxes(file);
        return std::find(boxes.begin(), boxes.end(), "moof") != boxes.end();
    };
    ASSERT_TRUE(waitFor(hasFragment)) << "no fragment on disk after two pictures";

    // The file as it stands mid-recording plays, starting with the first picture.
    const auto copy = folder / "as-it-stands.mp4";
    std::filesystem::copy_file(file, copy);
    const auto early = decodeGreyFrames(copy, 160, 120);
    ASSERT_FALSE(early.empty());
    EXPECT_NEAR(static_cast<unsigned char>(early.front()[160 * 60 + 80]), 40, 6);

    for (int i = 2; i < 30; ++i)
        writer.appendScreenFrame(shade(i % 2 ? 200 : 40), MediaTime(i, 30));
    auto result = finishAndWait(writer, MediaTime(1, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
    const auto frames = decodeGreyFrames(file, 160, 120);
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(static_cast<unsigned char>(frames[i][160 * 60 + 80]), i % 2 ? 200 : 40, 6) << "frame " << i;
    EXPECT_NEAR(probeMovie(file).duration, 1.0, 0.05);
}

// Mixed audio lost before the encoder took it (the queue overflowed under
// load) leaves silence in its place: the sound after the gap keeps its time.
TEST(RecordingWriterFinishing, SoundAfterALostStretchKeepsItsTime)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingWriter writer(writerSettings(folder / "gap.mp4", true));
    for (int i = 0; i < 90; ++i)
        writer.appendScreenFrame(shade(i), MediaTime(i, 30));
    // Tone blocks of 1024 frames as the mixer hands them on; the blocks from
    // 0.5 s to 2 s never reach the writer.
    for (std::int64_t at = 0; at < 3 * 48000; at += 1024) {
        if (at >= 24000 && at < 96000)
            continue;
        writer.enqueueAudio(toneSamples(at, 1024, MediaTime(at, 48000)));
    }
    auto result = finishAndWait(writer, MediaTime(3, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);

    const std::vector<float> samples = decodeSound(folder / "gap.mp4");
    // Loudness in 10 ms windows: the first loud window after the gap is where the sound came back.
    auto loud = [&](std::size_t window) {
        float peak = 0;
        for (std::size_t i = window * 480; i < (window + 1) * 480 && i < samples.size(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        return peak > 0.2f;
    };
    ASSERT_GE(samples.size(), 3u * 48000 - 1024);
    std::size_t first = 0;
    while (first < 10 && !loud(first))
        ++first;
    EXPECT_EQ(first, 0u) << "the sound starts with the picture, the encoder's priming cut";
    std::size_t back = first + 60;
    while (back < samples.size() / 480 && !loud(back))
        ++back;
    EXPECT_NEAR(static_cast<double>(back - first) * 0.01, 96000 / 48000.0, 0.015) << "the sound comes back 2 s after it began";
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000.0, 3.0, 0.05);
}

// An encoder stuck on a picture (a starved machine): the sound that comes
// meanwhile waits for it, none of it dropped, up to the bound; past it the
// oldest sound goes, its time kept as silence, and the movie is kept whole in
// length (failing the recording would lose every picture taken).
TEST(RecordingWriterFinishing, SoundPastAStuckEncodersBoundLosesItsOldestNotTheMovie)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    auto settings = writerSettings(folder / "stuck.mp4", true);
    settings.soundBacklogSeconds = 2;
    std::promise<void> release;
    settings.beforeEncodingPicture = [released = release.get_future().share()] { released.wait_for(std::chrono::seconds(20)); };
    RecordingWriter writer(settings);
    writer.appendScreenFrame(shade(0), MediaTime(0, 30));
    for (std::int64_t taken = 0; taken < 6 * 48000; taken += 1024)
        writer.enqueueAudio(toneSamples(taken, 1024, MediaTime(taken, 48000)));
    release.set_value();
    auto result = finishAndWait(writer, MediaTime(6, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
    const std::vector<float> samples = decodeSound(folder / "stuck.mp4");
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 6.0, 0.05);
    // The last two seconds are the tone as taken.
    float peak = 0;
    for (std::size_t i = samples.size() - 48000; i < samples.size() - 4800; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    EXPECT_GT(peak, 0.3f);
}

TEST(RecordingWriterFinishing, WritesHEVCWhereTheEncoderExists)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    // The writer writes HEVC wherever an encoder exists, also one too slow to be offered here.
    if (RecordingCapabilities::current().hevcEncoder.empty())
        GTEST_SKIP() << "no HEVC encoder";
    test::TemporaryFolder folder;
    auto settings = writerSettings(folder / "hevc.mp4");
    settings.options.codec = RecordingCodec::hevc;
    RecordingWriter writer(settings);
    // Frames faster than the encoder takes them are dropped; the stop pads the
    // movie to its full length all the same.
    for (int i = 0; i < 15; ++i)
        writer.appendScreenFrame(shade(i * 16), MediaTime(i, 30));
    auto result = finishAndWait(writer, MediaTime(1, 1));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);
    auto movie = probeMovie(folder / "hevc.mp4");
    ASSERT_NE(movie.stream("video"), nullptr);
    EXPECT_EQ(movie.stream("video")->codecName, "hevc");
    EXPECT_NEAR(movie.duration, 1.0, 0.05);
}

TEST(RecordingStreamSetup, SizesAreEvenAndAtLeastTwo)
{
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::h264, 1920, 1080, 30), 9953280);
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::hevc, 1920, 1080, 30), 6220800);
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::h264, 3024, 1964, 60), 57015705);
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::h264, 5120, 2880, 60), 100000000);
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::hevc, 5120, 2880, 60), 88473600);
    EXPECT_EQ(RecordingEncoder::bitRate(RecordingCodec::hevc, 320, 240, 30), 500000);
    struct Case {
        double points;
        double scale;
        int pixels;
    };
    for (const auto& c : std::vector<Case> { { 1512, 2, 3024 }, { 982, 2, 1964 }, { 101.5, 1, 102 }, { 101.4, 1, 100 }, { 75.3, 1, 74 }, { 0.6, 1, 2 },
             { 1279.996, 1, 1280 }, { 601, 1, 600 } })
        EXPECT_EQ(evenRecordingPixels(c.points, c.scale), c.pixels) << c.points;
}

TEST(RecordingStreamSetup, AreaIsCutToItsDisplayFromTheTopLeft)
{
    const QRectF screen(0, 0, 1920, 1080);
    EXPECT_EQ(recordingSourceRect(QRectF(100, 880, 300, 100), screen), QRectF(100, 100, 300, 100));
    EXPECT_EQ(recordingSourceRect(QRectF(1820, 0, 200, 100), screen), QRectF(1820, 980, 100, 100)) << "half outside: the inside half";
    EXPECT_EQ(recordingSourceRect(QRectF(2000, 0, 200, 100), QRectF(1920, 0, 1920, 1080)), QRectF(80, 980, 200, 100));
    EXPECT_THROW(recordingSourceRect(QRectF(3000, 0, 100, 100), screen), CaptureError);
    EXPECT_THROW(recordingSourceRect(QRectF(0, 0, std::nan(""), 100), screen), CaptureError);
}

TEST(RecordingStreamSetup, OutputNamesCountOnWhenTaken)
{
    test::TemporaryFolder folder;
    const QDateTime when(QDate(2025, 3, 7), QTime(9, 41, 5));
    auto first = makeRecordingOutputPath(folder.path(), when);
    EXPECT_EQ(first.filename(), "Kivo Vesk Recording 2025-03-07 09.41.05.mp4");
    folder.write(first.filename().string(), "x");
    EXPECT_EQ(makeRecordingOutputPath(folder.path(), when).filename(), "Kivo Vesk Recording 2025-03-07 09.41.05 (2).mp4");
    folder.write("Kivo Vesk Recording 2025-03-07 09.41.05 (2).mp4", "x");
    EXPECT_EQ(makeRecordingOutputPath(folder.path(), when).filename(), "Kivo Vesk Recording 2025-03-07 09.41.05 (3).mp4");
}

// Pictures and sound are placed by when they were taken, not by when they reach
// the writer: the last pictures and sound taken before a pause arrive after
// the pause began and stay in; what was taken during the pause arrives after
// the resume and stays out, and a piece of sound that straddles a pause's
// edge keeps only its recorded part. Three seconds taken at 30 fps with a
// 1 kHz tone in 100 ms pieces, paused from 1.05 s to 2.05 s: the movie holds
// frames 0-31 and 62-89 (the ones taken during the pause are white) and two
// seconds of tone without a hole.
TEST(RecordingWriterFinishing, PicturesAndSoundCountByWhenTheyWereTakenNotWhenTheyArrive)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto file = folder / "paused.mp4";
    auto owned = unhurriedOutputWithSound(file);
    RecordingStreamOutput& output = *owned;
    const MediaTime origin(100, 1);
    auto picture = [&](int k) {
        const bool inPause = k >= 32 && k < 62;
        output.handleScreenFrame(shade(inPause ? 255 : 20 + 4 * (k < 32 ? k : k - 62)), origin + MediaTime(k, 30));
    };
    auto sound = [&](int piece) { output.handleAudio(toneSamples(piece * 4800, 4800, origin + MediaTime(piece, 10)), false); };
    for (int k = 0; k < 27; ++k)
        picture(k);
    for (int piece = 0; piece < 9; ++piece)
        sound(piece);
    output.pause(origin + MediaTime(105, 100));
    for (int k = 27; k < 32; ++k)
        picture(k);
    sound(9);
    sound(10);
    output.resume(origin + MediaTime(205, 100));
    for (int k = 32; k < 90; ++k)
        picture(k);
    for (int piece = 11; piece < 30; ++piece)
        sound(piece);
    std::promise<RecordingWriter::Result> finished;
    output.finish(origin + MediaTime(3, 1), [&](RecordingWriter::Result r) { finished.set_value(std::move(r)); });
    const auto result = finished.get_future().get();
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);

    // Each frame's mean grey is linear in its shade (20 + 4k): measured from
    // frames 0 and 31, it tells which frame each one is.
    std::vector<double> means;
    for (const auto& frame : decodeGreyFrames(file, 160, 120)) {
        long sum = 0;
        for (unsigned char byte : frame)
            sum += byte;
        means.push_back(static_cast<double>(sum) / static_cast<double>(frame.size()));
    }
    ASSERT_GE(means.size(), 32u);
    const double step = (means[31] - means[0]) / 31;
    ASSERT_GT(step, 1.0);
    std::vector<int> shown;
    for (double mean : means)
        shown.push_back(static_cast<int>(std::lround((mean - means[0]) / step)));
    std::vector<int> expected;
    for (int k = 0; k < 90; ++k)
        if (k < 32 || k >= 62)
            expected.push_back(k < 32 ? k : k - 62);
    EXPECT_EQ(shown, expected);

    const std::vector<float> samples = decodeSound(file);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 2.0, 0.03);
    expectNoHoleInTheTone(samples);
}

// The sound server's first pieces may reach the output before the first
// picture, which starts the recording (on a busy machine the first capture
// takes its time): what of them lies after the picture's time is in the
// movie, whose sound begins with its pictures.
TEST(RecordingWriterFinishing, SoundThatComesBeforeTheFirstPictureKeepsItsPlace)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    struct EarlySoundCase {
        const char* name;
        int piecesBeforePicture; // 0.1 s pieces from 0.3 s before the first picture's time, handed over before it
    };
    const std::vector<EarlySoundCase> cases {
        { "sound up to 0.7 s into the recording came first", 10 },
        { "only sound from before the recording came first", 3 },
        { "the first picture came first", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        const auto file = folder / "early.mp4";
        auto owned = unhurriedOutputWithSound(file);
        RecordingStreamOutput& output = *owned;
        const MediaTime origin(100, 1);
        auto sound = [&](int piece) {
            output.handleAudio(toneSamples(piece * 4800, 4800, origin + MediaTime(piece - 3, 10)), false);
        };
        for (int piece = 0; piece < c.piecesBeforePicture; ++piece)
            sound(piece);
        for (int k = 0; k < 60; ++k) {
            output.handleScreenFrame(shade(20 + k), origin + MediaTime(k, 30));
            if (k == 0)
                for (int piece = c.piecesBeforePicture; piece < 23; ++piece)
                    sound(piece);
        }
        std::promise<RecordingWriter::Result> finished;
        output.finish(origin + MediaTime(2, 1), [&](RecordingWriter::Result r) { finished.set_value(std::move(r)); });
        const auto result = finished.get_future().get();
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result)) << failureText(result);

        const auto movie = probeMovie(file);
        const ProbedStream* video = movie.stream("video");
        const ProbedStream* audio = movie.stream("audio");
        ASSERT_TRUE(video && audio);
        EXPECT_NEAR(audio->startTime, video->startTime, 0.01);
        const std::vector<float> samples = decodeSound(file);
        EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 2.0, 0.03);
        // The tone from the start.
        expectNoHoleInTheTone(samples);
    }
}
