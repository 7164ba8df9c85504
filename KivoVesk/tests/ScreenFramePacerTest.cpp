#include "KivoVesk/Recording/ScreenFramePacer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

using namespace kivo;

namespace {

// The threads of this process, by their kernel ids.
std::set<long> processThreads()
{
    std::set<long> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(std::stol(entry.path().filename().string()));
    return threads;
}

QImage smallPicture()
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff102030u);
    return image;
}

}

// The first slot's capture is taken by a thread that stood ready before the
// start, not one made at that moment (which, beside busy programs, had yet to
// be given a core and began the first capture milliseconds after its slot).
TEST(ScreenFramePacer, TheFirstSlotIsTakenByAThreadMadeBeforeTheStart)
{
    std::atomic<long> capturedOn { 0 };
    ScreenFramePacer pacer(
        60,
        [&] {
            long expected = 0;
            capturedOn.compare_exchange_strong(expected, static_cast<long>(::syscall(SYS_gettid)));
            return smallPicture();
        },
        [](QImage, MediaTime) { }, nullptr);
    const std::set<long> beforeStart = processThreads();
    pacer.start();
    for (int wait = 0; wait < 500 && capturedOn == 0; ++wait)
        QThread::msleep(10);
    pacer.stop();
    ASSERT_NE(capturedOn.load(), 0) << "no capture";
    EXPECT_TRUE(beforeStart.contains(capturedOn.load())) << "the capture thread was made at the start";
    ASSERT_FALSE(pacer.captureStamps().empty());
    EXPECT_EQ(pacer.captureStamps().front().slot, 0);
}

// A pacer never started (a recording cancelled while it opened) takes no
// picture, and its waiting thread ends with the stop or with the pacer.
TEST(ScreenFramePacer, NeverStartedItTakesNothingAndEnds)
{
    for (const bool stopped : { true, false }) {
        SCOPED_TRACE(stopped ? "stopped" : "destroyed");
        std::atomic<int> captures { 0 }, delivered { 0 };
        {
            ScreenFramePacer pacer(
                60,
                [&] {
                    ++captures;
                    return smallPicture();
                },
                [&](QImage, MediaTime) { ++delivered; }, nullptr);
            QThread::msleep(50);
            if (stopped) {
                pacer.stop();
                EXPECT_EQ(pacer.capturedFrames(), 0);
                pacer.start(); // too late: the pacer has ended
                QThread::msleep(50);
            }
        }
        EXPECT_EQ(captures.load(), 0);
        EXPECT_EQ(delivered.load(), 0);
    }
}
