// The review decoder's kept pictures: a time finds the picture whose stretch
// (its own time up to its successor's) holds it, never one across a gap or
// past the end of a stretch, and the byte bound drops the pictures furthest
// from the one kept last.

#include "KivoVesk/VideoEdit/ReviewPictureCache.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

using namespace kivo;

namespace {

// A small decoded picture of its own (4:2:0, as decoders give them).
std::shared_ptr<const AVFrame> keptTestPicture(int width = 64, int height = 48)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    return std::shared_ptr<const AVFrame>(frame, [](const AVFrame* picture) {
        AVFrame* owned = const_cast<AVFrame*>(picture);
        av_frame_free(&owned);
    });
}

// The bytes one test picture of the given size counts for, as the cache tells.
std::int64_t keptTestPictureBytes(int width = 64, int height = 48)
{
    ReviewPictureCache cache(1LL << 40);
    cache.keep(keptTestPicture(width, height), 0, 1);
    return cache.bytes();
}

}

TEST(ReviewPictureCache, ATimeFindsThePictureWhoseStretchHoldsIt)
{
    ReviewPictureCache cache(1LL << 30);
    // Two pictures in a row, then one more after a gap (another seek's).
    const auto a = keptTestPicture(), b = keptTestPicture(), c = keptTestPicture();
    ASSERT_TRUE(a && b && c);
    cache.keep(a, 1.0, 1.5);
    cache.keep(b, 1.5, 2.0);
    cache.keep(c, 3.0, 3.1);
    struct Case {
        const char* name;
        double seconds;
        const AVFrame* picture; // none: nothing kept shows there
        double time;
    };
    const std::vector<Case> cases {
        { "a picture's own time", 1.0, a.get(), 1.0 },
        { "within its stretch", 1.25, a.get(), 1.0 },
        { "its successor's time: the successor", 1.5, b.get(), 1.5 },
        { "within rounding of the successor's time", 1.5 - 1e-9, b.get(), 1.5 },
        { "within rounding of an unkept successor: not this one", 2.0 - 1e-9, nullptr, 0 },
        { "the end of a stretch whose successor is not kept", 2.0, nullptr, 0 },
        { "before the first picture kept", 0.99, nullptr, 0 },
        { "in the gap between two seeks' pictures", 2.5, nullptr, 0 },
        { "within the lone picture's stretch", 3.05, c.get(), 3.0 },
        { "past everything kept", 4.0, nullptr, 0 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto found = cache.find(testCase.seconds);
        ASSERT_EQ(found.has_value(), testCase.picture != nullptr);
        if (!found)
            continue;
        EXPECT_EQ(found->picture.get(), testCase.picture);
        EXPECT_DOUBLE_EQ(found->time, testCase.time);
    }
}

TEST(ReviewPictureCache, TheBoundDropsThePicturesFurthestFromTheOneKeptLast)
{
    const std::int64_t one = keptTestPictureBytes();
    ASSERT_GT(one, 64 * 48) << "a picture counts at least its brightness plane";
    ReviewPictureCache cache(3 * one);
    // Five pictures in a row, as a seek decodes them: the three nearest the last stay.
    for (int i = 0; i < 5; ++i)
        cache.keep(keptTestPicture(), i * 0.1, (i + 1) * 0.1);
    const auto keptAt = [&](std::initializer_list<double> times) {
        std::vector<bool> found;
        for (const double time : times)
            found.push_back(cache.find(time + 0.05).has_value());
        return found;
    };
    EXPECT_EQ(keptAt({ 0.0, 0.1, 0.2, 0.3, 0.4 }), (std::vector<bool> { false, false, true, true, true }));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.bytes(), 3 * one);
    // A scrub back decodes from the key picture again: the furthest from there goes.
    cache.keep(keptTestPicture(), 0.0, 0.1);
    EXPECT_EQ(keptAt({ 0.0, 0.1, 0.2, 0.3, 0.4 }), (std::vector<bool> { true, false, true, true, false }));
    // The same picture decoded again replaces itself: counted once.
    cache.keep(keptTestPicture(), 0.2, 0.3);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.bytes(), 3 * one);
    // A picture alone over the bound, or with no stretch, is not kept.
    cache.keep(keptTestPicture(640, 480), 1.0, 1.1);
    cache.keep(keptTestPicture(), 2.0, 2.0);
    EXPECT_FALSE(cache.find(1.05));
    EXPECT_FALSE(cache.find(2.0));
    EXPECT_EQ(cache.bytes(), 3 * one);
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_FALSE(cache.find(0.25));
}
