/*
 * Runs the movie exporter on a generated movie whose frames carry a running counter, then decodes
 * the output, so the numbers that come back show which source frames were kept and in what order.
 * The fixture builds that movie and loads its facts before a test makes an edit list, exports it
 * through a shared helper and probes the result; progress reports collect in the fixture. Later
 * tests need no movie: they feed hand-built leading bytes to the container check and synthetic
 * images to the frame renderer, whose blur is held against a slow reference.
 */
#include "KivoVesk/VideoEdit/VideoEditError.h"
#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "KivoVesk/VideoEdit/VideoEditFrameRenderer.h"
#include "Platform/CancelledError.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace kivo;
using namespace kivo::recordingtest;

namespace videoEditExportTestLocal {

// The decoders need the frame size to split raw bytes into frames, so these must agree with the
// generated movie; LoadsTheSourceFacts checks that they do.
constexpr int movieWidth = 320;
constexpr int movieHeight = 240;

std::vector<int> exportedCounters(const std::filesystem::path& file, int width, int height)
{
    std::vector<int> values;
    for (const auto& frame : decodeGreyFrames(file, width, height))
        values.push_back(CounterWindow::decode(frame, width));
    return values;
}

// The largest step between horizontal neighbours, averaged over the rows: a
// sharp block edge is one large step, a blur spreads it into many small ones.
double regionSharpness(const std::string& grey, int width, const QRect& rect)
{
    // The rectangle must be non-empty and lie inside the frame, as nothing here clamps.
    // QRect::right() is the last column inside, so stopping before it keeps x + 1 within the
    // rectangle.
    double sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        int largest = 0;
        for (int x = rect.left(); x < rect.right(); ++x) {
            // Going through unsigned char matters where char is signed: 255 would read as -1, and
            // an edge from 0 to 255 would measure 1 instead of 255.
            int a = static_cast<unsigned char>(grey[static_cast<std::size_t>(y * width + x)]);
            int b = static_cast<unsigned char>(grey[static_cast<std::size_t>(y * width + x + 1)]);
            largest = std::max(largest, std::abs(a - b));
        }
        sum += largest;
    }
    return sum / rect.height();
}

class VideoEditExportMovies : public testing::Test {
protected:
    // Both FAIL and GTEST_SKIP return from here and keep the test body from running, so no test
    // sees an empty source or info. Missing tools are an error in CI but only a skip elsewhere.
    void SetUp() override
    {
        if (!haveFFmpegTools()) {
            if (inCI())
                FAIL() << "the export tests need ffmpeg and ffprobe";
            GTEST_SKIP() << "no ffmpeg";
        }
        source = makeCounterMovie(folder.path());
        info = VideoSourceInfo::load(source);
    }

    // Progress is appended and not cleared. A test that checks it should export once, which works
    // because GoogleTest builds a new fixture for each test.
    std::filesystem::path exportList(const VideoEditList& list, const std::string& name)
    {
        auto destination = folder.path() / name;
        exportEditedMovie(source, list, destination, [this](double p) { progress.push_back(p); });
        return destination;
    }

    test::TemporaryFolder folder;
    std::filesystem::path source;
    VideoSourceInfo info;
    std::vector<double> progress;
};

// At 600 ticks a second a frame of 1/30 s is exactly 20 ticks, so the times used below fall on
// frame boundaries: 0.5 s is 300 ticks, the start of frame 15.
MediaTime seconds(double s) { return MediaTime::fromSeconds(s, 600); }

}
using namespace videoEditExportTestLocal;

TEST_F(VideoEditExportMovies, LoadsTheSourceFacts)
{
    EXPECT_NEAR(info.duration.seconds(), 4.0, 0.05);
    EXPECT_EQ(info.size, QSizeF(movieWidth, movieHeight));
    // The frame numbers expected in the other tests rest on this rate: time in seconds times 30.
    EXPECT_EQ(info.frameDuration, MediaTime(1, 30));
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(info.codec, fourCharCode("avc1"));
    EXPECT_EQ(info.byteCount, static_cast<std::int64_t>(std::filesystem::file_size(source)));
    EXPECT_TRUE(isMPEG4Container(source));
}

