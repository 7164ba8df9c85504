// The part of a display the pointer overlay maps the pointer into, read from
// the X server at most once a second rather than once a frame.

#include "KivoVesk/Recording/PointerOverlay.h"
#include "KivoVesk/Recording/PointerSource.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A display whose place the test moves, counting how often it is asked.
class MovableDisplay final : public PointerSource {
public:
    std::optional<QRect> display = QRect(1920, 0, 1920, 1080);
    int reads = 0;

    std::optional<PointerSnapshot> snapshot() override { return std::nullopt; }
    std::optional<QRect> displayPixels(std::uint32_t displayID) override
    {
        ++reads;
        return displayID == 7 ? display : std::nullopt;
    }
    std::optional<QRect> windowPixels(std::uint32_t) override { return std::nullopt; }
};

}

TEST(RecordingPointerArea, ReadsTheDisplaysPlaceOncePerRefreshAndFollowsAMove)
{
    auto display = std::make_shared<MovableDisplay>();
    PointerOverlay::Instant clock {};
    auto area = shownDisplayPart(display, 7, QPoint(100, 50), QSize(640, 480), std::chrono::seconds(1), [&] { return clock; });

    EXPECT_EQ(area(), QRect(2020, 50, 640, 480));
    // Sixty frames within the second: one read.
    for (int frame = 0; frame < 59; ++frame) {
        clock += std::chrono::milliseconds(16);
        EXPECT_EQ(area(), QRect(2020, 50, 640, 480));
    }
    EXPECT_EQ(display->reads, 1);

    display->display = QRect(0, 0, 1920, 1080);
    clock += std::chrono::milliseconds(100);
    EXPECT_EQ(area(), QRect(100, 50, 640, 480)) << "the move is seen once the second is up";
    EXPECT_EQ(display->reads, 2);

    display->display.reset();
    clock += std::chrono::seconds(1);
    EXPECT_EQ(area(), std::nullopt) << "a display that went away shows no area";
    EXPECT_EQ(display->reads, 3);
}
