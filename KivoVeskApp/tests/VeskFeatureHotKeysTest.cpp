#include "CaptureFeatureFixture.h"

#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/HotKeyKeys.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::CaptureFeatureFixture;

namespace {

Defaults::Data storedHotKeyData(const std::string& text)
{
    return Defaults::Data(text.begin(), text.end());
}

// Onboarding done and permission there: the hot keys may be registered.
void completeCaptureOnboarding(CaptureFeatureFixture& f)
{
    f.defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
}

}

TEST(VeskFeatureHotKeys, StoredHotKeysReadByTheStoredFormRules)
{
    CaptureFeatureFixture f;
    f.defaults->setData("vesk.hotkey.window", storedHotKeyData(R"({"modifiers":768,"keyCode":21})"));
    f.defaults->setBool("vesk.hotkey.fullscreen", false);
    f.defaults->setData("vesk.hotkey.scrolling", storedHotKeyData(R"({"keyCode":-1,"modifiers":768})"));
    auto& feature = f.make();
    EXPECT_EQ(feature.hotKey(CaptureMode::area), (HotKey { 21, 768 })); // absent: the default
    EXPECT_EQ(feature.hotKey(CaptureMode::window), (HotKey { 21, 768 }));
    EXPECT_FALSE(feature.hotKey(CaptureMode::fullscreen).has_value());
    EXPECT_FALSE(feature.hotKey(CaptureMode::scrolling).has_value());
}

TEST(VeskFeatureHotKeys, OwnKeyCodesAreStoredBesideTheFamilysKey)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    const HotKey print { HotKeyKeys::printKeyCode, HotKey::shiftBit };
    feature.setHotKey(print, CaptureMode::area);
    EXPECT_EQ(f.defaults->boolValue("vesk.hotkey.area"), false); // siblings read: no hot key
    ASSERT_TRUE(f.defaults->dataValue("vesk.hotkey.area.linux"));
    feature.setHotKey(std::nullopt, CaptureMode::window);
    EXPECT_EQ(f.defaults->boolValue("vesk.hotkey.window"), false);
    // After a restart the keys read back the same.
    CaptureFeatureFixture second;
    second.defaults = f.defaults;
    auto& restarted = second.make();
    EXPECT_EQ(restarted.hotKey(CaptureMode::area), print);
    EXPECT_FALSE(restarted.hotKey(CaptureMode::window).has_value());
    // A family key replaces the own one.
    restarted.setHotKey(HotKey { 0, 768 }, CaptureMode::area);
    EXPECT_FALSE(f.defaults->contains("vesk.hotkey.area.linux"));
    const auto stored = f.defaults->dataValue("vesk.hotkey.area");
    ASSERT_TRUE(stored);
    EXPECT_EQ(HotKey::fromJsonText(std::string(stored->begin(), stored->end())), (HotKey { 0, 768 }));
}

// The X server gives keys to every client: they are taken at once, before the
// first-run setup is answered (it then reports the real grabs); only without
// a display to capture are they left alone.
TEST(VeskFeatureHotKeys, KeysAreTakenBeforeTheFirstRunIsAnsweredButNotWithoutScreenAccess)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.refreshHotKeys();
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_TRUE(feature.hotKeyRegistrationAttempted());

    CaptureFeatureFixture g;
    g.permitted = false;
    auto& blind = g.make();
    blind.refreshHotKeys();
    EXPECT_EQ(g.unregistered, (std::vector<std::uint32_t> { 10, 11, 12, 13 }));
    EXPECT_EQ(g.registerCalls, 0);
    EXPECT_TRUE(blind.registeredHotKeyModes().empty());
    EXPECT_FALSE(blind.unavailableShortcutMessage().has_value());
}

TEST(VeskFeatureHotKeys, AFailingModeIsRetriedFiveTimesTwoTenthsApart)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    f.refusedHotKeys.insert(HotKey { 23, 768 });
    auto& feature = f.make();
    feature.refreshHotKeys();
    EXPECT_EQ(feature.registeredHotKeyModes(), (std::set<CaptureMode> { CaptureMode::area, CaptureMode::fullscreen }));
    EXPECT_EQ(feature.unavailableShortcutMessage(), "Shortcut unavailable");
    const int firstPass = f.registerCalls;
    for (int retry = 1; retry <= 5; ++retry) {
        f.clock.advance(std::chrono::milliseconds(199));
        EXPECT_EQ(f.registerCalls, firstPass * retry);
        f.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(f.registerCalls, firstPass * (retry + 1));
    }
    EXPECT_FALSE(feature.hasHotKeyRetry());
    f.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(f.registerCalls, firstPass * 6);
}

