// The review decoder playing on its clock when it cannot decode in real time
// (a busy machine, here a decoder slowed down on purpose): the picture stays
// with the clock and keeps moving, each picture shown exactly the frame of its
// time; a decoder that keeps up shows its frames in the same way.

#include "KivoVesk/VideoEdit/MovieFrameReader.h"
#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"
#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"
#include "RecordingTestSupport.h"
#include "testsupport/CoreWaits.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

struct PlayedPicture {
    double time = 0; // the frame's movie time
    double lag = 0; // the clock's time when handed over, less the frame's
    QImage image;
    // How long the decoder's threads (all but the test's main thread) had
    // waited for a core by then, in seconds.
    double waited = 0;
};

// A picture's luma as ffmpeg's grey output gives it (the movie's BT.601 luma
// in full range): from RGB converted by the same matrix, the chroma cancels out.
std::string reviewDecoderLuma(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::string luma;
    luma.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            luma.push_back(static_cast<char>(std::lround(0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]))));
    }
    return luma;
}

// The mean difference of a picture's luma from ffmpeg's grey decode of the
// same frame: rounding alone for the same frame, far more for another (the
// test picture moves, the counter changes) or a picture decoded without its
// references.
double reviewDecoderGreyDifference(const std::string& ours, const std::string& ffmpegs)
{
    if (ours.size() != ffmpegs.size())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        sum += std::abs(int(static_cast<unsigned char>(ours[i])) - int(static_cast<unsigned char>(ffmpegs[i])));
    return sum / static_cast<double>(ours.size());
}

}

