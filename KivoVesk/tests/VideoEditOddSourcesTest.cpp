// Exports of sources that are not our own recordings: made by ffmpeg here the
// way phones, cameras and other programs make them, and read back by ffprobe
// and ffmpeg.

#include "KivoVesk/VideoEdit/MediaFileError.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoEditPlayback.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "RecordingTestSupport.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <tuple>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::recordingtest;

namespace videoEditOddSourcesTestLocal {

MediaTime oddSourceSeconds(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

class VideoEditOddSources : public testing::Test {
protected:
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe"); }

    // Runs ffmpeg with the arguments and the output file; the file it made.
    std::filesystem::path ffmpegMakes(const std::string& arguments, const std::string& name)
    {
        return recordingtest::ffmpegMakes(folder.path(), arguments, name);
    }

    // The list trimmed to start at 0.5 s: an edit, so the export encodes.
    static VideoEditList trimmed(const VideoSourceInfo& info)
    {
        VideoEditList list(info);
        list.setInPoint(oddSourceSeconds(0.5));
        return list;
    }

    std::filesystem::path exportOf(const std::filesystem::path& source, const VideoEditList& list)
    {
        const auto destination = folder / ("export-" + source.stem().string() + ".mp4");
        exportEditedMovie(source, list, destination, [](double) { });
        return destination;
    }

    test::TemporaryFolder folder;
};

double meanDifference(const std::string& a, const std::string& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
    return a.empty() ? 255 : sum / static_cast<double>(a.size());
}

// The middle pixel of every picture as ffmpeg decodes it to RGB (scaled to
// one size, its colour matrix as `scale` is told).
std::vector<std::array<int, 3>> middlePixels(const std::filesystem::path& file, const std::string& matrix, const std::string& options = "")
{
    const std::string rgb = commandOutput("ffmpeg -v error -i " + quoted(file) + " " + options
        + " -vsync passthrough -vf scale=64:48:in_color_matrix=" + matrix + ":in_range=auto -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<std::array<int, 3>> pixels;
    for (std::size_t at = 0; at + 64 * 48 * 3 <= rgb.size(); at += 64 * 48 * 3) {
        const std::size_t middle = at + (24 * 64 + 32) * 3;
        pixels.push_back({ static_cast<unsigned char>(rgb[middle]), static_cast<unsigned char>(rgb[middle + 1]),
            static_cast<unsigned char>(rgb[middle + 2]) });
    }
    return pixels;
}

}
using namespace videoEditOddSourcesTestLocal;

// A picture format the converter cannot read is a clear error in the app's
// language, for the export and for the review player alike, and no file is left.
TEST_F(VideoEditOddSources, AnUnconvertiblePictureFormatIsAClearError)
{
    const auto source = ffmpegMakes("-f lavfi -i testsrc2=size=320x240:rate=10:duration=2 -pix_fmt rgb4 -c:v rawvideo", "rgb4.nut");
    const auto info = VideoSourceInfo::load(source);
    const auto destination = folder / "rgb4.mp4";
    for (const auto& [language, said] : { std::pair { "en", "rgb4.nut: the picture format rgb4 cannot be read" },
             std::pair { "vi", "rgb4.nut: không đọc được định dạng hình ảnh rgb4" } }) {
        setLanguageOverride(language);
        try {
            exportEditedMovie(source, VideoEditList(info), destination, [](double) { });
            ADD_FAILURE() << "the export went through";
        } catch (const MediaFileError& error) {
            EXPECT_EQ(error.message(), said);
        }
        setLanguageOverride("");
    }
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_THROW(VideoEditPlayback(source, std::nullopt), MediaFileError);
}

// Containers that say no bit rate for their pictures (MPEG-TS, Matroska):
// the size Save would write is worked out from the file's size and length,
// for the whole movie and for its pictures alone, not "~0 bytes".
TEST_F(VideoEditOddSources, TheSizeEstimateOfAMovieWithoutABitRateFollowsTheFile)
{
    for (const char* name : { "sound.ts", "no sound.mkv" }) {
        SCOPED_TRACE(name);
        const bool sound = std::string(name).rfind("sound", 0) == 0;
        const auto source = ffmpegMakes(std::string("-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 ")
                + (sound ? "-f lavfi -i sine=frequency=1000:duration=1 " : "") + "-c:v libx264 -preset ultrafast -b:v 2M -c:a aac",
            name);
        const auto bytes = static_cast<double>(std::filesystem::file_size(source));
        VideoEditList list(VideoSourceInfo::load(source));
        EXPECT_NEAR(static_cast<double>(list.estimatedByteCount()), bytes, bytes * 0.25);
        list.isMuted = true;
        EXPECT_GT(static_cast<double>(list.estimatedByteCount()), bytes * 0.5);
    }
}

// Sound that starts 2 s after the picture stays 2 s after it: trimmed by half a
// second, it starts 1.5 s into the export.
TEST_F(VideoEditOddSources, SoundThatStartsLateKeepsItsOffset)
{
    const auto source = ffmpegMakes("-f lavfi -i testsrc=size=320x240:rate=30:duration=4 -itsoffset 2 -f lavfi "
                                    "-i sine=frequency=1000:sample_rate=48000:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac",
        "late-sound.mp4");
    const auto sourceMovie = probeMovie(source);
    ASSERT_NE(sourceMovie.stream("audio"), nullptr);
    const double sourceOffset = sourceMovie.stream("audio")->startTime - sourceMovie.stream("video")->startTime;
    ASSERT_NEAR(sourceOffset, 2.0, 0.03);

    const auto movie = probeMovie(exportOf(source, trimmed(VideoSourceInfo::load(source))));
    ASSERT_NE(movie.stream("video"), nullptr);
    ASSERT_NE(movie.stream("audio"), nullptr);
    EXPECT_NEAR(movie.stream("audio")->startTime - movie.stream("video")->startTime, sourceOffset - 0.5, 0.03);
    EXPECT_NEAR(movie.duration, 3.5, 0.1);
}

// MP4 and QuickTime files are read from their headers without FFmpeg's probe:
// their facts and the times of their first picture and sound are still what
// ffprobe (which probes) says, for files of other programs' making.
TEST_F(VideoEditOddSources, MovieFactsFromTheHeaderMatchTheProbe)
{
    struct Case {
        const char* name;
        std::string arguments;
    };
    const std::vector<Case> cases {
        { "b-frames-late-sound.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -itsoffset 0.5 -f lavfi "
                                     "-i sine=frequency=1000:sample_rate=44100:duration=2 -c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac" },
        { "early-picture.mov", "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=3 -itsoffset 0.4 -f lavfi "
                               "-i testsrc2=size=320x240:rate=30:duration=2 -map 1:v -map 0:a -c:v libx264 -pix_fmt yuv420p -c:a aac" },
        { "silent-60fps.mp4", "-f lavfi -i testsrc2=size=640x360:rate=60:duration=2 -c:v libx264 -tune zerolatency -pix_fmt yuv420p" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ffmpegMakes(c.arguments, c.name);
        const auto probed = probeMovie(source);
        const auto* video = probed.stream("video");
        ASSERT_NE(video, nullptr);
        const auto info = VideoSourceInfo::load(source);
        EXPECT_EQ(info.size, QSizeF(video->width, video->height));
        EXPECT_NEAR(info.duration.seconds(), probed.duration, 1e-3);
        const auto rate = QString::fromStdString(video->frameRate).split('/');
        EXPECT_NEAR(info.frameDuration.seconds(), rate.value(1).toDouble() / rate.value(0).toDouble(), 1e-6);
        const auto* audio = probed.stream("audio");
        EXPECT_EQ(info.hasAudio, audio != nullptr);
        // The readers' clock starts at the earliest stream, as ffprobe's start times say.
        const double zero = audio ? std::min(video->startTime, audio->startTime) : video->startTime;
        MovieFrameReader pictures(source, MovieFrameReader::Kind::video);
        const auto first = pictures.nextVideo();
        ASSERT_TRUE(first.has_value());
        EXPECT_NEAR(first->time, video->startTime - zero, 1e-3);
        EXPECT_EQ(first->image.size(), QSize(video->width, video->height));
        if (audio) {
            MovieFrameReader sound(source, MovieFrameReader::Kind::audio);
            const auto samples = sound.nextAudio();
            ASSERT_TRUE(samples.has_value());
            EXPECT_NEAR(samples->presentationTime.seconds(), audio->startTime - zero, 1e-3);
            EXPECT_FALSE(samples->samples.empty());
        }
    }
}

// A phone video stored sideways with a display matrix turned a quarter: the
// export shows what players show for the source, upright and unsqueezed.
TEST_F(VideoEditOddSources, ARotatedPhoneVideoKeepsItsOrientation)
{
    const auto stored = ffmpegMakes("-f lavfi -i testsrc=size=320x240:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p", "stored.mp4");
    const auto source = ffmpegMakes("-i " + quoted(stored) + " -c copy -metadata:s:v:0 rotate=90", "phone.mp4");
    const auto info = VideoSourceInfo::load(source);
    ASSERT_EQ(info.size, QSizeF(240, 320));

    const auto exported = exportOf(source, trimmed(info));
    // ffmpeg turns each movie as its display matrix says before handing out
    // pixels, and converts each by the colour matrix it is tagged with.
    const auto shown = [](const std::filesystem::path& file) {
        const std::string rgb = commandOutput("ffmpeg -v error -i " + quoted(file)
            + " -vsync passthrough -vf scale=in_color_matrix=auto:in_range=auto -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + 240 * 320 * 3 <= rgb.size(); at += 240 * 320 * 3)
            frames.push_back(rgb.substr(at, 240 * 320 * 3));
        return frames;
    };
    const auto shownSource = shown(source);
    const auto shownExport = shown(exported);
    ASSERT_EQ(shownSource.size(), 60u);
    ASSERT_EQ(shownExport.size(), 45u);
    for (std::size_t n : { 0u, 20u, 44u }) {
        SCOPED_TRACE(n);
        EXPECT_LT(meanDifference(shownExport[n], shownSource[n + 15]), 6);
    }
    auto video = probeMovie(exported).stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->height * 240, video->width * 320) << "the picture keeps its proportions";
}

// A 30 fps movie with a few frames missing is still a 30 fps movie: edit
// points fall on its frames and the export keeps every kept frame.
TEST_F(VideoEditOddSources, AMovieWithMissingFramesKeepsItsNominalRate)
{
    const auto source = makeCounterMovie(folder.path(), 4, 0, "select='not(eq(mod(n\\,7)\\,3))'");
    ASSERT_EQ(probeMovie(source).stream("video")->frameRate, "30/1");
    const auto info = VideoSourceInfo::load(source);
    EXPECT_EQ(info.frameDuration, MediaTime(1, 30));

    VideoEditList list = trimmed(info);
    list.isMuted = true;
    std::vector<int> expected;
    for (int n = 15; n < 120; ++n)
        if (n % 7 != 3)
            expected.push_back(n);
    std::vector<int> counters;
    for (const auto& frame : decodeGreyFrames(exportOf(source, list), 320, 240))
        counters.push_back(CounterWindow::decode(frame, 320));
    EXPECT_EQ(counters, expected);
}

// A movie cut off before its end with its index in front (copied or
// downloaded in part) is as long as the pictures it holds, up to the first one
// missing by ffprobe's packets of the whole file: an unedited export is that
// part, not a copy of the broken file, and a trimmed one keeps its own part;
// ffmpeg decodes each whole, every kept picture in it once.
TEST_F(VideoEditOddSources, AMovieCutShortIsAsLongAsThePicturesItHoldsAndExportsThem)
{
    const auto counter = makeCounterMovie(folder.path(), 4, 4);
    // Without B-frames the file holds the pictures in the order they show.
    const auto source = ffmpegMakes("-i " + quoted(counter) + " -c:v libx264 -bf 0 -g 30 -c:a copy -movflags faststart", "cut short — ½.mp4");
    const auto cutSize = std::filesystem::file_size(source) * 6 / 10;
    int firstMissing = 0;
    std::istringstream packets(commandOutput("ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 " + quoted(source)));
    while (true) {
        long long position = 0, size = 0;
        char comma = 0;
        if (!(packets >> position >> comma >> size) || position + size > static_cast<long long>(cutSize))
            break;
        ++firstMissing;
    }
    ASSERT_GT(firstMissing, 30);
    ASSERT_LT(firstMissing, 110);
    std::filesystem::resize_file(source, cutSize);

    const auto info = VideoSourceInfo::load(source);
    EXPECT_NEAR(info.duration.seconds(), firstMissing / 30.0, 1e-6) << "where its pictures end, not the 4 s its index names";
    const auto counters = [&](const std::filesystem::path& file) {
        std::vector<int> shown;
        for (const auto& frame : decodeGreyFrames(file, 320, 240))
            shown.push_back(CounterWindow::decode(frame, 320));
        return shown;
    };
    const auto countersFrom = [&](int first) {
        std::vector<int> expected;
        for (int n = first; n < firstMissing; ++n)
            expected.push_back(n);
        return expected;
    };
    struct Case {
        const char* name;
        VideoEditList list;
        int firstPicture;
    };
    for (const Case& edit : { Case { "unedited", VideoEditList(info), 0 }, Case { "trimmed", trimmed(info), 15 } }) {
        SCOPED_TRACE(edit.name);
        const auto destination = folder / (std::string(edit.name) + ".mp4");
        exportEditedMovie(source, edit.list, destination, [](double) { });
        EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(destination) + " -f null - 2>&1"), "");
        EXPECT_NEAR(probeMovie(destination).duration, (firstMissing - edit.firstPicture) / 30.0, 0.05);
        EXPECT_EQ(counters(destination), countersFrom(edit.firstPicture));
    }
}

// A movie cut short after its facts were read (a download still arriving when
// the review opened it) fails the export; it does not export with its last
// picture frozen to the end.
TEST_F(VideoEditOddSources, AMovieCutAfterItsFactsWereReadFailsTheExport)
{
    const auto whole = makeCounterMovie(folder.path());
    const auto source = ffmpegMakes("-i " + quoted(whole) + " -c copy -movflags faststart", "index-first.mp4");
    const auto info = VideoSourceInfo::load(source);
    ASSERT_NEAR(info.duration.seconds(), 4, 0.05);
    std::filesystem::resize_file(source, std::filesystem::file_size(source) * 6 / 10);
    const auto destination = folder / "truncated-export.mp4";
    EXPECT_THROW(exportEditedMovie(source, trimmed(info), destination, [](double) { }), MediaFileError);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

// Where the top-level box of a type begins in an MP4 file, and its size.
std::pair<std::uintmax_t, std::uintmax_t> topLevelBox(const std::filesystem::path& file, const std::string& type)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uintmax_t size = 0;
        for (std::size_t i = 0; i < 4; ++i)
            size = size << 8 | std::uint8_t(bytes[at + i]);
        if (bytes.compare(at + 4, 4, type) == 0)
            return { at, size };
        at += std::max<std::size_t>(static_cast<std::size_t>(size), 8);
    }
    ADD_FAILURE() << "no " << type << " in " << file;
    return { 0, 0 };
}

