/*
 * Checks how the onboarding turns the state of the shortcut keys into a permission status, a list
 * of checklist items and a window. Each test first says which keys are held elsewhere and what the
 * desktop answers, then makes the feature and lets it try its grabs, since the status is read from
 * the outcome. The window tests go on to present the checklist, let its refresh finish and read
 * the statuses and label texts. Choices such as skipping are checked in the feature's own
 * defaults.
 */
#include "KivoVeskApp/CaptureFlow/VeskOnboarding.h"

#include "CaptureFeatureFixture.h"
#include "KivoPermissions/AppRelauncher.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "KivoPermissions/PermissionSetupController.h"
#include "KivoPermissions/PermissionStrings.h"
#include "testsupport/ForcedDesktopSession.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::CaptureFeatureFixture;

namespace {

// Adds to the capture fixture what the onboarding needs from outside. The environment carries
// plain pointers to the relauncher and the clock held here, so the fixture has to be declared
// before the onboarding that uses it and outlive it.
struct OnboardingFixture : CaptureFeatureFixture {
    AppRelauncher relauncher { {}, {} };
    // A store apart from the feature's defaults, so the flags the tests read there are not mixed
    // with what the checklist keeps.
    std::shared_ptr<Defaults> checklistDefaults = Defaults::inMemory();

    VeskOnboarding::Environment environment()
    {
        VeskOnboarding::Environment e;
        e.defaults = checklistDefaults;
        e.relauncher = &relauncher;
        e.clock = &clock;
        // Always granted, so the screen recording row does not depend on the machine running the
        // test.
        e.screenCaptureProbe = [] { return PermissionStatus::granted; };
        return e;
    }

