#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/HotKeyError.h"

#include <gtest/gtest.h>

#include <set>

namespace kivo {
namespace {

const HotKey desktopBoundAreaKey { 21, HotKey::commandBit | HotKey::shiftBit };
const HotKey desktopBoundWindowKey { 23, HotKey::commandBit | HotKey::shiftBit };

}

// On GNOME's Wayland the app's keys are the desktop's own shortcuts: a key
// counts as the app's exactly when the desktop holds it for the app, and a
// key it does not hold is unavailable, never "held by another program".
TEST(DesktopBoundHotKeyGrabber, AKeyIsTakenWhenTheDesktopHoldsItForTheApp)
{
    std::set<HotKey> bound { desktopBoundAreaKey };
    HotKeyCenter center(std::make_unique<DesktopBoundHotKeyGrabber>([&bound] { return bound; }));
    center.registerHotKey(desktopBoundAreaKey, 10, [] { });
    EXPECT_TRUE(center.isGrabbed(10));
    try {
        center.registerHotKey(desktopBoundWindowKey, 11, [] { });
        FAIL() << "a key the desktop does not hold for the app was taken";
    } catch (const HotKeyError& error) {
        EXPECT_EQ(error.kind(), HotKeyError::Case::unavailable);
        EXPECT_TRUE(error.awaitsDesktopBinding()) << "a timer would ask the desktop again in vain";
    }
    EXPECT_FALSE(center.isGrabbed(11));

    // Added to the desktop's shortcuts later: the next registration round takes it.
    bound.insert(desktopBoundWindowKey);
    EXPECT_NO_THROW(center.reregisterAll());
    EXPECT_TRUE(center.isGrabbed(11));
}

}
