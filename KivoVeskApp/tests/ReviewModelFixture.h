#pragma once

// Shared by the review model's tests: a counter movie made by ffmpeg, its
// frames read back by ffmpeg, and a model over it.

#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/MadeOnce.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kivo::reviewtest {

inline bool haveReviewFFmpeg()
{
    return test::programIsAvailable("ffmpeg") && test::programIsAvailable("ffprobe");
}

inline QString reviewPathArgument(const std::filesystem::path& file)
{
    return QString::fromStdString(file.string());
}

// ffmpeg's testsrc2 picture at 320 x 240 with the frame number drawn over
// its top half as eight black or white blocks 40 pixels wide (bit 0 leftmost),
// and a 1 kHz sine tone, H.264 and AAC in MP4 (or the container the name says).
// Made once per test binary for the same arguments (the review suites each ask
// for the same movie); every call gets a copy of its own at `file`.
inline std::filesystem::path makeReviewCounterMovie(
    const std::filesystem::path& file, double seconds = 2, int framesPerSecond = 30, const QStringList& extra = {})
{
    const QString graph = QString("testsrc2=size=320x240:rate=%1,format=yuv420p,"
                                  "geq=lum='if(lt(Y\\,120)\\,16+219*mod(floor(N/pow(2\\,floor(X/40)))\\,2)\\,lum(X\\,Y))'"
                                  ":cb='if(lt(Y\\,120)\\,128\\,cb(X\\,Y))':cr='if(lt(Y\\,120)\\,128\\,cr(X\\,Y))'")
                              .arg(framesPerSecond);
    QStringList arguments { "-v", "error", "-y", "-f", "lavfi", "-t", QString::number(seconds), "-i", graph, "-f", "lavfi",
        "-t", QString::number(seconds), "-i", "sine=frequency=1000:sample_rate=48000", "-c:v", "libx264", "-g",
        QString::number(framesPerSecond), "-pix_fmt", "yuv420p", "-c:a", "aac" };
    arguments += extra;
    std::string error;
    const bool made = test::copyMadeOnce(arguments.join(' ').toStdString(), file, [&](const std::filesystem::path& stored) {
        const test::HelperRun run = test::runHelperProcess("ffmpeg", arguments + QStringList { reviewPathArgument(stored) });
        error = run.error;
        return run.succeeded;
    });
    EXPECT_TRUE(made) << error;
    return file;
}

// The counter value of every frame of a movie, as ffmpeg decodes it; the
// picture is scaled to 320 x 240 first, so a crop of the full width reads too.
inline std::vector<int> reviewMovieCounters(const std::filesystem::path& file)
{
    const test::HelperRun run = test::runHelperProcess("ffmpeg",
        { "-v", "error", "-i", reviewPathArgument(file), "-vsync", "passthrough", "-vf", "scale=320:240", "-f", "rawvideo",
            "-pix_fmt", "gray", "-" });
    EXPECT_TRUE(run.succeeded) << run.error;
    std::vector<int> values;
    constexpr std::size_t frameBytes = 320 * 240;
    for (std::size_t at = 0; at + frameBytes <= run.output.size(); at += frameBytes) {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const auto grey = static_cast<unsigned char>(run.output[at + 30 * 320 + std::size_t(bit * 40 + 20)]);
            if (grey > 128)
                value |= 1 << bit;
        }
        values.push_back(value);
    }
    return values;
}

// "width height" of the first video stream and whether the file has sound.
struct ReviewProbe {
    int width = 0;
    int height = 0;
    bool hasAudio = false;
    std::string formatName;
};

inline ReviewProbe probeReviewMovie(const std::filesystem::path& file)
{
    const test::HelperRun run = test::runHelperProcess("ffprobe",
        { "-v", "error", "-print_format", "json", "-show_format", "-show_streams", reviewPathArgument(file) });
    ReviewProbe probe;
    const auto json = nlohmann::json::parse(run.output, nullptr, false);
    if (!json.is_object())
        return probe;
    probe.formatName = json.value("format", nlohmann::json::object()).value("format_name", "");
    for (const auto& stream : json.value("streams", nlohmann::json::array())) {
        if (stream.value("codec_type", "") == "video" && probe.width == 0) {
            probe.width = stream.value("width", 0);
            probe.height = stream.value("height", 0);
        }
        if (stream.value("codec_type", "") == "audio")
            probe.hasAudio = true;
    }
    return probe;
}

// The entries of a folder, hidden staging files included.
inline std::vector<std::filesystem::path> reviewFilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

inline std::string reviewFileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A source time on the 30 fps grid.
inline MediaTime reviewFrame(std::int64_t frame, std::int32_t framesPerSecond = 30)
{
    return MediaTime(frame, framesPerSecond);
}

// One movie for the whole suite (made once: ffmpeg takes a moment), and a
// fresh model over it for each test.
class ReviewModelTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!haveReviewFFmpeg())
            return;
        suiteFolder = new test::TemporaryFolder;
        suiteMovie = makeReviewCounterMovie(suiteFolder->path() / "counter.mp4");
        suiteInfo = std::make_unique<VideoSourceInfo>(VideoSourceInfo::load(suiteMovie));
        // The same movie in Matroska: not an MP4 container, so even its
        // unedited list is exported.
        suiteMatroska = suiteFolder->path() / "counter.mkv";
        const test::HelperRun remux = test::runHelperProcess("ffmpeg",
            { "-v", "error", "-y", "-i", reviewPathArgument(suiteMovie), "-c", "copy", reviewPathArgument(suiteMatroska) });
        EXPECT_TRUE(remux.succeeded) << remux.error;
    }
    static void TearDownTestSuite()
    {
        suiteInfo.reset();
        delete suiteFolder;
        suiteFolder = nullptr;
    }

    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(haveReviewFFmpeg(), "ffmpeg and ffprobe");
        ASSERT_TRUE(suiteInfo);
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        model = makeModel(suiteMovie, false, *suiteInfo);
    }

    std::unique_ptr<RecordingReviewModel> makeModel(
        const std::filesystem::path& file, bool owned, std::optional<VideoSourceInfo> info)
    {
        RecordingReviewModel::Setup setup;
        setup.url = file;
        setup.ownsSource = owned;
        setup.defaults = defaults.get();
        setup.source = std::move(info);
        setup.clock = &clock;
        setup.editsFolder = folder.path() / "Edits";
        auto made = std::make_unique<RecordingReviewModel>(std::move(setup));
        made->onSeek = [this](const MediaTime& time) { seeks.push_back(time); };
        made->onPlaybackChange = [this](bool playing) { playbackOrders.push_back(playing); };
        made->requestClose = [this] { ++closeRequests; };
        return made;
    }

    const VideoEditList& list() const { return model->history()->current(); }

    // A copy of the suite's movie that the test may own and delete.
    std::filesystem::path ownedCopy(const std::string& name = "recording.mp4")
    {
        const auto file = folder.path() / "Recordings" / name;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(suiteMovie, file, std::filesystem::copy_options::overwrite_existing);
        return file;
    }

    static inline test::TemporaryFolder* suiteFolder = nullptr;
    static inline std::filesystem::path suiteMovie;
    static inline std::filesystem::path suiteMatroska;
    static inline std::unique_ptr<VideoSourceInfo> suiteInfo;

    test::TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    VirtualClock clock;
    std::unique_ptr<RecordingReviewModel> model;
    std::vector<MediaTime> seeks;
    std::vector<bool> playbackOrders;
    int closeRequests = 0;
};

}
