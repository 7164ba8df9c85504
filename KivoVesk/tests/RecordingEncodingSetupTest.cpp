// The encoding side of a recording: its threads run at the priority the writer
// gives them (libx264's workers too), and the video encoder is chosen from what the machine has (VA-API first).

#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingThreadPriority.h"
#include "KivoVesk/Recording/RecordingVideoEncoderSelection.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

int currentThreadID()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// The nice value the kernel reports for one thread of this process (field 19
// of /proc/self/task/<tid>/stat; the fields after the command's closing parenthesis).
std::optional<int> niceOfThread(int threadID)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadID) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 19 && fields >> field; ++index) {
        if (index == 19)
            return std::stoi(field);
    }
    return std::nullopt;
}

// The scheduler slice of one thread of this process in nanoseconds, as the
// kernel reports it (se.slice in /proc/self/task/<tid>/sched); none where it
// says nothing of slices.
std::optional<std::uint64_t> sliceOfThread(int threadID)
{
    std::ifstream sched("/proc/self/task/" + std::to_string(threadID) + "/sched");
    std::string line;
    while (std::getline(sched, line)) {
        if (line.rfind("se.slice", 0) != 0)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        return std::stoull(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::set<int> threadsOfThisProcess()
{
    std::set<int> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(std::stoi(entry.path().filename().string()));
    return threads;
}

// Opens a 1920 x 1080 60 fps writer (large enough that libx264 keeps its own
// threads: a small recording encodes on the queue's thread alone), shows
// `look` the threads it started while it is open, and returns them.
template<class Look>
std::vector<int> threadsOfAFullHDWriter(Look look)
{
    test::TemporaryFolder folder;
    const std::set<int> before = threadsOfThisProcess();
    RecordingWriter::Settings settings;
    settings.file = folder / "movie.mp4";
    settings.width = 1920;
    settings.height = 1080;
    settings.options.frameRate = RecordingFrameRate::fps60;
    RecordingWriter writer(settings);
    std::vector<int> created;
    for (int thread : threadsOfThisProcess())
        if (!before.count(thread))
            created.push_back(thread);
    look(created);
    writer.cancel();
    return created;
}

int loweredNice(int base, int increment)
{
    return std::min(19, base + increment);
}

// Encodes a few changing colours and finishes the movie; ffprobe's view of it.
ProbedMovie encodeColours(RecordingEncoder& encoder, const RecordingEncoder::Settings& settings, int frames)
{
    QImage picture(settings.width, settings.height, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < frames; ++i) {
        picture.fill(qRgb(8 * i, 120, 240 - 8 * i));
        encoder.encodeVideo(picture, i);
    }
    encoder.finish(frames);
    return probeMovie(settings.file);
}

}

TEST(RecordingThreadPriority, LowersTheCallingThreadOnlyAndItsNewThreadsInheritIt)
{
    const int mainThread = currentThreadID();
    const auto base = niceOfThread(mainThread);
    ASSERT_TRUE(base.has_value());
    bool lowered = false;
    std::optional<int> own, child, sibling;
    std::thread worker([&] {
        lowered = lowerCallingThreadPriority(5);
        own = niceOfThread(currentThreadID());
        std::thread grandchild([&] { child = niceOfThread(currentThreadID()); });
        grandchild.join();
    });
    worker.join();
    std::thread unaffected([&] { sibling = niceOfThread(currentThreadID()); });
    unaffected.join();

    EXPECT_TRUE(lowered);
    EXPECT_EQ(own, loweredNice(*base, 5));
    EXPECT_EQ(child, loweredNice(*base, 5)) << "a thread created by the lowered thread";
    EXPECT_EQ(niceOfThread(mainThread), base) << "the caller's process and other threads keep their priority";
    EXPECT_EQ(sibling, base);
}

// The slice is the calling thread's alone and leaves its nice value as it
// was (the kernel's call sets both at once: a careless one resets the nice).
TEST(RecordingThreadPriority, AShortSliceIsTheCallingThreadsAloneAndKeepsItsNice)
{
    const int mainThread = currentThreadID();
    const auto mainSlice = sliceOfThread(mainThread);
    if (!mainSlice)
        GTEST_SKIP() << "this kernel reports no slices";
    const auto base = niceOfThread(mainThread);
    ASSERT_TRUE(base.has_value());
    bool lowered = false, shortened = false;
    std::optional<int> nice;
    std::optional<std::uint64_t> slice;
    std::thread worker([&] {
        lowered = lowerCallingThreadPriority(3);
        shortened = shortenCallingThreadSlice(std::chrono::microseconds(700));
        nice = niceOfThread(currentThreadID());
        slice = sliceOfThread(currentThreadID());
    });
    worker.join();
    ASSERT_TRUE(lowered);
    EXPECT_TRUE(shortened);
    EXPECT_EQ(nice, loweredNice(*base, 3));
    EXPECT_EQ(sliceOfThread(mainThread), mainSlice) << "the other threads keep theirs";
    if (slice == mainSlice)
        GTEST_SKIP() << "this kernel keeps no slice of its own for a normal thread";
    EXPECT_EQ(slice, std::uint64_t(700'000));
}

TEST(RecordingThreadPriority, TheEncodersOwnThreadsRunAtThePriorityTheWriterGivesThem)
{
    const auto base = niceOfThread(currentThreadID());
    ASSERT_TRUE(base.has_value());
    const std::vector<int> created = threadsOfAFullHDWriter([&](const std::vector<int>& threads) {
        for (int thread : threads)
            EXPECT_EQ(niceOfThread(thread), loweredNice(*base, recordingEncodeNiceIncrement)) << "thread " << thread;
    });
    // The encode queue's worker, and libx264's slice threads where there is more than one core.
    ASSERT_GE(created.size(), 1u);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // libx264 counts the cores this process may run on, as taskset leaves them.
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1) {
        EXPECT_GE(created.size(), 2u) << "libx264 opened without worker threads";
    }
    EXPECT_EQ(niceOfThread(currentThreadID()), base);
}

// Every thread of the encoding side asks for the short slice: the queue's
// thread and each of libx264's helpers, whatever the kernel's standard is.
TEST(RecordingThreadPriority, TheEncodingThreadsAskForTheShortSlice)
{
    const auto ownSlice = sliceOfThread(currentThreadID());
    if (!ownSlice)
        GTEST_SKIP() << "this kernel reports no slices";
    const std::uint64_t wanted = std::chrono::nanoseconds(recordingEncodeSlice).count();
    if (*ownSlice == wanted)
        GTEST_SKIP() << "the kernel's standard slice is the short one";
    std::optional<std::uint64_t> trial;
    std::thread([&] {
        shortenCallingThreadSlice(recordingEncodeSlice);
        trial = sliceOfThread(currentThreadID());
    }).join();
    if (trial != wanted)
        GTEST_SKIP() << "this kernel keeps no slice of its own for a normal thread";
    int shortened = 0;
    const std::vector<int> created = threadsOfAFullHDWriter([&](const std::vector<int>& threads) {
        for (int thread : threads)
            shortened += sliceOfThread(thread) == wanted;
    });
    ASSERT_GE(created.size(), 1u);
    EXPECT_EQ(shortened, static_cast<int>(created.size())) << "of the threads the writer started";
    EXPECT_EQ(sliceOfThread(currentThreadID()), ownSlice) << "the caller keeps its slice";
}

TEST(RecordingEncoderSelection, TriesVAAPIFirstAndFallsBackToSoftwareSilently)
{
    struct Case {
        const char* name;
        RecordingCodec codec;
        std::vector<std::string> nodes;
        std::set<std::string> encoders; // what FFmpeg has
        std::set<std::string> opening; // "encoder@node" candidates that open
        std::optional<RecordingVideoEncoderCandidate> chosen; // none: codecUnsupported
        std::vector<std::string> tried;
    };
    const std::set<std::string> allEncoders { "libx264", "libx265", "h264_vaapi", "hevc_vaapi" };
    const std::string d128 = "/dev/dri/renderD128", d129 = "/dev/dri/renderD129";
    const std::vector<Case> cases {
        { "no render node", RecordingCodec::h264, {}, allEncoders, { "libx264@" }, { { "libx264", "" } }, { "libx264@" } },
        { "render node, VA-API opens", RecordingCodec::h264, { d128 }, allEncoders, { "h264_vaapi@" + d128, "libx264@" },
            { { "h264_vaapi", d128 } }, { "h264_vaapi@" + d128 } },
        { "render node, VA-API open fails", RecordingCodec::h264, { d128 }, allEncoders, { "libx264@" }, { { "libx264", "" } },
            { "h264_vaapi@" + d128, "libx264@" } },
        { "render node, FFmpeg without VA-API", RecordingCodec::h264, { d128 }, { "libx264" }, { "libx264@" }, { { "libx264", "" } },
            { "libx264@" } },
        { "second render node opens", RecordingCodec::h264, { d128, d129 }, allEncoders, { "h264_vaapi@" + d129, "libx264@" },
            { { "h264_vaapi", d129 } }, { "h264_vaapi@" + d128, "h264_vaapi@" + d129 } },
        { "HEVC, VA-API open fails", RecordingCodec::hevc, { d128 }, allEncoders, { "libx265@" }, { { "libx265", "" } },
            { "hevc_vaapi@" + d128, "libx265@" } },
        { "HEVC, VA-API opens", RecordingCodec::hevc, { d128 }, allEncoders, { "hevc_vaapi@" + d128 }, { { "hevc_vaapi", d128 } },
            { "hevc_vaapi@" + d128 } },
        { "no HEVC encoder at all", RecordingCodec::hevc, {}, { "libx264" }, { "libx264@" }, std::nullopt, {} },
        { "nothing opens", RecordingCodec::h264, { d128 }, allEncoders, {}, std::nullopt, { "h264_vaapi@" + d128, "libx264@" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEncoderProbe probe;
        probe.renderNodes = [&] { return c.nodes; };
        probe.hasEncoder = [&](const std::string& encoder) { return c.encoders.count(encoder) > 0; };
        std::vector<std::string> tried;
        auto opens = [&](const RecordingVideoEncoderCandidate& candidate) {
            const std::string key = candidate.encoder + "@" + candidate.renderNode;
            tried.push_back(key);
            return c.opening.count(key) > 0;
        };
        if (c.chosen) {
            EXPECT_EQ(selectRecordingVideoEncoder(c.codec, probe, opens), *c.chosen);
        } else {
            try {
                selectRecordingVideoEncoder(c.codec, probe, opens);
                ADD_FAILURE() << "an encoder was chosen";
            } catch (const RecordingError& error) {
                EXPECT_EQ(error.kind(), RecordingError::Case::codecUnsupported);
            }
        }
        EXPECT_EQ(tried, c.tried);
    }
}

// A render node that is no GPU: FFmpeg's VA-API open really fails, and the
// recording goes on with libx264 and says so.
TEST(RecordingEncoderSelection, ARenderNodeThatFailsToOpenFallsBackToLibx264)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto fakeNode = folder.write("renderD128", "not a GPU");
    RecordingEncoder::Settings settings;
    settings.file = folder / "movie.mp4";
    settings.width = 320;
    settings.height = 240;
    settings.fragmented = false;
    settings.probe = RecordingEncoderProbe::system();
    settings.probe.renderNodes = [fakeNode] { return std::vector<std::string> { fakeNode.string() }; };
    RecordingEncoder encoder(settings);
    EXPECT_EQ(encoder.videoEncoder(), (RecordingVideoEncoderCandidate { "libx264", "" }));
    auto movie = encodeColours(encoder, settings, 10);
    ASSERT_NE(movie.stream("video"), nullptr);
    EXPECT_EQ(movie.stream("video")->codecName, "h264");
}

// A review's exact seek decodes from the key frame before its target: our
// movies have one at least every second (at 1080p60 a seek then decodes half
// the pictures it did with one every two seconds, for about a tenth more bytes
// on a recording of a screen).
TEST(RecordingEncoderSettings, AKeyFrameAtLeastEverySecond)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingEncoder::Settings settings;
    settings.file = folder / "movie.mp4";
    settings.width = 160;
    settings.height = 120;
    settings.fragmented = false;
    settings.probe = RecordingEncoderProbe::system();
    settings.probe.renderNodes = [] { return std::vector<std::string> {}; }; // libx264, as on every CI machine
    RecordingEncoder encoder(settings);
    const int frames = 100; // 3.3 s at 30 fps
    // A small block moving over a still grey: nothing the encoder takes for a cut.
    QImage picture(settings.width, settings.height, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < frames; ++i) {
        picture.fill(qRgb(100, 100, 100));
        for (int y = 50; y < 66; ++y)
            for (int x = i; x < i + 16; ++x)
                picture.setPixel(x % settings.width, y, qRgb(200, 60, 60));
        encoder.encodeVideo(picture, i);
    }
    encoder.finish(frames);
    const std::string packets
        = commandOutput("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 " + quoted(settings.file));
    std::vector<double> keys;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
            keys.push_back(std::stod(line.substr(0, comma)));
    }
    ASSERT_FALSE(keys.empty()) << packets;
    EXPECT_NEAR(keys.front(), 0, 1e-3);
    keys.push_back(frames / 30.0); // the end
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 1.0 + 1e-3) << "key frames at " << keys[i - 1] << " s and " << keys[i] << " s";
}

// Needs a GPU with a VA-API driver, which no CI machine has: skipped (also in CI)
// where /dev/dri has no render node.
TEST(RecordingEncoderSelection, RealRenderNodeRecordsWithVAAPIOrFallsBack_SkippedWithoutAGPU)
{
    const auto nodes = RecordingEncoderProbe::system().renderNodes();
    if (nodes.empty())
        GTEST_SKIP() << "no /dev/dri/renderD* on this machine: the VA-API path needs a GPU, which no CI machine has";
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingEncoder::Settings settings;
    settings.file = folder / "movie.mp4";
    settings.width = 1280;
    settings.height = 720;
    settings.fragmented = false;
    RecordingEncoder encoder(settings);
    EXPECT_TRUE(encoder.videoEncoder().encoder == "h264_vaapi" || encoder.videoEncoder().encoder == "libx264")
        << encoder.videoEncoder().encoder;
    EXPECT_EQ(RecordingCapabilities::current().h264Encoder, encoder.videoEncoder().encoder);
    auto movie = encodeColours(encoder, settings, 30);
    ASSERT_NE(movie.stream("video"), nullptr);
    EXPECT_EQ(movie.stream("video")->codecName, "h264");
    EXPECT_EQ(movie.stream("video")->width, 1280);
}

// The movie is tagged BT.709; a player converting back by that tag (ffmpeg,
// and our own reader for review and export) must see the screen's colours,
// saturated ones included.
TEST(RecordingEncoderColours, SaturatedColoursComeBackThroughTheMoviesOwnColourTags)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    RecordingEncoder::Settings settings;
    settings.file = folder / "colours.mp4";
    settings.width = 64;
    settings.height = 64;
    settings.fragmented = false;
    const std::vector<QRgb> colours { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(40, 90, 160) };
    {
        RecordingEncoder encoder(settings);
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            picture.fill(colours[i]);
            encoder.encodeVideo(picture, static_cast<std::int64_t>(i));
        }
        encoder.finish(static_cast<std::int64_t>(colours.size()));
    }
    const auto expectColour = [](QRgb seen, QRgb wanted) {
        EXPECT_NEAR(qRed(seen), qRed(wanted), 8);
        EXPECT_NEAR(qGreen(seen), qGreen(wanted), 8);
        EXPECT_NEAR(qBlue(seen), qBlue(wanted), 8);
    };
    const std::string rgb = commandOutput("ffmpeg -v error -i " + quoted(settings.file)
        + " -vsync passthrough -vf scale=in_color_matrix=auto:in_range=auto -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const std::size_t frameBytes = 64 * 64 * 3;
    ASSERT_EQ(rgb.size(), colours.size() * frameBytes);
    MovieFrameReader reader(settings.file, MovieFrameReader::Kind::video);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE("colour " + std::to_string(i));
        // The middle pixel of each frame.
        const auto* pixel = reinterpret_cast<const unsigned char*>(rgb.data() + i * frameBytes + (32 * 64 + 32) * 3);
        SCOPED_TRACE("ffmpeg");
        expectColour(qRgb(pixel[0], pixel[1], pixel[2]), colours[i]);
        auto frame = reader.nextVideo();
        ASSERT_TRUE(frame.has_value());
        SCOPED_TRACE("our movie reader");
        expectColour(frame->image.pixel(32, 32), colours[i]);
    }
}

TEST(RecordingEncoderSelection, CapabilitiesNameTheEncoderARecordingUses)
{
    const auto capabilities = RecordingCapabilities::current();
    const auto probe = RecordingEncoderProbe::system();
    if (probe.renderNodes().empty())
        EXPECT_EQ(capabilities.h264Encoder, "libx264");
    EXPECT_FALSE(capabilities.h264Encoder.empty());
    // HEVC is offered where it keeps up with the reference recording: libx265 is timed for it.
    EXPECT_EQ(capabilities.supportsHEVC, capabilities.hevcKeepsUp(RecordingCapabilities::hevcReferenceSize(), RecordingCapabilities::hevcReferenceRate));
    if (capabilities.hevcEncoder == "libx265")
        EXPECT_GT(capabilities.softwareHEVCPixelsPerSecond, 0);
}