// Where an MP4 file's top-level boxes end by their sizes, walked from its
// start: the file's length when it is whole.
std::uintmax_t topLevelBoxesEnd(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::uintmax_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uintmax_t size = 0;
        for (std::size_t i = 0; i < 4; ++i)
            size = size << 8 | std::uint8_t(bytes[at + i]);
        for (std::size_t i = 8; size == 1 && i < 16 && at + 16 <= bytes.size(); ++i)
            size = (i == 8 ? 0 : size << 8) | std::uint8_t(bytes[at + i]);
        if (size < 8)
            break;
        at += size;
    }
    return at;
}

// A file the media libraries find no movie in is said to be no movie we can
// read, in our words: a text file with a movie's name, an empty file, a
// single byte, a movie cut off before its index (written last), movies cut
// inside their index (at the end, in front, or a fragmented movie's; the
// reader took what it held of the index for the whole and gave a movie with
// no picture, or one whose sound was gone without a word), and movies of
// each kind cut inside their header (the first 200 bytes: the libraries said
// "Input/output error" or "Invalid argument" of those).
TEST_F(VideoEditOddSources, AFileWithNoMovieInItIsSaidToBeNone)
{
    const auto whole = ffmpegMakes("-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p", "index-last.mp4");
    const auto indexCut = folder / "index cut off.mp4";
    std::filesystem::copy_file(whole, indexCut);
    std::filesystem::resize_file(indexCut, std::filesystem::file_size(whole) / 2);
    std::vector<std::filesystem::path> files { folder.write("notes.mp4", "These are not the frames you are looking for.\n"),
        folder.write("empty.mp4", ""), folder.write("một byte.mp4", "\x1a"), indexCut };
    const auto withSound = makeCounterMovie(folder.path(), 1, 1);
    struct IndexCut {
        std::string name;
        std::string arguments;
        std::uintmax_t into; // the cut lies this many bytes into the index; 0: in its middle
    };
    for (const auto& c : std::vector<IndexCut> {
             // What the reader made of it: a movie of no picture; one whose sound was gone.
             { "index at the end cut in its pictures' part \u2014 \u05e7\u05dc\u05d9\u05e4.mp4", "-c copy", 200 },
             { "index at the end cut in its sound's part.mp4", "-c copy", 0 },
             { "index in front cut in its middle \u2014 \u00bd.mp4", "-c copy -movflags faststart", 0 },
             { "fragmented, index cut.mp4", "-c copy -movflags frag_keyframe+empty_moov", 0 },
         }) {
        const auto file = ffmpegMakes("-i " + quoted(withSound) + " " + c.arguments, c.name);
        const auto [at, size] = topLevelBox(file, "moov");
        std::filesystem::resize_file(file, at + (c.into ? c.into : size / 2));
        files.push_back(file);
    }
    for (const auto& [name, arguments] : std::vector<std::pair<std::string, std::string>> {
             { "đầu bị cắt.mkv", "-c copy" }, { "đầu bị cắt.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -threads 1" }, { "đầu bị cắt.ts", "-c copy" } }) {
        const auto headCut = ffmpegMakes("-i " + quoted(whole) + " " + arguments, name);
        std::filesystem::resize_file(headCut, 200);
        files.push_back(headCut);
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string expected = "\u2068" + file.filename().string() + "\u2069: the file is not a movie Kivo Vesk can read";
        for (const auto& open : std::vector<std::function<void()>> { [&] { VideoSourceInfo::load(file); },
                 [&] { MovieFrameReader reader(file, MovieFrameReader::Kind::video); } }) {
            try {
                open();
                ADD_FAILURE() << file << " opened";
            } catch (const MediaFileError& error) {
                EXPECT_EQ(error.message(), expected);
            }
        }
    }
}

