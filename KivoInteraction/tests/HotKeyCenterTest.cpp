/*
 * Drives HotKeyCenter through registration, refusal, sharing and release, with an in-memory
 * grabber standing in for the desktop. Each test changes the grabber's side with holdElsewhere and
 * release, registers keys through the center, then calls press to send a key back through the
 * center to its action. The grabber's call counters show when the center really asked for a key
 * and when it answered from what it already held. Actions append their identifier to one list, so
 * a check on that list proves both which action ran and in what order.
 */
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/HotKeyError.h"
#include "KivoInteraction/MemoryHotKeyGrabber.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using kivo::HotKey;
using kivo::HotKeyCenter;
using kivo::HotKeyError;
using kivo::MemoryHotKeyGrabber;

namespace {

// The grabber must stay declared before the center: members are initialised in declaration order,
// and the center's initialiser wraps this raw pointer in the unique_ptr it hands over. The pointer
// is then only a view for the test, which must not delete it.
struct CenterFixture {
    MemoryHotKeyGrabber* grabber = new MemoryHotKeyGrabber;
    HotKeyCenter center { std::unique_ptr<MemoryHotKeyGrabber>(grabber) };
    std::vector<std::uint32_t> pressed;
    // The returned action captures this, so it is valid only while the fixture lives at the same
    // address.
    HotKeyCenter::Action recordPress(std::uint32_t id)
    {
        return [this, id] { pressed.push_back(id); };
    }
};

// 768 is 0x300, commandBit and shiftBit together. The two keys differ only in key code, so a
// mix-up between them shows in the results.
const HotKey areaKey { 21, 768 };
const HotKey windowKey { 23, 768 };

}

TEST(HotKeyCenterRegistration, ReRegisteringAnIdentifierKeepsOnlyTheNewKeyAndAction)
{
    CenterFixture f;
    f.center.registerHotKey(areaKey, 10, [] { ADD_FAILURE() << "the first action ran"; });
    f.center.registerHotKey(windowKey, 10, f.recordPress(10));
    EXPECT_FALSE(f.grabber->isGrabbed(areaKey));
    // A key given up when its identifier moved to another combination reaches no action, so press
    // reports false.
    EXPECT_FALSE(f.grabber->press(areaKey));
    EXPECT_TRUE(f.grabber->press(windowKey));
    EXPECT_EQ(f.pressed, std::vector<std::uint32_t> { 10 });
}

// Asked again for what it holds, the center keeps the grab and only takes the
// new action: the desktop is not asked. A key that was refused is asked for
// again, and taken once its holder let it go.
TEST(HotKeyCenterRegistration, TheSameKeyAgainKeepsItsGrabAndARefusedOneIsAskedForAgain)
{
    CenterFixture f;
    f.grabber->holdElsewhere(windowKey);
    f.center.registerHotKey(areaKey, 10, [] { ADD_FAILURE() << "the first action ran"; });
    EXPECT_THROW(f.center.registerHotKey(windowKey, 11, f.recordPress(11)), HotKeyError);
    f.center.registerHotKey(areaKey, 10, f.recordPress(10));
    // One call for areaKey and one for the refused windowKey; registering identifier 10 again with
    // the same key adds none.
    EXPECT_EQ(f.grabber->grabCalls(), 2);
    EXPECT_EQ(f.grabber->ungrabCalls(), 0);
    EXPECT_TRUE(f.grabber->press(areaKey));

    EXPECT_THROW(f.center.registerHotKey(windowKey, 11, f.recordPress(11)), HotKeyError);
    // The refused key holds no grab to keep, so registering it again costs a third call even
    // though it fails again.
    EXPECT_EQ(f.grabber->grabCalls(), 3);
    f.grabber->release(windowKey);
    f.center.registerHotKey(windowKey, 11, f.recordPress(11));
    EXPECT_EQ(f.grabber->grabCalls(), 4);
    EXPECT_TRUE(f.grabber->press(windowKey));
    EXPECT_EQ(f.pressed, (std::vector<std::uint32_t> { 10, 11 }));
}

TEST(HotKeyCenterRegistration, RefusedKeyThrowsKeepsTheEntryAndUnregisterAllForgetsIt)
{
    CenterFixture f;
    f.grabber->holdElsewhere(areaKey);
    EXPECT_THROW(f.center.registerHotKey(areaKey, 10, f.recordPress(10)), HotKeyError);
    // The throw reports the refusal but does not undo the registration: the key stays stored under
    // 10, merely without a grab.
    EXPECT_EQ(f.center.registeredKey(10), areaKey);
    EXPECT_FALSE(f.center.isGrabbed(10));
    // Still stored with its action: a retry once the other client lets go succeeds.
    f.grabber->release(areaKey);
    EXPECT_NO_THROW(f.center.reregisterAll());
    EXPECT_TRUE(f.grabber->press(areaKey));
    // The count is taken here so that the check after unregisterAll sees only the one release it
    // causes.
    const int ungrabsBefore = f.grabber->ungrabCalls();
    f.center.unregisterAll();
    EXPECT_EQ(f.grabber->ungrabCalls(), ungrabsBefore + 1);
    EXPECT_FALSE(f.center.registeredKey(10).has_value());
    EXPECT_FALSE(f.center.handlePressed(10));
}