TEST_F(VideoEditExportMovies, TrimsAndCutsFrameByFrame)
{
    VideoEditList list(info);
    list.setInPoint(seconds(0.5));
    list.setOutPoint(seconds(3.5));
    list.split(seconds(1.5));
    list.split(seconds(2));
    // The segment is picked by a time inside it: 1.75 s lies between the splits at 1.5 and 2 s, so
    // frames 45 to 59 go.
    list.removeSegment(seconds(1.75));
    auto file = exportList(list, "cut.mp4");
    // The in point is frame 15 and the out point frame 105, which is itself excluded. That leaves
    // 30 frames before the cut and 45 after it, 75 in all, or the 2.5 s checked below.
    std::vector<int> expected;
    for (int n = 15; n < 45; ++n)
        expected.push_back(n);
    for (int n = 60; n < 105; ++n)
        expected.push_back(n);
    EXPECT_EQ(exportedCounters(file, movieWidth, movieHeight), expected);
    auto movie = probeMovie(file);
    EXPECT_NEAR(movie.duration, 2.5, 0.1);
    ASSERT_NE(movie.stream("audio"), nullptr);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    // Equal neighbours pass, so a repeated value is fine, but a report may not fall below the one
    // before it.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(VideoEditExportMovies, MuteDropsTheSound)
{
    VideoEditList list(info);
    list.isMuted = true;
    auto movie = probeMovie(exportList(list, "muted.mp4"));
    EXPECT_EQ(movie.stream("audio"), nullptr);
    ASSERT_NE(movie.stream("video"), nullptr);
    EXPECT_NEAR(movie.duration, 4.0, 0.1);
}

TEST_F(VideoEditExportMovies, CropAndBlurRegion)
{
    VideoEditList list(info);
    list.setCropRect(QRectF(0, 0, 1, 0.5));
    auto blur = list.addBlurRegion(QRectF(0.5, 0, 0.5, 1), seconds(1));
    // Setting the range explicitly frees the checks from whatever length a new region starts with.
    // From 1 to 2 s is frames 30 to 59.
    list.updateBlurRegion(blur, std::nullopt, MediaTimeRange::fromTo(seconds(1), seconds(2)));
    auto file = exportList(list, "crop-blur.mp4");
    auto video = probeMovie(file).stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 120);
    auto frames = decodeGreyFrames(file, 320, 120);
    ASSERT_EQ(frames.size(), 120u);
    // The region starts at x = 160 and the crop keeps 120 rows, so this rectangle stays 10 pixels
    // clear of the borders, where blurred and sharp pixels meet.
    const QRect blurred(170, 10, 140, 100);
    // Frames 29 and 60 are the direct neighbours of the blurred range, 0 and 119 the ends of the
    // movie, so a shift in timing would show here.
    for (int n : { 0, 29, 60, 119 }) {
        EXPECT_EQ(CounterWindow::decode(frames[static_cast<std::size_t>(n)], 320), n) << "the counter survives outside the blur";
    }
    // The region's blocks against the same frame of the source: blurred only within the region's range.
    auto sourceFrames = decodeGreyFrames(source, movieWidth, movieHeight);
    // The crop starts at the top left corner and keeps the full width, so the same rectangle
    // addresses the same picture area in both decodes.
    for (int n : { 20, 45, 50, 80, 90 }) {
        const double before = regionSharpness(sourceFrames[static_cast<std::size_t>(n)], 320, blurred);
        const double after = regionSharpness(frames[static_cast<std::size_t>(n)], 320, blurred);
        // Without strong edges in the source the ratios below would mostly compare coding noise.
        ASSERT_GT(before, 100) << "frame " << n << " has block edges there";
        // For a source value of 200, a blurred frame must fall below 80, while a frame outside the
        // range must stay between 150 and 250.
        if (n >= 30 && n < 60)
            EXPECT_LT(after, before * 0.4) << "frame " << n;
        else
            EXPECT_NEAR(after, before, before * 0.25) << "frame " << n;
    }

    QImage still = makeEditedPreview(source, list, seconds(1.5));
    EXPECT_EQ(still.size(), QSize(320, 120));

    // The still for the documentation: the test picture cropped, one region blurred.
    VideoEditList showcase(info);
    showcase.setCropRect(QRectF(0.05, 0.3, 0.9, 0.7));
    showcase.addBlurRegion(QRectF(0.3, 0.45, 0.4, 0.3), seconds(0));
    QImage shown = makeEditedPreview(source, showcase, seconds(1));
    EXPECT_EQ(shown.size(), QSize(288, 168));
    // Saving is optional and checked by nothing; the variable only names an existing place to put
    // the doubled picture.
    if (const char* shots = std::getenv("KIVO_SCREENSHOT_DIR"))
        shown.scaled(shown.size() * 2).save(QString::fromStdString(std::string(shots) + "/video-export-blur-crop.png"));
}