// The last box of an MP4 file's index (written last, the file's last box):
// where it begins and its size.
std::pair<std::uintmax_t, std::uintmax_t> lastBoxOfIndex(const std::filesystem::path& file)
{
    const auto [indexAt, indexSize] = topLevelBox(file, "moov");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::uintmax_t dataAt = indexAt + 8, dataSize = 0;
    for (std::uintmax_t at = dataAt; at + 8 <= indexAt + indexSize; at += std::max<std::uintmax_t>(dataSize, 8)) {
        dataAt = at;
        dataSize = 0;
        for (std::size_t i = 0; i < 4; ++i)
            dataSize = dataSize << 8 | std::uint8_t(bytes[at + i]);
    }
    EXPECT_EQ(bytes.substr(dataAt + 4, 4), "udta");
    EXPECT_EQ(dataAt + dataSize, bytes.size()) << "the file's last box";
    return { dataAt, dataSize };
}

// An MP4 movie whose index (written last) is cut inside the data about the
// movie that ffmpeg writes after the tracks (udta, and the meta box in it:
// the program that wrote it) holds all its pictures and sound, and ffmpeg
// plays it without a word: it opens as long as they are, is not cut short,
// and Save, unedited or trimmed, writes every picture, which ffmpeg decodes
// without a complaint. It was refused as no movie. Cut where that data
// begins, the file may lack a track as well: still refused. Unedited, Save
// writes its pictures and sound as they are into a whole file, where it
// copied the file and the user kept a file that ends inside its index.
TEST_F(VideoEditOddSources, AMovieCutOnlyInTheDataAfterItsTracksIsWhole)
{
    const auto withSound = makeCounterMovie(folder.path(), 2, 2);
    struct Case {
        std::string name;
        std::function<std::uintmax_t(std::uintmax_t dataAt, std::uintmax_t dataSize)> cutAt;
        bool opens;
    };
    const std::vector<Case> cases {
        { "cut in the writer's name \u2014 \u05e7\u05dc\u05d9\u05e4.mp4", [](std::uintmax_t at, std::uintmax_t size) { return at + size - 5; }, true },
        { "cut as its movie data begins \u2014 \u00bd.mp4", [](std::uintmax_t at, std::uintmax_t) { return at + 9; }, true },
        { "cut before its movie data.mp4", [](std::uintmax_t at, std::uintmax_t) { return at; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ffmpegMakes("-i " + quoted(withSound) + " -c copy", c.name);
        // The index's last box: the data about the movie, after the tracks.
        const auto [dataAt, dataSize] = lastBoxOfIndex(source);
        std::filesystem::resize_file(source, c.cutAt(dataAt, dataSize));
        if (!c.opens) {
            EXPECT_THROW(VideoSourceInfo::load(source), MediaFileError);
            continue;
        }
        ASSERT_EQ(commandOutput("ffmpeg -v error -i " + quoted(source) + " -f null - 2>&1"), "");
        VideoSourceInfo info;
        ASSERT_NO_THROW(info = VideoSourceInfo::load(source));
        EXPECT_FALSE(info.cutShort);
        EXPECT_NEAR(info.duration.seconds(), probeMovie(source).duration, 1e-3);
        EXPECT_TRUE(info.hasAudio);
        for (const auto& [name, list, first] : { std::tuple { "unedited", VideoEditList(info), 0 }, std::tuple { "trimmed", trimmed(info), 15 } }) {
            SCOPED_TRACE(name);
            const auto destination = folder / (std::string(name) + " " + c.name);
            exportEditedMovie(source, list, destination, [](double) { });
            EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(destination) + " -f null - 2>&1"), "");
            if (first == 0) {
                EXPECT_FALSE(list.isSourceItself()) << "the review hands out no copy of the file";
                EXPECT_EQ(commandOutput("ffprobe -v error " + quoted(destination) + " 2>&1"), "");
                EXPECT_EQ(topLevelBoxesEnd(destination), std::filesystem::file_size(destination)) << "its last box ends with the file";
                const std::string frames = " -f framemd5 - 2>/dev/null | grep -v '^#'";
                EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(destination) + frames),
                    commandOutput("ffmpeg -v error -i " + quoted(source) + frames))
                    << "its pictures and sound as they are";
            }
            std::vector<int> shown, expected;
            for (const auto& frame : decodeGreyFrames(destination, 320, 240))
                shown.push_back(CounterWindow::decode(frame, 320));
            for (int n = first; n < 60; ++n)
                expected.push_back(n);
            EXPECT_EQ(shown, expected) << "every picture, once";
            ASSERT_NE(probeMovie(destination).stream("audio"), nullptr);
            EXPECT_NEAR(probeMovie(destination).stream("audio")->duration, 2 - first / 30.0, 0.05) << "its sound";
        }
    }
}