    // Refreshes the checklist and runs the event loop until it reports back, for at most 100
    // rounds, so a refresh that gets stuck fails the test instead of hanging it. Statuses are read
    // only after this.
    static void settle(PermissionChecklist& checklist)
    {
        bool done = false;
        checklist.refresh([&done] { done = true; });
        for (int i = 0; i < 100 && !done; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(done);
    }
};

std::vector<std::string> itemIDs(const std::vector<PermissionItem>& items)
{
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

}

TEST(VeskOnboarding, TheShortcutStatusFollowsTheGrabsAndTheDesktopsOwnKeys)
{
    struct Case {
        const char* name;
        bool heldByAnother;
        VeskShortcutState desktop;
        PermissionStatus expected;
    };
    // In the first three rows the grabs succeed and the desktop's answer decides. In the last the
    // desktop's keys are off, so the missing status can come only from the held key.
    const Case cases[] = {
        { "all grabbed, desktop keys off", false, VeskShortcutState::off, PermissionStatus::granted },
        { "all grabbed, desktop keys on", false, VeskShortcutState::on, PermissionStatus::missing },
        { "all grabbed, desktop unreadable", false, VeskShortcutState::unreadable, PermissionStatus::unverifiable },
        { "a key held by another program", true, VeskShortcutState::off, PermissionStatus::missing },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that held keys and desktop answers do not carry over.
        OnboardingFixture f;
        if (c.heldByAnother)
            f.heldHotKeys.insert(*VeskFeature::defaultHotKey(CaptureMode::window));
        f.desktopShortcuts = c.desktop;
        VeskFeature& feature = f.make();
        // The grabs are tried here, so the held key and the desktop's answer have to be set before
        // this call.
        feature.refreshHotKeys();
        ASSERT_TRUE(feature.hotKeyRegistrationAttempted());
        EXPECT_EQ(VeskOnboarding::shortcutStatus(feature), c.expected);
    }
}

// The first start, another program holding Capture Area's key: the keys are
// grabbed before the window opens, so its shortcut row says the key is
// missing (not "Allowed"), and its text asks for nothing it has no button for.
TEST(VeskOnboarding, AFirstStartReportsTheRealGrabsAndAsksForNoConfirmation)
{
    OnboardingFixture f;
    f.heldHotKeys.insert(*VeskFeature::defaultHotKey(CaptureMode::area));
    VeskFeature& feature = f.make();
    // Unlike the tests that call refreshHotKeys themselves, this one leaves the grabs to start,
    // which also sets the pending step.
    feature.start();
    ASSERT_EQ(feature.pendingOnboardingStep(), std::optional<std::string>("shortcuts"));
    VeskOnboarding onboarding(f.environment());
    onboarding.present(feature);
    ASSERT_TRUE(onboarding.controller());
    PermissionChecklist& checklist = *onboarding.checklist();
    OnboardingFixture::settle(checklist);
    EXPECT_EQ(checklist.status("vesk.shortcuts"), PermissionStatus::missing);
    // The text of all labels is joined, so the wording is found in whichever label it stands.
    QString texts;
    for (QLabel* label : onboarding.controller()->window()->findChildren<QLabel*>())
        texts += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(texts.contains(QStringLiteral("Another program holds"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("confirm"), Qt::CaseInsensitive)) << texts.toStdString();
    onboarding.tearDown();
}

TEST(VeskOnboarding, TheShortcutStepIsListedOnlyWhenTheKeysNeedFreeing)
{
    PermissionStrings strings;
    // Two fixtures with their own defaults, so the skip made through one can be shown not to reach
    // the other.
    OnboardingFixture free;
    VeskFeature& plain = free.make();
    plain.refreshHotKeys();
    EXPECT_EQ(itemIDs(VeskOnboarding::items(plain, strings)), std::vector<std::string>({ "vesk.screenRecording" }));

    OnboardingFixture held;
    held.desktopShortcuts = VeskShortcutState::on;
    VeskFeature& taken = held.make();
    taken.refreshHotKeys();
    const auto items = VeskOnboarding::items(taken, strings);
    ASSERT_EQ(itemIDs(items), std::vector<std::string>({ "vesk.screenRecording", "vesk.shortcuts" }));
    EXPECT_EQ(items[0].requirement, PermissionRequirement::required);
    EXPECT_EQ(items[1].requirement, PermissionRequirement::recommended);
    EXPECT_TRUE(items[1].allowsManualConfirm);
    // Asserted before use, because the action is called through this optional on the next line.
    ASSERT_TRUE(items[1].secondaryAction);
    // Runs what the row's second button would do; it records the skip in the defaults of the
    // feature the items were made for.
    items[1].secondaryAction->action();
    EXPECT_EQ(free.defaults->boolValue("vesk.onboarding.shortcutsSkipped"), std::nullopt);
    EXPECT_EQ(held.defaults->boolValue("vesk.onboarding.shortcutsSkipped"), true);
}

TEST(VeskOnboarding, ThePendingStepOpensTheChecklistAndDoneSkipsAnOpenShortcutStep)
{
    // Run again after the first run: the desktop answers its screenshot keys
    // and another program holds Capture Area's.
    OnboardingFixture f;
    f.heldHotKeys.insert(*VeskFeature::defaultHotKey(CaptureMode::area));
    f.desktopShortcuts = VeskShortcutState::on;
    // The keys were acknowledged in an earlier run, yet the status below is still missing: an old
    // acknowledgement does not hide keys that are taken now.
    f.defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    VeskFeature& feature = f.make();
    feature.refreshHotKeys();
    // The feature calls the step "shortcuts", while the checklist item it brings into focus is
    // "vesk.shortcuts".
    feature.setPendingOnboardingStep("shortcuts");

    VeskOnboarding onboarding(f.environment());
    onboarding.present(feature);
    ASSERT_TRUE(onboarding.controller());
    QWidget* window = onboarding.controller()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kivo Vesk \u00B7 Beta"));
    PermissionChecklist& checklist = *onboarding.checklist();
    EXPECT_EQ(checklist.focusedItemID(), std::optional<std::string>("vesk.shortcuts"));
    OnboardingFixture::settle(checklist);
    EXPECT_EQ(checklist.status("vesk.screenRecording"), PermissionStatus::granted);
    EXPECT_EQ(checklist.status("vesk.shortcuts"), PermissionStatus::missing);
    // The step's accessory names the key another program holds.
    const QString held = QString::fromStdString(VeskFeature::defaultHotKey(CaptureMode::area)->displayString());
    // One label naming the key is enough. The expected text is built from the key's own display
    // string, so it follows the default key if that changes.
    bool named = false;
    for (QLabel* label : window->findChildren<QLabel*>())
        named = named || label->text().contains(QStringLiteral("Another program holds ") + held);
    EXPECT_TRUE(named);

    // Presenting again for the same controller keeps the one window.
    onboarding.present(feature);
    EXPECT_EQ(onboarding.controller()->window(), window);

    // Finishing as done while the shortcut row is still missing counts as skipping it. The pending
    // step is cleared both in the feature and in its defaults.
    onboarding.controller()->finish(PermissionSetupOutcome::done);
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.shortcutsSkipped"), true);
    EXPECT_FALSE(feature.pendingOnboardingStep());
    EXPECT_EQ(f.defaults->stringValue("vesk.onboarding.pending"), std::nullopt);
    // The controller is expected to be gone only once events have run, which leaves room for a
    // release put off to the event loop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(onboarding.controller());
}

// The keys need freeing, but on a Wayland desktop no client frees or grabs a
// key: the X11 row ("Free up …", which turns the desktop's screenshot keys
// off) would do nothing there, so a Wayland desktop without GNOME's custom
// shortcuts lists no shortcut row at all.
TEST(VeskOnboarding, TheShortcutRowTakesTheSessionsForm)
{
    // Gives the session type and desktop to pretend, and the item IDs expected there in order.
    struct Case {
        const char* name;
        const char* sessionType;
        const char* desktop;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        { "X11", "x11", "XFCE", { "vesk.screenRecording", "vesk.shortcuts" } },
        { "Wayland without GNOME's shortcuts", "wayland", "sway", { "vesk.screenRecording" } },
    };
    PermissionStrings strings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forced before the feature and its items are made, and kept by its scope until the round
        // ends, so each case sees only its own session.
        const test::ForcedDesktopSession session(c.sessionType, c.desktop);
        OnboardingFixture held;
        // The desktop's keys are on in both cases, so a shortcut row that is left out is due to
        // the session alone.
        held.desktopShortcuts = VeskShortcutState::on;
        VeskFeature& feature = held.make();
        feature.refreshHotKeys();
        const auto items = VeskOnboarding::items(feature, strings);
        EXPECT_EQ(itemIDs(items), c.ids);
        // The title is checked only where the row is listed; the comparison of IDs above already
        // settles whether it should be.
        for (const auto& item : items)
            if (item.id == "vesk.shortcuts")
                EXPECT_EQ(item.title, "Free up Ctrl+Shift+3/4/5 (optional)");
    }
}
