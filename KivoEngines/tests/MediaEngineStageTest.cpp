// Where the media engines write while they work: beside the result, so that a
// small temporary volume (a tmpfs /tmp) cannot stop a large movie or sound,
// and a full output disk is said in the app's words, naming the result, with
// the folder left as it was. Each case runs in a private mount namespace with
// tiny tmpfs volumes (testsupport/PrivateMounts.h).

#include "KivoCore/Jobs/JobErrorText.h"
#include "KivoEngines/Media/AudioCompress.h"
#include "KivoEngines/Media/AudioConversion.h"
#include "KivoEngines/Media/VideoCompress.h"
#include "KivoEngines/Media/VideoConversion.h"
#include "KivoEngines/tests/MediaPeers.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace kivo {
namespace {

namespace fs = std::filesystem;

using test::makeMediaFixture;
using test::mediaPath;

// Sources made by ffmpeg from noise, which no encoder shrinks much: each
// result is far larger than the 64 KB temporary volume.
struct MediaStageFixtures {
    fs::path song;   // FLAC, 3 s of stereo noise
    fs::path memo;   // 16-bit WAV, 3 s of stereo noise
    fs::path movie;  // H.264 + AAC in a QuickTime movie, 1 s of noise at 320 x 240
    fs::path master; // lossless H.264 of the same noise: large for its pictures
};

MediaStageFixtures makeMediaStageFixtures(const fs::path& folder)
{
    const QString sound = QStringLiteral("anoisesrc=duration=3:color=pink:sample_rate=44100:amplitude=0.5");
    const QString pictures = QStringLiteral("nullsrc=size=320x240:rate=25:duration=1,geq=lum='random(1)*255':cb=128:cr=128");
    MediaStageFixtures made { folder / "song.flac", folder / "memo.wav", folder / "movie.mov", folder / "master.mp4" };
    const bool ok = makeMediaFixture({ "-f", "lavfi", "-i", sound, "-ac", "2", mediaPath(made.song) })
        && makeMediaFixture({ "-f", "lavfi", "-i", sound, "-ac", "2", "-c:a", "pcm_s16le", mediaPath(made.memo) })
        && makeMediaFixture({ "-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-shortest", mediaPath(made.movie) })
        && makeMediaFixture({ "-f", "lavfi", "-i", pictures, "-c:v", "libx264", "-qp", "0", mediaPath(made.master) });
    if (!ok)
        throw std::runtime_error("the media fixtures could not be made");
    return made;
}

// One engine writing one result from a source under a name that is not ASCII.
struct StagedMediaEngine {
    const char* source;
    fs::path MediaStageFixtures::*fixture;
    std::function<std::shared_ptr<FileOperation>()> make;
    const char* result;     // the result's name
    const char* next;       // its name when `result` is taken
    const char* streamType; // what ffprobe must find in it
    const char* codec;
};

const std::vector<StagedMediaEngine>& stagedMediaEngines()
{
    static const std::vector<StagedMediaEngine> engines {
        { "Canci\u00F3n.flac", &MediaStageFixtures::song, [] { return std::make_shared<AudioConversion>(AudioFormat::wav); },
            "Canci\u00F3n.wav", "Canci\u00F3n 2.wav", "audio", "pcm_s16le" },
        { "Grabaci\u00F3n.wav", &MediaStageFixtures::memo,
            [] { return std::make_shared<AudioCompress>(AudioCompressionOptions { AudioCompressionPreset::high }); },
            "Grabaci\u00F3n (compressed).m4a", "Grabaci\u00F3n (compressed) 2.m4a", "audio", "aac" },
        { "Pel\u00EDcula.mov", &MediaStageFixtures::movie, [] { return std::make_shared<VideoConversion>(VideoFormat::mp4); },
            "Pel\u00EDcula.mp4", "Pel\u00EDcula 2.mp4", "video", "h264" },
        { "V\u00EDdeo.mp4", &MediaStageFixtures::master,
            [] { return std::make_shared<VideoCompress>(VideoCompressionOptions { VideoCompressionPreset::sameResolution }); },
            "V\u00EDdeo (compressed).mp4", "V\u00EDdeo (compressed) 2.mp4", "video", "hevc" },
    };
    return engines;
}

OperationRequest mediaStageRequest(const fs::path& source, const std::optional<fs::path>& outputFolder)
{
    OperationRequest request;
    request.items.emplace_back(QUrl::fromLocalFile(mediaPath(source)));
    if (outputFolder)
        request.outputDirectory = QUrl::fromLocalFile(mediaPath(*outputFolder));
    return request;
}

// The folders of one private run: sources and results on the real disk, the
// journal of stages kept out of the user's own state folder.
class MediaEngineStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(test::mediaPeersAvailable(), "ffmpeg and ffprobe");
        if (test::inPrivateMountNamespace())
            environment.set("XDG_STATE_HOME", state.path().string());
    }

    const MediaStageFixtures& fixtures()
    {
        if (!made)
            made = makeMediaStageFixtures(sources.path());
        return *made;
    }

    fs::path source(const StagedMediaEngine& engine) const
    {
        const fs::path copy = work / engine.source;
        fs::copy_file((*made).*engine.fixture, copy);
        return copy;
    }

    test::TemporaryFolder sources;
    test::TemporaryFolder work;
    test::TemporaryFolder state;
    test::ScopedEnvironment environment;
    std::optional<MediaStageFixtures> made;
};