TEST(VeskFeatureHotKeys, RetrySucceedsOnceTheOtherClientLetsGo)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    f.refusedHotKeys.insert(HotKey { 23, 768 });
    auto& feature = f.make();
    feature.refreshHotKeys();
    f.refusedHotKeys.clear();
    f.clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(feature.unavailableShortcutMessage().has_value());
    EXPECT_FALSE(feature.hasHotKeyRetry());
    EXPECT_EQ(f.registered.at(11), (HotKey { 23, 768 }));
}

TEST(VeskFeatureHotKeys, MenuSuspendsTheKeysAndItsClosingRegistersThemAgain)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    f.refusedHotKeys.insert(HotKey { 23, 768 });
    auto& feature = f.make();
    feature.refreshHotKeys();
    feature.suspendHotKeysForMenu();
    EXPECT_FALSE(feature.hasHotKeyRetry());
    EXPECT_TRUE(f.registered.empty());
    // The open menu still shows what was registered.
    EXPECT_EQ(feature.registeredHotKeyModes().size(), 2u);
    const int calls = f.registerCalls;
    feature.setHotKey(HotKey { 1, 768 }, CaptureMode::scrolling);
    feature.refreshHotKeys();
    EXPECT_EQ(f.registerCalls, calls);
    f.refusedHotKeys.clear();
    feature.resumeHotKeysAfterMenu();
    EXPECT_EQ(f.registered.size(), 4u);
}

TEST(VeskFeatureHotKeys, AHotKeyPressRunsTheHookThenRequestsACapture)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    auto& feature = f.make();
    int hooks = 0;
    feature.beforeHotKeyCapture = [&] { ++hooks; };
    feature.refreshHotKeys();
    f.hotKeyActions.at(10)();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(f.selectionMode, CaptureMode::area);
    EXPECT_TRUE(f.pendingWatcher); // the hot-key path watches for the desktop's tool
}

TEST(VeskFeatureHotKeys, MenuKeyEquivalentHidesKeysTheDesktopTakes)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    auto& feature = f.make();
    feature.setHotKey(HotKey { 21, 768 | HotKey::controlBit }, CaptureMode::window);
    feature.refreshHotKeys();
    f.desktopShortcuts = VeskShortcutState::on;
    EXPECT_FALSE(feature.menuHotKey(CaptureMode::area).has_value());
    const int reads = f.shortcutReads;
    EXPECT_EQ(feature.menuHotKey(CaptureMode::window), (HotKey { 21, 768 | HotKey::controlBit }));
    EXPECT_EQ(f.shortcutReads, reads); // not a desktop combination: nothing read
    f.desktopShortcuts = VeskShortcutState::unreadable;
    EXPECT_EQ(feature.menuHotKey(CaptureMode::area), (HotKey { 21, 768 }));
    EXPECT_FALSE(feature.menuHotKey(CaptureMode::scrolling).has_value());
}

TEST(VeskFeatureHotKeys, SiblingBuildsAreJudgedByTheirVersion)
{
    struct Case {
        std::optional<std::string> version;
        std::optional<VeskConflict> conflict;
    };
    const Case cases[] = {
        { "12", VeskConflict { VeskConflict::Kind::legacyTrellRunning, "12" } },
        { "15", VeskConflict { VeskConflict::Kind::legacyTrellRunning, "15" } },
        { "-3", VeskConflict { VeskConflict::Kind::legacyTrellRunning, "-3" } },
        { "16", std::nullopt },
        { "15.1", std::nullopt },
        { "abc", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        CaptureFeatureFixture f;
        f.defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true); // shortcuts not clear
        f.applications = { { VeskFeature::siblingBundleID, c.version } };
        EXPECT_EQ(f.make().conflict(), c.conflict) << c.version.value_or("none");
    }
    // A copy without a readable version is blamed only for a failed registration.
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    f.applications = { { VeskFeature::siblingBundleID, std::nullopt } };
    auto& feature = f.make();
    EXPECT_FALSE(feature.conflict().has_value());
    f.refusedHotKeys.insert(HotKey { 21, 768 });
    feature.refreshHotKeys();
    EXPECT_EQ(feature.conflict(), (VeskConflict { VeskConflict::Kind::trellVersionUnavailable, {} }));
}

TEST(VeskFeatureOnboardingRecord, ShortcutStepNeedFollowsTheDesktopsBindings)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    f.desktopShortcuts = VeskShortcutState::off;
    EXPECT_FALSE(feature.needsShortcutSetup());
    f.desktopShortcuts = VeskShortcutState::on;
    EXPECT_TRUE(feature.needsShortcutSetup());
    // Bindings that cannot be read do not keep asking (the keys were grabbed).
    f.desktopShortcuts = VeskShortcutState::unreadable;
    EXPECT_FALSE(feature.needsShortcutSetup());
    // A key another program holds does.
    f.heldHotKeys.insert(HotKey { 23, 768 });
    feature.refreshHotKeys();
    EXPECT_TRUE(feature.needsShortcutSetup());
    f.heldHotKeys.clear();
    feature.refreshHotKeys();
    EXPECT_FALSE(feature.needsShortcutSetup());
    // No hot key on a desktop combination: nothing is read.
    for (const auto mode : CaptureModes::allCases)
        feature.setHotKey(HotKey { 0, HotKey::optionBit | HotKey::commandBit }, mode);
    const int reads = f.shortcutReads;
    f.desktopShortcuts = VeskShortcutState::on;
    EXPECT_FALSE(feature.needsShortcutSetup());
    EXPECT_EQ(f.shortcutReads, reads);
}