TEST(HotKeyCenterRegistration, ACombinationSharedByTwoIdentifiersIsReleasedByTheLastOnly)
{
    CenterFixture f;
    const HotKey shared { 9, 0x300 };
    f.center.registerHotKey(shared, 1, f.recordPress(1));
    f.center.registerHotKey(shared, 2, f.recordPress(2));
    // Two identifiers on one combination need a single grab; the second registration joins the
    // first.
    EXPECT_EQ(f.grabber->grabCalls(), 1);
    f.center.unregister(1);
    // The other registration still holds the grab: its presses still arrive.
    EXPECT_TRUE(f.grabber->isGrabbed(shared));
    EXPECT_TRUE(f.grabber->press(shared));
    EXPECT_EQ(f.pressed, std::vector<std::uint32_t> { 2 });
    f.center.unregister(2);
    EXPECT_FALSE(f.grabber->isGrabbed(shared));
    // A second unregister of a gone identifier changes nothing.
    f.center.unregister(2);
    EXPECT_EQ(f.grabber->ungrabCalls(), 1);
}

TEST(HotKeyCenterRegistration, CaptureIdentifiersNeverShareACombination)
{
    CenterFixture f;
    f.center.registerHotKey(areaKey, 10, f.recordPress(10));
    // Identifier 10 shares with neither 11 nor 1, while 1 and 2 could share with each other in the
    // test above. Both refused entries stay stored without a grab.
    EXPECT_THROW(f.center.registerHotKey(areaKey, 11, f.recordPress(11)), HotKeyError);
    EXPECT_THROW(f.center.registerHotKey(areaKey, 1, f.recordPress(1)), HotKeyError);
    // The refused ones took no share: releasing 10 gives the grab back.
    f.center.unregister(10);
    EXPECT_FALSE(f.grabber->isGrabbed(areaKey));
    // With 1 gone too, 11 can take it now.
    f.center.unregister(1);
    // Only 11 is left asking for the key, so this round grants it, and the press below runs 11
    // alone.
    EXPECT_NO_THROW(f.center.reregisterAll());
    EXPECT_TRUE(f.grabber->press(areaKey));
    EXPECT_EQ(f.pressed, std::vector<std::uint32_t> { 11 });
}

TEST(HotKeyCenterRegistration, WithoutADesktopEveryRegistrationIsUnavailable)
{
    HotKeyCenter center(nullptr);
    EXPECT_THROW(center.registerHotKey(areaKey, 10, [] { }), HotKeyError);
    EXPECT_FALSE(center.handlePressed(99));
}

TEST(HotKeyCenterRegistration, AnActionMayUnregisterItself)
{
    CenterFixture f;
    int runs = 0;
    // The action removes its own entry while it is still running, so the center must cope with its
    // registrations changing in the middle of a press.
    f.center.registerHotKey(areaKey, 10, [&] {
        ++runs;
        f.center.unregister(10);
    });
    EXPECT_TRUE(f.grabber->press(areaKey));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(f.grabber->isGrabbed(areaKey));
}

TEST(HotKeyCenterRegistration, RefusalSaysWhetherAnotherClientHoldsTheKey)
{
    // Returns the kind of the HotKeyError thrown, or nullopt when nothing was thrown, so a
    // registration that wrongly succeeds fails the comparison.
    auto kindOf = [](const std::function<void()>& action) -> std::optional<HotKeyError::Case> {
        try {
            action();
        } catch (const HotKeyError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    CenterFixture f;
    f.grabber->holdElsewhere(areaKey);
    EXPECT_EQ(kindOf([&] { f.center.registerHotKey(areaKey, 10, [] { }); }), HotKeyError::Case::heldElsewhere);
    const HotKey free { 9, 0x300 };
    f.center.registerHotKey(free, 12, [] { });
    // Our own capture shortcut holds it: unavailable, not held by another client.
    EXPECT_EQ(kindOf([&] { f.center.registerHotKey(free, 11, [] { }); }), HotKeyError::Case::unavailable);
    HotKeyCenter none(nullptr);
    EXPECT_EQ(kindOf([&] { none.registerHotKey(free, 10, [] { }); }), HotKeyError::Case::unavailable);
}