TEST_F(VideoEditExportMovies, UneditedListCopiesTheFile)
{
    VideoEditList list(info);
    // A split alone removes nothing, so the list still counts as unedited and the export must
    // match the source byte for byte, with just a start and an end report.
    list.split(seconds(2));
    auto file = exportList(list, "copy.mp4");
    std::ifstream a(source, std::ios::binary), b(file, std::ios::binary);
    std::string left((std::istreambuf_iterator<char>(a)), {}), right((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(left, right);
    EXPECT_EQ(progress, (std::vector<double> { 0.0, 1.0 }));
}

TEST_F(VideoEditExportMovies, RefusalsCancelAndFailureLeaveNoFile)
{
    VideoEditList list(info);
    // Muting makes this a real edit; an unedited list would take the plain copy path.
    list.isMuted = true;
    // The extra dot spells the path differently while it still leads to the same file, so
    // comparing the path text would not be enough to refuse it.
    EXPECT_THROW(exportEditedMovie(source, list, folder.path() / "." / "source.mp4", [](double) { }), VideoEditError);
    auto existing = folder.write("taken.mp4", "keep");
    EXPECT_THROW(exportEditedMovie(source, list, existing, [](double) { }), std::filesystem::filesystem_error);
    EXPECT_EQ(folder.read("taken.mp4"), "keep");

    // The token is cancelled from inside the progress callback, so the export is already under way
    // and has output to clean up when it stops.
    CancellationToken cancellation;
    auto destination = folder.path() / "cancelled.mp4";
    EXPECT_THROW(exportEditedMovie(
                     source, list, destination, [&](double p) { if (p > 0.3) cancellation.cancel(); }, cancellation),
        CancelledError);
    EXPECT_FALSE(std::filesystem::exists(destination));

    auto broken = folder.write("broken.mp4", std::string(4096, 'x'));
    // The list is built from the good movie's facts, so the failure has to come from reading the
    // broken bytes. Muting matters again, since a plain copy of them could succeed.
    VideoEditList brokenList(info);
    brokenList.isMuted = true;
    EXPECT_ANY_THROW(exportEditedMovie(broken, brokenList, folder.path() / "failed.mp4", [](double) { }));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "failed.mp4"));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "no staging file left: " << entry.path();
}

TEST(VideoEditContainerCheck, ReadsTheLeadingBox)
{
    test::TemporaryFolder folder;
    // The size field is big-endian and counts its own 8 header bytes: a 12-byte payload gives 20.
    // The payload is a major brand, a four-byte minor version, then compatible brands.
    auto box = [](const std::string& brands) {
        std::string payload = brands;
        std::uint32_t size = static_cast<std::uint32_t>(8 + payload.size());
        std::string header { char(size >> 24), char(size >> 16), char(size >> 8), char(size) };
        return header + "ftyp" + payload;
    };
    struct Case {
        std::string bytes;
        bool expected;
    };
    // The first case passes through its compatible brand although the major one is not MPEG-4. In
    // the second, mp42 sits in the minor version slot and must not count as a brand. Explicit
    // lengths keep the embedded zero bytes, which would otherwise end the string.
    for (const auto& c : std::vector<Case> { { box(std::string("qt  \0\0\0\0isom", 12)), true }, { box(std::string("qt  ") + "mp42" + "qt  "), false },
             { box(std::string("M4V ") + "0000"), true }, { box(std::string("qt  ") + "0000" + "qt  "), false }, { "short", false },
             { std::string("\0\0\0\x10moovisom0000", 16), false } }) {
        auto file = folder.write("box.mp4", c.bytes);
        EXPECT_EQ(isMPEG4Container(file), c.expected) << c.bytes.substr(8);
    }
}