TEST(VeskFeatureOnboardingRecord, AcknowledgementCountsOnlyOnceTheDesktopLetsGo)
{
    CaptureFeatureFixture f;
    f.defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true);
    f.desktopShortcuts = VeskShortcutState::on;
    auto& feature = f.make();
    feature.acknowledgeShortcutSetup();
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.shortcutsAcknowledged"), false);
    EXPECT_EQ(feature.pendingOnboardingStep(), "ready");
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.includesShortcuts"), true);
    f.desktopShortcuts = VeskShortcutState::off;
    EXPECT_TRUE(feature.recheckSystemShortcuts());
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.shortcutsAcknowledged"), true);
    feature.refreshHotKeys();
    EXPECT_EQ(f.registered.size(), 3u);
}

TEST(VeskFeatureOnboardingRecord, StartRecordsTheStepAndFinishingClearsIt)
{
    // The desktop's own screenshot keys are on ours: the start grabs the keys
    // and asks about them.
    CaptureFeatureFixture f;
    f.desktopShortcuts = VeskShortcutState::on;
    auto& feature = f.make();
    feature.start();
    EXPECT_EQ(f.registered.size(), 3u);
    EXPECT_EQ(feature.pendingOnboardingStep(), "shortcuts");
    EXPECT_EQ(f.onboardingShown, 1);
    feature.skipShortcutSetup();
    EXPECT_TRUE(feature.isOnboardingComplete());
    EXPECT_EQ(f.registered.size(), 3u);
    feature.finishOnboarding();
    EXPECT_FALSE(feature.pendingOnboardingStep().has_value());
    EXPECT_FALSE(f.defaults->contains("vesk.onboarding.pending"));
    EXPECT_FALSE(f.defaults->contains("vesk.onboarding.includesShortcuts"));
    // Skipped: finishing does not turn the skip into an acknowledgement.
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.shortcutsAcknowledged"), false);
    // Without permission the start records the permission step instead.
    CaptureFeatureFixture g;
    g.permitted = false;
    g.make().start();
    EXPECT_EQ(g.feature->pendingOnboardingStep(), "permission");
}

// Every key grabbed and nothing of the desktop's on them (or its bindings
// unreadable): a first start asks nothing, and the keys work at once.
TEST(VeskFeatureOnboardingRecord, AFirstStartWithNothingToAskShowsNoSetupAndTakesTheKeys)
{
    for (const auto desktop : { VeskShortcutState::off, VeskShortcutState::unreadable }) {
        CaptureFeatureFixture f;
        f.desktopShortcuts = desktop;
        auto& feature = f.make();
        feature.start();
        EXPECT_EQ(f.onboardingShown, 0);
        EXPECT_FALSE(feature.pendingOnboardingStep().has_value());
        EXPECT_EQ(f.registered.size(), 3u);
        EXPECT_TRUE(feature.isOnboardingComplete());
    }
    // A key another program holds at the first start: the setup asks.
    CaptureFeatureFixture held;
    held.heldHotKeys.insert(HotKey { 21, 768 });
    auto& feature = held.make();
    feature.start();
    EXPECT_EQ(held.onboardingShown, 1);
    EXPECT_EQ(feature.pendingOnboardingStep(), "shortcuts");
    EXPECT_EQ(held.registered.size(), 2u);
    // A step left pending by an earlier start that needs nothing now is settled.
    CaptureFeatureFixture later;
    later.defaults->setString("vesk.onboarding.pending", "shortcuts");
    later.make().start();
    EXPECT_EQ(later.onboardingShown, 0);
    EXPECT_FALSE(later.feature->pendingOnboardingStep().has_value());
}

TEST(VeskFeatureHotKeys, AKeyAnotherClientHoldsIsReportedOnceWhenTheRetriesEnd)
{
    CaptureFeatureFixture f;
    completeCaptureOnboarding(f);
    const HotKey window { 23, 768 };
    f.heldHotKeys.insert(window);
    f.refusedHotKeys.insert(HotKey { 20, 768 }); // refused for another reason: never reported
    auto& feature = f.make();
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(f.heldReports.empty()) << "reported before the retries ended";
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(f.heldReports, std::vector<HotKey> { window });
    // Still held at the next activation: not told again.
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(f.heldReports.size(), 1u);
    // Registered once the other client let go, then taken again: told again.
    f.heldHotKeys.clear();
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(feature.registeredHotKeyModes().count(CaptureMode::window));
    f.heldHotKeys.insert(window);
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(f.heldReports, (std::vector<HotKey> { window, window }));
}

