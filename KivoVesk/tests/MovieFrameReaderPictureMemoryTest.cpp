// Where a reader's pictures live, for a player that converts a picture every
// frame and keeps a few dozen decoded ones for steps back: the converted
// pictures use the memory of those that ended again (a kept one is never
// written over), and the decoded ones sit on huge pages, so that filling the
// kept pictures costs a few dozen page faults rather than one per 4 KB.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include <libavutil/frame.h>
}

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

std::filesystem::path pictureMemoryMovie(const std::filesystem::path& folder, const std::string& size, int rate, const std::string& seconds)
{
    const auto file = folder / ("movie-" + size + ".mp4");
    commandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + seconds
        + " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p " + quoted(file) + " 2>&1");
    return file;
}

long pictureMemoryPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// How often the kernel (anyone's fault, machine-wide) had no huge page free
// and gave 4 KB pages instead: a loaded machine's memory runs out of whole
// 2 MB runs, and each such fallback costs up to 512 faults the pool cannot help.
long pictureMemoryHugePageFallbacks()
{
    std::ifstream counters("/proc/vmstat");
    std::string name;
    long value = 0;
    while (counters >> name >> value)
        if (name == "thp_fault_fallback")
            return value;
    return 0;
}

bool pictureMemoryHugePagesOffered()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text((std::istreambuf_iterator<char>(setting)), std::istreambuf_iterator<char>());
    return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
}

}

TEST(MovieFrameReaderPictureMemory, ConvertedPicturesUseEndedOnesMemoryAndKeptOnesStayWhole)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto file = pictureMemoryMovie(folder.path(), "320x240", 30, "2");
    ASSERT_TRUE(std::filesystem::exists(file));
    MovieFrameReader reader(file, MovieFrameReader::Kind::video, 2, nullptr, MovieFrameReader::Threading::pictures);
    reader.setPictureLimit(QSize(160, 120));
    const auto kept = reader.nextVideo(); // held all along, as a paused player's picture
    ASSERT_TRUE(kept);
    const QImage keptAsConverted = kept->image.copy();
    QImage twentieth;
    double twentiethTime = 0;
    std::set<const uchar*> places;
    for (int n = 1; n <= 40; ++n) {
        const auto frame = reader.nextVideo(); // ends before the next one is converted
        ASSERT_TRUE(frame) << "frame " << n;
        places.insert(frame->image.constBits());
        if (n == 20) {
            twentieth = frame->image.copy();
            twentiethTime = frame->time;
        }
    }
    EXPECT_LE(reader.freshConvertedPictures(), 3u) << "each picture took fresh memory";
    EXPECT_LE(places.size(), 2u) << "the pictures did not use the memory of the one before";
    EXPECT_EQ(places.count(kept->image.constBits()), 0u) << "a picture was converted into the memory of one still held";
    EXPECT_TRUE(kept->image == keptAsConverted) << "a picture still held was written over";
    // A picture converted into used memory is the frame's own.
    MovieFrameReader again(file, MovieFrameReader::Kind::video);
    again.setPictureLimit(QSize(160, 120));
    again.seek(twentiethTime);
    const auto exact = again.nextVideoFrom(twentiethTime, 1e-3);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->image == twentieth);
}

TEST(MovieFrameReaderPictureMemory, KeepingFullHdPicturesTakesFewPageFaults)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    if (!pictureMemoryHugePagesOffered())
        GTEST_SKIP() << "the kernel offers no huge pages";
    test::TemporaryFolder folder;
    const auto file = pictureMemoryMovie(folder.path(), "1920x1080", 60, "0.6");
    ASSERT_TRUE(std::filesystem::exists(file));
    MovieFrameReader reader(file, MovieFrameReader::Kind::video, 2, nullptr, MovieFrameReader::Threading::pictures);
    ASSERT_TRUE(reader.decodeVideo()); // the decoder's own set-up, paid once
    constexpr int keptPictures = 24; // about what a player keeps for steps back
    std::vector<std::shared_ptr<const AVFrame>> kept;
    const long before = pictureMemoryPageFaults();
    const long fallbacksBefore = pictureMemoryHugePageFallbacks();
    for (int n = 0; n < keptPictures; ++n) {
        ASSERT_TRUE(reader.decodeVideo()) << "picture " << n;
        kept.push_back(reader.decodedPicture());
    }
    const long faults = pictureMemoryPageFaults() - before;
    const long fallbacks = pictureMemoryHugePageFallbacks() - fallbacksBefore;
    // On 4 KB pages, each picture is 760 faults (3 MB).
    constexpr long pagesPerPicture = 1920 * 1080 * 3 / 2 / 4096;
    EXPECT_LT(faults, keptPictures * pagesPerPicture / 4 + fallbacks * 512)
        << faults << " page faults, " << fallbacks << " huge pages the kernel had none free for";
    EXPECT_GT(reader.hugePictureBlocks(), 0u);
    // Each says it takes its whole huge pages (what keeps pictures by their bytes counts that), fresh or used again.
    for (const auto& picture : kept) {
        ASSERT_TRUE(picture && picture->buf[0]);
        EXPECT_EQ(picture->buf[0]->size % (std::size_t(2) << 20), 0u) << picture->buf[0]->size;
    }
    // The pictures kept stay whole and distinct: the first and the last are other frames.
    const auto first = reader.convertedFrame(kept.front());
    const auto last = reader.convertedFrame(kept.back());
    EXPECT_LT(first.time, last.time);
    EXPECT_FALSE(first.image == last.image);
}