TEST(VideoEditFrameRendering, BlurRegionsAndCropGeometry)
{
    EXPECT_DOUBLE_EQ(VideoEditFrameRenderer::blurRadius(QSize(1920, 1080)), 19.44);
    // A radius simply proportional to height would be 12.96 here, given 19.44 for 1080 rows.
    EXPECT_DOUBLE_EQ(VideoEditFrameRenderer::blurRadius(QSize(1280, 720)), 18);
    EXPECT_EQ(VideoEditFrameRenderer::pixelRect(QRectF(0.25, 0.25, 0.5, 0.5), QSize(1920, 1080)), QRect(480, 270, 960, 540));
    QImage frame(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            frame.setPixel(x, y, ((x / 4 + y / 4) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // On a 200-pixel-wide frame this region covers x 0 to 99 and the next one 50 to 149, so x = 75
    // lies in both and x = 190 in neither.
    VideoBlurRegion left(QUuid::createUuid(), 1, QRectF(0, 0, 0.5, 1), {});
    VideoBlurRegion overlap(QUuid::createUuid(), 2, QRectF(0.25, 0, 0.5, 1), {});
    QImage once = VideoEditFrameRenderer::render(frame, { overlap }, QRectF(0, 0, 1, 1), frame.size());
    QImage both = VideoEditFrameRenderer::render(frame, { left, overlap }, QRectF(0, 0, 1, 1), frame.size());
    EXPECT_EQ(both.pixel(75, 50), once.pixel(75, 50)) << "the later region covers the earlier one, blur never compounds";
    EXPECT_EQ(both.pixel(190, 50), frame.pixel(190, 50));
    QImage cropped = VideoEditFrameRenderer::render(frame, {}, QRectF(0.5, 0, 0.5, 0.5), QSize(50, 25));
    EXPECT_EQ(cropped.size(), QSize(50, 25));
}

namespace {

// The blur as plainly as it can be written: three passes of a box 2 * half + 1
// wide along rows, then columns, edges clamped, in doubles.
QImage referenceBlur(const QImage& frame, const QRect& patch, double radius)
{
    // With radius 18 the margin is 54 and half comes out as 9, so three passes reach 27 pixels.
    // Clamping at the border of the padded area therefore cannot affect the patch.
    const int margin = static_cast<int>(std::ceil(radius * 3));
    const QRect area = patch.adjusted(-margin, -margin, margin, margin);
    const double sigma = radius / 2;
    // Three boxes of width 2 * half + 1 have a combined variance of ((2 * half + 1)² - 1) / 4;
    // setting that equal to sigma² and solving for half gives this formula. The lower bound keeps
    // a tiny radius from becoming no blur at all.
    const int half = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const int w = area.width(), h = area.height();
    QImage out(patch.size(), QImage::Format_RGB32);
    std::vector<double> plane(static_cast<std::size_t>(w) * h), next(plane.size());
    std::vector<std::vector<double>> channels;
    for (int channel = 0; channel < 3; ++channel) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The padded area may reach outside the frame, even to negative coordinates, so
                // the nearest edge pixel is repeated there.
                const QRgb p = frame.pixel(std::clamp(area.x() + x, 0, frame.width() - 1), std::clamp(area.y() + y, 0, frame.height() - 1));
                plane[static_cast<std::size_t>(y * w + x)] = channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
            }
        for (int pass = 0; pass < 3; ++pass)
            for (bool rows : { true, false }) {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double sum = 0;
                        for (int i = -half; i <= half; ++i) {
                            const int sx = rows ? std::clamp(x + i, 0, w - 1) : x;
                            const int sy = rows ? y : std::clamp(y + i, 0, h - 1);
                            sum += plane[static_cast<std::size_t>(sy * w + sx)];
                        }
                        next[static_cast<std::size_t>(y * w + x)] = sum / (2 * half + 1);
                    }
                // Each direction reads the previous result in full, so it writes to a second
                // buffer. After the swap the newest values are in plane again.
                plane.swap(next);
            }
        channels.push_back(plane);
    }
    for (int y = 0; y < patch.height(); ++y)
        for (int x = 0; x < patch.width(); ++x) {
            const auto at = static_cast<std::size_t>((y + margin) * w + x + margin);
            out.setPixel(x, y, qRgb(std::lround(channels[0][at]), std::lround(channels[1][at]), std::lround(channels[2][at])));
        }
    return out;
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    // The images must have equal sizes, since the loops follow the first one. The shifts pick
    // blue, green and red; alpha is left out.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : { 0, 8, 16 })
                largest = std::max(largest, std::abs(int((a.pixel(x, y) >> shift) & 0xff) - int((b.pixel(x, y) >> shift) & 0xff)));
    return largest;
}

QImage noisyFrame(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB32);
    // A fixed seed and wrapping 32-bit arithmetic give the same picture on every run. Red and
    // green come from the upper bits, as the low bits of such a generator repeat quickly.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            frame.setPixel(x, y, qRgb(static_cast<int>(state >> 24), static_cast<int>((state >> 16) & 0xff), (x * 7 + y * 3) % 256));
        }
    return frame;
}

}