// Save of such a movie unedited, now its pictures and sound copied into a
// whole file, keeps the roads of the file's copy: its progress moves as the
// movie is read (the copy said 0, then 1), a cancel on the way ends it, and
// a write the system refuses (the file size limit, as a full disk) says so
// of the user's movie; neither leaves a file at the destination or a hidden
// one beside it.
TEST_F(VideoEditOddSources, AWholeFileOfAMovieCutInItsIndexDataIsCancelledAndFailsAsItsCopy)
{
    const auto whole = makeCounterMovie(folder.path(), 2, 2);
    const auto source = ffmpegMakes("-i " + quoted(whole) + " -c copy", "cut in its index \u2014 \u05e7\u05dc\u05d9\u05e4.mp4");
    const auto [dataAt, dataSize] = lastBoxOfIndex(source);
    std::filesystem::resize_file(source, dataAt + dataSize - 5);
    const VideoEditList list(VideoSourceInfo::load(source));
    const auto saves = folder / "saves";
    std::filesystem::create_directory(saves);
    const auto leftIn = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(saves))
            names.push_back(entry.path().filename().string());
        return names;
    };

    CancellationToken cancellation;
    std::vector<double> progress;
    const auto cancelled = saves / "cancelled.mp4";
    EXPECT_THROW(exportEditedMovie(
                     source, list, cancelled,
                     [&](double p) {
                         progress.push_back(p);
                         if (p > 0 && p < 1)
                             cancellation.cancel();
                     },
                     cancellation),
        CancelledError);
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }), 1) << "cancelled on its way";
    EXPECT_EQ(leftIn(), std::vector<std::string> {});

    const auto refused = saves / "refused.mp4";
    try {
        test::FileSizeLimit limit(std::filesystem::file_size(source) / 2);
        exportEditedMovie(source, list, refused, [](double) { });
        ADD_FAILURE() << "the save went through";
    } catch (const MediaFileError& error) {
        EXPECT_EQ(error.message(), "\u2068" + source.filename().string() + "\u2069: File too large");
    }
    EXPECT_EQ(leftIn(), std::vector<std::string> {});
}