TEST_F(MediaEngineStage, ASmallTemporaryVolumeDoesNotStopALargeResult)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    fixtures();
    test::TemporaryFolder temporary;
    const test::ScopedPrivateTmpfs small(temporary.path(), 64 * 1024);
    environment.set("TMPDIR", temporary.path().string());
    for (const StagedMediaEngine& engine : stagedMediaEngines()) {
        SCOPED_TRACE(engine.source);
        const fs::path input = source(engine);
        std::vector<QUrl> outputs;
        try {
            outputs = engine.make()->run(mediaStageRequest(input, std::nullopt), {});
        } catch (const std::exception& error) {
            ADD_FAILURE() << jobErrorText(error, engine.source);
            fs::remove(input);
            continue;
        }
        ASSERT_EQ(outputs.size(), 1u);
        const fs::path output = QFile::encodeName(outputs[0].toLocalFile()).toStdString();
        EXPECT_EQ(output, work / engine.result);
        EXPECT_GT(fs::file_size(output), 64u * 1024u) << "a result that fits the small volume proves nothing";
        const nlohmann::json probe = test::probeWithFFprobe(output);
        ASSERT_FALSE(probe.is_null());
        EXPECT_EQ(test::probedCodecs(probe, engine.streamType), std::vector<std::string> { engine.codec });
        EXPECT_NEAR(test::probedDuration(probe), test::probedDuration(test::probeWithFFprobe(input)), 0.1);
        EXPECT_EQ(test::folderEntryNames(work.path()), (std::set<std::string> { engine.source, engine.result }));
        EXPECT_TRUE(test::folderEntryNames(temporary.path()).empty());
        fs::remove(input);
        fs::remove(output);
    }
}

TEST_F(MediaEngineStage, AFullOutputDiskIsSaidNamingTheResultAndLeavesTheFolderAsItWas)
{
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    fixtures();
    const std::string theUsers(12 * 1024, 'u');
    struct FullDisk {
        const char* name;
        std::size_t bytes;
        std::size_t inodes; // 2: its root and the user's file, no room for a stage folder
    };
    const FullDisk disks[] = {
        { "no room for the result", 32 * 1024, 0 },
        { "no room for a stage", 1024 * 1024, 2 },
    };
    for (const StagedMediaEngine& engine : stagedMediaEngines())
        for (const FullDisk& disk : disks) {
            SCOPED_TRACE(std::string(engine.source) + ", " + disk.name);
            const fs::path input = source(engine);
            const fs::path full = work / "Salida llena";
            fs::create_directory(full);
            const test::ScopedPrivateTmpfs mounted(full, disk.bytes, false, disk.inodes);
            // The result's own name is taken: whatever happens, that file stays whole.
            work.write(full.filename().string() + "/" + engine.result, theUsers);
            try {
                engine.make()->run(mediaStageRequest(input, full), {});
                ADD_FAILURE() << "written into a full disk";
            } catch (const std::exception& error) {
                // The file the user will look for (the result's name is taken), in
                // the app's words, whichever write met the full disk.
                EXPECT_EQ(std::string(error.what()),
                    std::string("The file \u201C\u2068") + engine.next + "\u2069\u201D couldn\u2019t be saved because there isn\u2019t enough space on the disk.");
            }
            EXPECT_EQ(test::folderEntryNames(full), (std::set<std::string> { engine.result }));
            EXPECT_EQ(test::readFile(full / engine.result), theUsers);
            fs::remove(input);
        }
}

}
}
