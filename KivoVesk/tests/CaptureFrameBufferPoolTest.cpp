#include "KivoVesk/Capture/FrameBufferPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kivo;

namespace {

const QSize frameSize(64, 48);

// Every pixel of the image is the colour.
bool isAll(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != colour)
                return false;
        }
    }
    return true;
}

}

TEST(CaptureFrameBufferPool, ABufferComesBackOnceItsLastCopyIsGoneAndNotBefore)
{
    FrameBufferPool pool(frameSize, QImage::Format_ARGB32_Premultiplied, 4);
    QImage first = pool.take();
    ASSERT_EQ(first.size(), frameSize);
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(first.bytesPerLine(), frameSize.width() * 4);
    first.fill(qRgb(200, 0, 0));
    const uchar* firstBuffer = first.constBits();

    // Held elsewhere (the writer's last picture, a queued job): the next frame gets
    // other memory, and writing it leaves the held one as it was.
    QImage held = first;
    first = QImage();
    QImage second = pool.take();
    EXPECT_NE(second.constBits(), firstBuffer);
    second.fill(qRgb(0, 0, 200));
    EXPECT_EQ(held.constBits(), firstBuffer);
    EXPECT_TRUE(isAll(held, qRgb(200, 0, 0)));

    // Released on another thread, as the encoder does: the same memory serves the next frame.
    const uchar* secondBuffer = second.constBits();
    std::thread([frame = std::move(second)]() mutable { frame = QImage(); }).join();
    QImage third = pool.take();
    EXPECT_EQ(third.constBits(), secondBuffer);
    EXPECT_TRUE(isAll(held, qRgb(200, 0, 0)));

    held = QImage();
    QImage fourth = pool.take();
    EXPECT_EQ(fourth.constBits(), firstBuffer);
    const FrameBufferPool::Counts counts = pool.counts();
    EXPECT_EQ(counts.made, 2);
    EXPECT_EQ(counts.reused, 2);
}

TEST(CaptureFrameBufferPool, WritingIntoAFrameNobodyElseHoldsStaysInItsBuffer)
{
    // The pointer overlay paints into the frame it was handed: that must not
    // copy the frame into fresh memory.
    FrameBufferPool pool(frameSize, QImage::Format_ARGB32_Premultiplied, 2);
    QImage frame = pool.take();
    const uchar* buffer = frame.constBits();
    frame.fill(Qt::white);
    frame.setPixel(3, 4, qRgb(1, 2, 3));
    EXPECT_EQ(frame.constBits(), buffer);
    EXPECT_EQ(frame.bits(), buffer);
}

TEST(CaptureFrameBufferPool, AnEmptyPoolMakesBuffersAndKeepsOnlyAFewWhenTheyComeBack)
{
    FrameBufferPool pool(frameSize, QImage::Format_ARGB32_Premultiplied, 3);
    pool.prepare(2);
    EXPECT_EQ(pool.counts().made, 2);
    EXPECT_EQ(pool.counts().free, 2u);

    // An encoder far behind holds six frames: the capture never waits, it gets fresh memory.
    std::vector<QImage> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(pool.take());
    for (std::size_t i = 0; i < held.size(); ++i) {
        held[i].fill(qRgb(int(i) * 40, 0, 0));
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(held[i].constBits(), held[j].constBits());
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(isAll(held[i], qRgb(int(i) * 40, 0, 0))) << i;
    EXPECT_EQ(pool.counts().made, 6);
    EXPECT_EQ(pool.counts().reused, 2);

    held.clear();
    EXPECT_EQ(pool.counts().free, 3u);
    for (int i = 0; i < 4; ++i)
        held.push_back(pool.take());
    EXPECT_EQ(pool.counts().made, 7);
    EXPECT_EQ(pool.counts().reused, 5);
}

TEST(CaptureFrameBufferPool, FramesOutliveTheirPool)
{
    QImage frame;
    {
        FrameBufferPool pool(frameSize, QImage::Format_ARGB32_Premultiplied, 2);
        frame = pool.take();
        frame.fill(qRgb(10, 20, 30));
        QImage spare = pool.take();
    }
    EXPECT_TRUE(isAll(frame, qRgb(10, 20, 30)));
    frame = QImage(); // gives its buffer back to a closed store: freed, not kept
}

TEST(CaptureFrameBufferPool, BuffersPreparedBesideTheFramesAreTakenAsTheyComeAndNeverTwice)
{
    FrameBufferPool pool(QSize(256, 256), QImage::Format_ARGB32_Premultiplied, 6);
    pool.prepareInBackground(6);
    // Frames taken while the buffers are being made: every one in memory of its own.
    std::vector<QImage> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(pool.take());
        held.back().fill(qRgb(i * 30, 255 - i * 30, 0));
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_TRUE(isAll(held[i], qRgb(int(i) * 30, 255 - int(i) * 30, 0))) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(held[i].constBits(), held[j].constBits());
    }
}