TEST(ReviewVideoDecoderBehind, KeepsThePictureWithTheClockAndMovingWhenDecodingIsTooSlow)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    // 8 s at 30 fps, a key frame every second, each frame's number drawn in it.
    const auto movie = makeCounterMovie(folder.path(), 8);
    const std::vector<std::string> ffmpegFrames = decodeGreyFrames(movie, 320, 240);
    ASSERT_GE(ffmpegFrames.size(), 240u);
    // The test binaries load FFmpeg's libraries on their first call, as the
    // program does, and the decoder makes its first call after the clock has
    // started: one reader here loads them, so that loading a hundred libraries
    // on a busy machine is not counted as the decoder falling behind.
    MovieFrameReader(movie, MovieFrameReader::Kind::video);
    // The bound the player keeps (0.3 s) with room for a loaded machine's
    // delays between deciding to show a picture and handing it over; a
    // decoder at a third of real time that showed its late frames would lag
    // by seconds within the 6 s played.
    constexpr double lagLimit = 0.7;
    struct Case {
        const char* name;
        std::chrono::milliseconds perPicture; // added to each picture's decode
        int slowPictures; // the pictures so slowed, from play on (0: every one)
        int atLeastShown; // of the 180 frames of the 6 s played
        bool jumps; // whether the decode must have skipped ahead to key pictures
        double longestWait; // the longest time without a new picture (movie seconds between them)
        double longestStand; // the longest time without a new picture (clock seconds)
        double lagRoom; // the lag allowed beyond the bound
    };
    const std::vector<Case> cases {
        // One frame at 30 fps lasts 33 ms: 100 ms a picture is a third of real time.
        { "a third of real time", std::chrono::milliseconds(100), 0, 6, true, 1.6, 1.6, 0 },
        // Slower still, the decoder looks for a key picture to jump to less
        // often than the clock takes to pass one by the bound: a key picture
        // passed longer ago still shows nearer the clock than the late
        // pictures do (passed over, the lag grew to 1.3-2.9 s; jumping to it,
        // it stays under 0.75 s beside a busy loop on each core).
        { "a sixth of real time", std::chrono::milliseconds(200), 0, 6, true, 1.6, 1.6, 0.4 },
        { "keeping up", std::chrono::milliseconds(0), 0, 90, false, 1.6, 1.6, 0 },
        // A busy machine at play start: the first pictures come late (the
        // decoder's threads and memory starting, the sound starting beside
        // it), then it keeps up. The picture falls behind the bound once and
        // moves on within it, never waiting for the key picture a second
        // ahead (which stood it still for 0.6 s), nor passing a late picture
        // over when the next one comes only after the longest stand (which
        // stood it still for two pictures' decodes, 0.3 s here).
        // Slowed for its first pictures only, the decoder is that much behind
        // when it first can show one (six at 150 ms: 0.7 s).
        { "slow for its first pictures", std::chrono::milliseconds(150), 6, 90, false, 6, 0.35, 0.2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewPlaybackClock clock;
        std::mutex mutex;
        std::vector<PlayedPicture> played;
        std::optional<PlayedPicture> paused;
        std::string failure;
        ReviewVideoDecoder decoder(
            movie, clock,
            [&](ReviewVideoDecoder::Frame frame) {
                const double lag = clock.now() - frame.time;
                const double waited = test::processCoreTimes(false).second / 1000;
                std::lock_guard lock(mutex);
                if (frame.order == 1)
                    played.push_back({ frame.time, lag, std::move(frame.image), waited });
                else
                    paused = PlayedPicture { frame.time, lag, std::move(frame.image), waited };
            },
            [&](const std::string& message, std::uint64_t) {
                std::lock_guard lock(mutex);
                failure = message;
            });
        if (c.perPicture.count() > 0)
            decoder.setPictureDecodedHook([delay = c.perPicture, left = c.slowPictures > 0 ? c.slowPictures : -1]() mutable {
                if (left != 0)
                    std::this_thread::sleep_for(delay);
                if (left > 0)
                    --left;
            });
        clock.runFrom(0);
        decoder.play(0, 1);
        while (clock.now() < 6) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(mutex);
            ASSERT_TRUE(failure.empty()) << failure;
        }
        // Paused where the clock is: the frame of that time, exactly, though
        // the decode behind it jumped and passed pictures over.
        const double pausedAt = clock.now();
        clock.stopAt(pausedAt);
        decoder.show(pausedAt, 2);
        std::vector<PlayedPicture> shown;
        {
            std::lock_guard lock(mutex);
            shown = played;
        }
        const auto pausedShown = [&] {
            std::lock_guard lock(mutex);
            return paused.has_value();
        };
        for (int look = 0; look < 1000 && !pausedShown(); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(pausedShown()) << "the paused frame is shown";
        {
            std::lock_guard lock(mutex);
            const int pausedFrame = static_cast<int>(std::floor(pausedAt * 30 + 1e-6));
            EXPECT_EQ(std::lround(paused->time * 30), pausedFrame) << "paused at " << pausedAt;
            const std::string grey = reviewDecoderLuma(paused->image);
            EXPECT_EQ(CounterWindow::decode(grey, 320), pausedFrame);
            EXPECT_LT(reviewDecoderGreyDifference(grey, ffmpegFrames[pausedFrame]), 3.0);
        }
        if (c.jumps)
            EXPECT_GT(decoder.catchUpJumps(), 0u) << "the decode skipped ahead to key pictures";

        ASSERT_GE(static_cast<int>(shown.size()), c.atLeastShown) << "pictures keep being shown";
        double previous = -1, previousHanded = -1, previousWaited = 0;
        double longestStand = 0, longestStandWaited = 0, mostLag = 0;
        auto secondBefore = shown.begin();
        for (const auto& picture : shown) {
            const int frame = static_cast<int>(std::lround(picture.time * 30));
            SCOPED_TRACE(frame);
            EXPECT_GT(picture.time, previous) << "in order";
            if (previous >= 0) {
                // The decoder's own stand: on a busy machine its threads also
                // wait for a core, which no choice of its can help (the clock
                // runs on meanwhile, and the pictures it passed are not shown).
                const double stand = picture.time + picture.lag - previousHanded;
                // The sum is over the threads alive when it was read: a
                // decoder thread that ended between two pictures (a catch-up
                // opens the decode anew) takes its count with it, and the
                // difference can fall below zero, which is no wait at all.
                const double waited = std::max(0.0, picture.waited - previousWaited);
                EXPECT_LE(picture.time - previous - waited, c.longestWait)
                    << "no long stretch without a new picture; the decoder's threads waited " << waited << " s for a core";
                EXPECT_LE(stand - waited, c.longestStand)
                    << "the picture stood still " << stand << " s, of which the decoder's threads waited " << waited << " s for a core";
                if (stand > longestStand) {
                    longestStand = stand;
                    longestStandWaited = waited;
                }
            }
            previous = picture.time;
            previousHanded = picture.time + picture.lag;
            previousWaited = picture.waited;
            mostLag = std::max(mostLag, picture.lag);
            const double caseLagLimit = lagLimit + c.lagRoom;
            // The lag builds up between key pictures, a second apart: by the
            // time the decoder's threads waited for a core since the last
            // picture handed over a second or more before.
            while (std::next(secondBefore)->time + std::next(secondBefore)->lag <= picture.time + picture.lag - 1)
                ++secondBefore;
            const double waitedLately = picture.waited - secondBefore->waited;
            EXPECT_LE(picture.lag - waitedLately, caseLagLimit)
                << "the picture lags the clock by " << picture.lag << " s; the decoder's threads waited " << waitedLately
                << " s for a core in the second before";
            ASSERT_FALSE(picture.image.isNull());
            ASSERT_LT(frame, static_cast<int>(ffmpegFrames.size()));
            const std::string grey = reviewDecoderLuma(picture.image);
            EXPECT_EQ(CounterWindow::decode(grey, 320), frame) << "the picture is the frame of its time";
            EXPECT_LT(reviewDecoderGreyDifference(grey, ffmpegFrames[frame]), 3.0) << "decoded from its key picture, as ffmpeg decodes it";
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_GE(shown.back().time, 4.5) << "the picture follows the clock to its end";
        std::cout << c.name << ": longest stand " << longestStand << " s (its threads waited " << longestStandWaited
                  << " s for a core), most lag " << mostLag << " s, the decoder's threads waited " << shown.back().waited - shown.front().waited
                  << " s for a core in all, " << decoder.catchUpJumps() << " jumps" << std::endl;
    }
}

// A decoder too slow for the clock in a movie cut short (its index in front,
// naming key pictures the file no longer holds) jumps only to key pictures the
// file holds, and its last played picture is the last one the file holds, as
// ffprobe's packets of the whole file place the cut.
TEST(ReviewVideoDecoderBehind, ShowsTheLastPictureACutMovieHoldsAndJumpsToNoneItLacks)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto counter = makeCounterMovie(folder.path());
    // A key picture every third of a second, in the order they show.
    const auto movie = folder.path() / "cut — ½.mp4";
    commandOutput("ffmpeg -v error -y -i " + quoted(counter) + " -an -c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p -movflags faststart " + quoted(movie));
    // Cut in the middle of the picture at 1 s: pictures 0 to 29 stay whole.
    long long cutSize = 0;
    std::istringstream packets(commandOutput("ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 " + quoted(movie)));
    for (int n = 0; n <= 30; ++n) {
        long long size = 0, position = 0;
        char comma = 0;
        ASSERT_TRUE(packets >> size >> comma >> position);
        cutSize = position + size / 2;
    }
    std::filesystem::resize_file(movie, static_cast<std::uintmax_t>(cutSize));
    MovieFrameReader(movie, MovieFrameReader::Kind::video); // loads the libraries before the clock runs

    ReviewPlaybackClock clock;
    std::mutex mutex;
    std::vector<PlayedPicture> played;
    std::optional<double> cut;
    std::string failure;
    ReviewVideoDecoder decoder(
        movie, clock,
        [&](ReviewVideoDecoder::Frame frame) {
            std::lock_guard lock(mutex);
            played.push_back({ frame.time, 0, std::move(frame.image) });
        },
        [&](const std::string& message, std::uint64_t) {
            std::lock_guard lock(mutex);
            failure = message;
        });
    decoder.setCutReport([&](double seconds, bool) {
        std::lock_guard lock(mutex);
        cut = seconds;
    });
    // A third of real time: the decode falls behind and jumps ahead.
    decoder.setPictureDecodedHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    clock.runFrom(0);
    decoder.play(0, 1);
    // Two seconds past the cut, or on a busy machine until the last picture
    // shows (a user waits for it): the decoder's threads waiting for a core
    // for over a second had not reached it by then.
    const auto endShown = [&] {
        std::lock_guard lock(mutex);
        return !played.empty() && played.back().time > 29 / 30.0 - 1e-3;
    };
    while (clock.now() < 3 || (!endShown() && clock.now() < 30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(cut.has_value());
    EXPECT_NEAR(*cut, 1.0, 1e-3);
    EXPECT_GT(decoder.catchUpJumps(), 0u) << "the decode fell behind and jumped";
    ASSERT_FALSE(played.empty());
    for (const auto& picture : played)
        EXPECT_LT(picture.time, 1.0) << "no picture past the cut";
    EXPECT_NEAR(played.back().time, 29 / 30.0, 1e-3) << "the end is shown";
    EXPECT_EQ(CounterWindow::decode(reviewDecoderLuma(played.back().image), 320), 29);
}