// A key another program held at start is taken once it is free: on the next
// keyboard change at once, and otherwise at the next slow retry.
TEST(VeskFeatureHotKeys, AHeldKeyIsTakenOnceFreedOnAKeyboardChangeOrTheSlowRetry)
{
    CaptureFeatureFixture f;
    std::function<void()> keyboardChanged;
    const HotKey window { 23, 768 };
    f.heldHotKeys.insert(window);
    auto& feature = f.make();
    feature.effects().observeKeyboardChanges = [&](std::function<void()> changed) { keyboardChanged = std::move(changed); };
    feature.start();
    ASSERT_TRUE(keyboardChanged);
    f.clock.advance(std::chrono::seconds(1)); // the quick retries end
    EXPECT_FALSE(feature.hasHotKeyRetry());
    EXPECT_TRUE(feature.hasHeldShortcutRetry());
    EXPECT_FALSE(feature.registeredHotKeyModes().count(CaptureMode::window));

    // Freed, then the keyboard changes (another layout, a new keyboard).
    f.heldHotKeys.clear();
    keyboardChanged();
    EXPECT_TRUE(feature.registeredHotKeyModes().count(CaptureMode::window));
    EXPECT_EQ(f.registered.at(11), window);
    EXPECT_FALSE(feature.hasHeldShortcutRetry());

    // Held again, freed without a keyboard change: the slow retry takes it.
    f.heldHotKeys.insert(window);
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::seconds(1));
    ASSERT_FALSE(feature.registeredHotKeyModes().count(CaptureMode::window));
    f.clock.advance(VeskFeature::heldShortcutRetryInterval * 2);
    EXPECT_FALSE(feature.registeredHotKeyModes().count(CaptureMode::window)) << "still held: still missing";
    f.heldHotKeys.clear();
    f.clock.advance(VeskFeature::heldShortcutRetryInterval);
    EXPECT_TRUE(feature.registeredHotKeyModes().count(CaptureMode::window));
    EXPECT_FALSE(feature.hasHeldShortcutRetry());
    // Nothing is tried while the tray menu has the keys.
    f.heldHotKeys.insert(window);
    feature.refreshHotKeys();
    f.clock.advance(std::chrono::seconds(1));
    feature.suspendHotKeysForMenu();
    const int calls = f.registerCalls;
    f.clock.advance(VeskFeature::heldShortcutRetryInterval * 3);
    keyboardChanged();
    EXPECT_EQ(f.registerCalls, calls);
}

// On GNOME's Wayland a key is the app's when GNOME's own shortcuts hold it,
// and each registration reads them. Asked again, the keys held are not read
// again; after the desktop's shortcuts changed (the settings' offer) every key
// is read afresh. A key GNOME does not hold waits for the slow retry, with no
// quick retries: only a change of its shortcuts can give it.
TEST(VeskFeatureHotKeys, GnomesShortcutsAreReadOnceAndAfreshWhenTheyChanged)
{
    const std::set<HotKey> ours { HotKey { 21, 768 }, HotKey { 23, 768 }, HotKey { 20, 768 } };
    std::set<HotKey> bound = ours;
    int reads = 0;
    HotKeyCenter center(std::make_unique<DesktopBoundHotKeyGrabber>([&] {
        ++reads;
        return bound;
    }));
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.effects().registerHotKey = [&](const HotKey& key, std::uint32_t id, std::function<void()> action) {
        center.registerHotKey(key, id, std::move(action));
    };
    feature.effects().unregisterHotKey = [&](std::uint32_t id) { center.unregister(id); };
    feature.refreshHotKeys();
    feature.refreshHotKeys();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(feature.registeredHotKeyModes().size(), 3u);

    bound.clear(); // removed from GNOME's shortcuts
    feature.refreshHotKeys();
    EXPECT_EQ(feature.registeredHotKeyModes().size(), 3u) << "held keys are not read again";
    feature.refreshHotKeysAnew();
    EXPECT_EQ(reads, 6);
    EXPECT_TRUE(feature.registeredHotKeyModes().empty());
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(reads, 6) << "retried before GNOME's shortcuts could change";

    bound = ours; // added again in GNOME's own settings
    f.clock.advance(VeskFeature::heldShortcutRetryInterval);
    EXPECT_EQ(feature.registeredHotKeyModes().size(), 3u);
    EXPECT_FALSE(feature.hasHeldShortcutRetry());
}