// The fast blur against the plain one, at a frame's edges too.
TEST(VideoEditFrameRendering, BlurMatchesThePlainThreeBoxPasses)
{
    const QImage frame = noisyFrame(160, 90);
    // The last two patches touch the top left and bottom right corners (130 + 30 = 160, 70 + 20 =
    // 90), so their blur needs pixels beyond the frame.
    for (const QRect& patch : { QRect(40, 20, 60, 40), QRect(0, 0, 30, 20), QRect(130, 70, 30, 20) }) {
        SCOPED_TRACE(patch.x());
        const QImage fast = VideoEditFrameRenderer::blurredPatch(frame, patch, 18);
        const QImage plain = referenceBlur(frame, patch, 18);
        ASSERT_EQ(fast.size(), plain.size());
        EXPECT_LE(largestChannelDifference(fast, plain), 1);
    }
}

// Blurring only what the crop keeps gives the pixels of blurring the whole region and cropping after.
TEST(VideoEditFrameRendering, CropKeepsThePixelsOfTheWholeBlur)
{
    const QImage frame = noisyFrame(200, 120);
    const VideoBlurRegion region(QUuid::createUuid(), 1, QRectF(0.2, 0.2, 0.6, 0.6), {});
    // The region spans x 40 to 159 and y 24 to 95, the crop x 100 to 199 and y 30 to 89. The crop
    // cuts through the region, so correct pixels at its border depend on source pixels outside it.
    const QRectF crop(0.5, 0.25, 0.5, 0.5);
    const QImage whole = VideoEditFrameRenderer::render(frame, { region }, QRectF(0, 0, 1, 1), frame.size());
    const QImage cropped = VideoEditFrameRenderer::render(frame, { region }, crop, QSize(100, 60));
    const QImage expected = whole.copy(VideoEditFrameRenderer::pixelRect(crop, frame.size()));
    ASSERT_EQ(cropped.size(), expected.size());
    // Float sums started elsewhere along a row may round one level apart.
    EXPECT_LE(largestChannelDifference(cropped, expected), 1);
    // Guards against both renders agreeing merely because neither was blurred.
    EXPECT_GT(largestChannelDifference(cropped, frame.copy(VideoEditFrameRenderer::pixelRect(crop, frame.size()))), 40) << "it is blurred";
}