// An untagged movie whose pictures change size midway (pieces of two sizes
// joined, as a stream that switches its resolution does): the export reads
// and writes the whole movie by one matrix, the one players assume for its
// first size, and is tagged with it. ffmpeg decodes its red as red before and
// after the change, as it decodes the source by that matrix.
TEST_F(VideoEditOddSources, AnUntaggedMovieThatChangesSizeKeepsItsColoursInTheExport)
{
    struct Case {
        const char* name;
        std::array<const char*, 2> sizes;
        const char* container; // ffmpeg's remux of the joined MPEG-TS pieces, or none
        const char* tag; // what ffprobe says of the export's matrix
        const char* matrix; // ffmpeg's name of the matrix players read the source by
    };
    const std::vector<Case> cases {
        { "standard definition", { "320x240", "240x180" }, nullptr, "smpte170m", "bt601" },
        { "high definition", { "1280x720", "640x360" }, "mkv", "bt709", "bt709" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        // Each piece its own file, the second's times after the first's.
        for (int piece = 0; piece < 2; ++piece) {
            const auto file = ffmpegMakes("-f lavfi -i color=c=0xFE0000:size=" + std::string(c.sizes[piece]) + ":rate=30:duration=0.2 "
                    + "-vf format=yuv420p -c:v libx264 -preset veryfast -output_ts_offset " + std::to_string(piece * 0.3),
                "piece " + std::to_string(piece) + ".ts");
            std::ifstream in(file, std::ios::binary);
            joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        auto source = folder.write("changing — " + std::string(c.name) + ".ts", joined);
        if (c.container)
            source = ffmpegMakes("-i " + quoted(source) + " -c copy", "changing — " + std::string(c.name) + "." + c.container);
        const std::string sourceTags
            = commandOutput("ffprobe -v error -select_streams v -show_entries stream=color_space -of csv=p=0 " + quoted(source));
        ASSERT_TRUE(std::regex_match(sourceTags, std::regex("(unknown\\s*)+"))) << sourceTags;

        const auto exported = exportOf(source, VideoEditList(VideoSourceInfo::load(source)));
        EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -show_entries stream=color_space -of csv=p=0 " + quoted(exported)),
            std::string(c.tag) + "\n");
        const auto expected = middlePixels(source, c.matrix, "-frames:v 1");
        ASSERT_EQ(expected.size(), 1u);
        const auto shown = middlePixels(exported, "auto");
        EXPECT_EQ(shown.size(), 12u) << "every picture of both sizes";
        for (std::size_t n = 0; n < shown.size(); ++n) {
            SCOPED_TRACE(n);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(shown[n][channel], expected.front()[channel], 4);
        }
    }
}

// A movie stored as RGB (libx264rgb, VP9 in GBR) says so in its matrix tag:
// the export, written as YUV, is tagged with the matrix it was converted by,
// never "RGB", so players show its red as the source's.
TEST_F(VideoEditOddSources, AnRGBMovieIsExportedTaggedWithTheMatrixItsPicturesWereWrittenBy)
{
    struct Case {
        const char* name;
        const char* encoder;
        const char* file;
    };
    for (const Case& c : { Case { "H.264 RGB", "-c:v libx264rgb -preset veryfast", "red rgb.mkv" },
             Case { "VP9 GBR", "-pix_fmt gbrp -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -lossless 1", "red gbr.webm" } }) {
        SCOPED_TRACE(c.name);
        const auto source = ffmpegMakes("-f lavfi -i color=c=0xFE0000:size=320x240:rate=30:duration=1 " + std::string(c.encoder), c.file);
        const auto exported = exportOf(source, trimmed(VideoSourceInfo::load(source)));
        EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -show_entries stream=color_space -of csv=p=0 " + quoted(exported)),
            "smpte170m\n");
        const auto shown = middlePixels(exported, "auto");
        ASSERT_FALSE(shown.empty());
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(shown.front()[channel], (std::array { 254, 0, 0 })[channel], 6);
    }
}

// An encoded export is a new file of the user's, with the user's umask, as a copy is.
TEST_F(VideoEditOddSources, AnEncodedExportGetsTheUsersUmask)
{
    const auto source = makeCounterMovie(folder.path(), 1);
    const auto info = VideoSourceInfo::load(source);
    for (const mode_t mask : { mode_t(022), mode_t(027) }) {
        SCOPED_TRACE(mask);
        const mode_t previous = ::umask(mask);
        const auto destination = folder / ("umask-" + std::to_string(mask) + ".mp4");
        exportEditedMovie(source, trimmed(info), destination, [](double) { });
        ::umask(previous);
        struct stat status {};
        ASSERT_EQ(::stat(destination.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }
}
