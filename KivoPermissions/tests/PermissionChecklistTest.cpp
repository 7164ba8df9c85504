/*
 * Drives a PermissionChecklist through a fixture that scripts each check's answer, holds chosen
 * answers back, counts calls and moves time by hand. A test sets f.answers or f.holding first,
 * builds the list, then calls refresh or an action and reads the resulting status, progress and
 * call to action. Held answers are delivered later through f.held, and f.clock.advance triggers
 * timeouts and monitoring, so nothing here sleeps. Focus and confirmations go through f.defaults,
 * which lets a test check what is stored as well as what the list reports.
 */
#include "KivoPermissions/tests/PermissionTestItems.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

TEST(PermissionChecklist, BeforeTheFirstRefreshEverythingIsBeingChecked)
{
    test::SetupFixture f;
    auto list = f.make({ f.item("a"), f.item("b", PermissionRequirement::recommended),
        f.item("c", PermissionRequirement::optional) });
    EXPECT_EQ(list->status("a"), PermissionStatus::checking);
    // The pair is satisfied items, then counted items. The optional c is left out of the total, so
    // three items give 0 of 2.
    EXPECT_EQ(list->progress(), std::make_pair(0, 2));
    EXPECT_FALSE(list->requiredItemsSatisfied());
    EXPECT_EQ(list->cta("a"), PermissionCTA::none);
    EXPECT_EQ(list->cta("nothing"), PermissionCTA::none);
    auto none = f.make({ f.item("x", PermissionRequirement::optional) });
    // With no required item there is nothing to wait for, so this holds even before a check has
    // answered.
    EXPECT_TRUE(none->requiredItemsSatisfied());
}

TEST(PermissionChecklist, RefreshRecordsEachAnswerAndCountsProgress)
{
    test::SetupFixture f;
    f.answers = { { "a", PermissionStatus::granted }, { "b", PermissionStatus::denied } };
    auto list = f.make({ f.item("a"), f.item("b", PermissionRequirement::recommended) });
    bool done = false;
    list->refresh([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(list->status("a"), PermissionStatus::granted);
    EXPECT_EQ(list->status("b"), PermissionStatus::denied);
    EXPECT_EQ(list->progress(), std::make_pair(1, 2));
    // b is denied but only recommended, so it lowers the progress to 1 of 2 without holding back
    // the required a.
    EXPECT_TRUE(list->requiredItemsSatisfied());
}

TEST(PermissionChecklist, AHungCheckAnswersCannotBeCheckedAndTheRestGoOn)
{
    test::SetupFixture f;
    f.holding = { "hung" };
    f.answers = { { "after", PermissionStatus::granted } };
    auto list = f.make({ f.item("hung"), f.item("after") });
    bool done = false;
    list->refresh([&] { done = true; });
    EXPECT_FALSE(done);
    // Items are checked one after another, so "after" has no answer until "hung" has answered or
    // run out of time.
    EXPECT_EQ(list->status("after"), PermissionStatus::checking);
    // Four seconds are enough to pass the time limit for one check. The remaining check also
    // finishes within this call, because its answer is not held.
    f.clock.advance(4s);
    EXPECT_TRUE(done);
    EXPECT_EQ(list->status("hung"), PermissionStatus::unverifiable);
    EXPECT_EQ(list->status("after"), PermissionStatus::granted);
    // The late answer is dropped; the next refresh asks again and is not wedged.
    f.held["hung"](PermissionStatus::granted);
    EXPECT_EQ(list->status("hung"), PermissionStatus::unverifiable);
    f.holding.clear();
    f.answers["hung"] = PermissionStatus::granted;
    list->refresh();
    EXPECT_EQ(list->status("hung"), PermissionStatus::granted);
    // One check timed out and one came from the second refresh; the late answer caused no extra
    // check.
    EXPECT_EQ(f.checks["hung"], 2);
}

TEST(PermissionChecklist, ASecondRefreshWhileOneRunsIsDropped)
{
    test::SetupFixture f;
    f.holding = { "a" };
    auto list = f.make({ f.item("a") });
    list->refresh();
    bool secondDone = false;
    list->refresh([&] { secondDone = true; });
    // The dropped refresh still calls its completion, so a caller is not left waiting. That
    // completion does not mean that fresh answers have arrived: a is still held here.
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(f.checks["a"], 1);
}

TEST(PermissionChecklist, ReplacingItemsDuringARefreshStopsIt)
{
    test::SetupFixture f;
    f.holding = { "a" };
    auto list = f.make({ f.item("a"), f.item("b") });
    list->refresh();
    list->replaceItems({ f.item("a"), f.item("b") });
    // The new items reuse the id "a", so matching by id alone would accept this answer. It belongs
    // to the stopped refresh and must neither set the new a nor move on to b.
    f.held["a"](PermissionStatus::granted);
    EXPECT_EQ(list->status("a"), PermissionStatus::checking);
    EXPECT_EQ(f.checks["b"], 0);
    EXPECT_FALSE(list->isRefreshing());
}

TEST(PermissionChecklist, ANonRepeatingRequestRunsOnceThenOffersSettings)
{
    test::SetupFixture f;
    auto item = f.item("n");
    item.destination = SettingsDestination::notifications("app");
    item.request = [&f](std::function<void()> done) {
        ++f.requests;
        done();
    };
    auto list = f.make({ item });
    list->refresh();
    // When an item has both a request and a destination, the request is offered first; the
    // destination follows once the request has been used.
    EXPECT_EQ(list->cta("n"), PermissionCTA::request);
    list->performAction("n");
    EXPECT_EQ(f.requests, 1);
    EXPECT_EQ(list->cta("n"), PermissionCTA::openSettings);
    list->replaceItems({ item });
    // Replaced items start as checking, which offers no action, so a refresh is needed before the
    // call to action says anything.
    list->refresh();
    EXPECT_EQ(list->cta("n"), PermissionCTA::openSettings) << "requested survives replacing the items";
}

TEST(PermissionChecklist, APressWhileTheSameActionRunsIsDropped)
{
    test::SetupFixture f;
    std::function<void()> finishRequest;
    auto item = f.item("r");
    // Lets the press after completion ask again; a request that does not repeat runs only once.
    item.repeatsRequest = true;
    item.request = [&](std::function<void()> done) {
        ++f.requests;
        // Keeping done without calling it leaves the action running, which is what makes the
        // second press a duplicate. The three presses give 1, 1 and then 2 requests.
        finishRequest = std::move(done);
    };
    auto list = f.make({ item });
    list->refresh();
    list->performAction("r");
    list->performAction("r");
    EXPECT_EQ(f.requests, 1);
    finishRequest();
    list->performAction("r");
    EXPECT_EQ(f.requests, 2);
}

TEST(PermissionChecklist, HandOffWithoutDestinationHappensBeforeTheRequest)
{
    test::SetupFixture f;
    std::vector<std::string> events;
    auto item = f.item("h");
    item.handsOffToSettings = true;
    item.request = [&](std::function<void()> done) {
        events.push_back("request");
        done();
    };
    auto list = f.make({ item });
    list->onOpenSettings = [&](const PermissionItem& opened) { events.push_back("handoff " + opened.id); };
    list->refresh();
    list->performAction("h");
    EXPECT_EQ(events, (std::vector<std::string> { "handoff h", "request" }));
    EXPECT_EQ(list->focusedItemID(), "h");
    EXPECT_EQ(f.defaults->stringValue("permissions.focus"), "h");
    // The item counts as sent to settings although it has no destination: the flag alone sets
    // focus, the pending entry and the callback.
    EXPECT_TRUE(list->pendingSettings().count("h"));
}

TEST(PermissionChecklist, FailedOpenLeavesFocusButNotPendingAndSaysWhereToGo)
{
    test::SetupFixture f;
    f.openSucceeds = false;
    auto item = f.item("k");
    item.destination = SettingsDestination::keyboardShortcuts();
    auto list = f.make({ item });
    int failures = 0, handOffs = 0;
    list->onSettingsOpenFailed = [&] { ++failures; };
    list->onOpenSettings = [&](const PermissionItem&) { ++handOffs; };
    list->openSettings("k");
    EXPECT_EQ(failures, 1);
    // The hand-off callback runs even when opening fails. Only the pending entry is withheld, so a
    // later return is not counted against an item whose settings never opened.
    EXPECT_EQ(handOffs, 1);
    EXPECT_FALSE(list->pendingSettings().count("k"));
    EXPECT_EQ(list->focusedItemID(), "k");
    EXPECT_EQ(f.defaults->stringValue("permissions.focus"), "k");
    EXPECT_EQ(list->manualHint("k"), "Open Settings, then Keyboard, and free the shortcut keys.");
}

TEST(PermissionChecklist, ReturnWithoutSuccessIsRememberedUntilGranted)
{
    test::SetupFixture f;
    f.answers["d"] = PermissionStatus::denied;
    auto item = f.item("d");
    item.destination = SettingsDestination::privacy(PrivacyAnchor::camera);
    auto list = f.make({ item });
    list->refresh();
    list->performAction("d");
    EXPECT_TRUE(list->pendingSettings().count("d"));
    // The answer is still denied, so the id moves from pending to returned without success.
    list->handleReturnFromSettings();
    EXPECT_TRUE(list->returnedWithoutSuccess().count("d"));
    EXPECT_TRUE(list->pendingSettings().empty());
    f.answers["d"] = PermissionStatus::granted;
    list->refresh();
    EXPECT_FALSE(list->returnedWithoutSuccess().count("d"));
}

TEST(PermissionChecklist, ManualConfirmationOnlyForUnverifiableItemsThatAllowIt)
{
    test::SetupFixture f;
    f.answers = { { "m", PermissionStatus::missing }, { "u", PermissionStatus::unverifiable } };
    auto manual = f.item("u");
    manual.allowsManualConfirm = true;
    int confirmed = 0;
    manual.onManualConfirm = [&] { ++confirmed; };
    auto missing = f.item("m");
    missing.allowsManualConfirm = true;
    auto list = f.make({ missing, manual });
    list->refresh();
    // "missing" is a definite answer, so allowing manual confirmation is not enough and nothing is
    // stored.
    list->confirmManually("m");
    EXPECT_FALSE(f.defaults->boolValue("permissions.confirmed.m"));
    list->confirmManually("u");
    // Confirming twice must run onManualConfirm only once.
    list->confirmManually("u");
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(f.defaults->boolValue("permissions.confirmed.u"), true);
    EXPECT_TRUE(list->isManuallyConfirmed("u"));
    EXPECT_EQ(list->progress(), std::make_pair(1, 2));
    EXPECT_FALSE(list->requiredItemsSatisfied()) << "a confirmation by hand does not satisfy a required item";
    // A second list on the same defaults knows the confirmation before any refresh.
    auto again = f.make({ missing, manual });
    EXPECT_TRUE(again->confirmations().count("u"));
}

TEST(PermissionChecklist, FocusIsReadBackAndRestartAsksTheRelauncherOnce)
{
    test::SetupFixture f;
    f.defaults->setString("permissions.focus", "gone");
    auto list = f.make({ f.item("a") });
    // The stored focus is read when the list is built and kept even though no item has that id.
    EXPECT_EQ(list->focusedItemID(), "gone");
    list->restart("a");
    list->restart("a");
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(f.defaults->stringValue("permissions.focus"), "a");
    EXPECT_EQ(f.relauncher.state(), AppRelauncher::State::requested);
}

TEST(PermissionChecklist, MonitoringRechecksAnIntervalAfterEachRefreshUntilStopped)
{
    test::SetupFixture f;
    auto list = f.make({ f.item("a") });
    // Monitoring refreshes at once, hence the first check. The second start is ignored and does
    // not shorten the interval to 100ms.
    list->startMonitoring(1500ms);
    list->startMonitoring(100ms);
    EXPECT_EQ(f.checks["a"], 1);
    EXPECT_EQ(list->monitoringInterval(), 1500ms);
    // 1499ms and then 1ms pin the interval exactly: one step short must not check, the next must.
    f.clock.advance(1499ms);
    EXPECT_EQ(f.checks["a"], 1);
    f.clock.advance(1ms);
    EXPECT_EQ(f.checks["a"], 2);
    list->stopMonitoring();
    // Ten seconds would cover six more intervals if the timer were still running.
    f.clock.advance(10s);
    EXPECT_EQ(f.checks["a"], 2);
}

TEST(PermissionChecklist, StoppingMonitoringAbandonsItsHungRefresh)
{
    test::SetupFixture f;
    f.holding = { "a" };
    auto list = f.make({ f.item("a") });
    list->startMonitoring(1500ms);
    list->stopMonitoring();
    // A refresh left running would cause the next one to be dropped, so stopping has to end it.
    EXPECT_FALSE(list->isRefreshing());
    f.holding.clear();
    f.answers["a"] = PermissionStatus::granted;
    list->refresh();
    EXPECT_EQ(list->status("a"), PermissionStatus::granted);
    // This is the callback of the abandoned refresh; its late denial must not overwrite the newer
    // grant.
    f.held["a"](PermissionStatus::denied);
    EXPECT_EQ(list->status("a"), PermissionStatus::granted);
}

TEST(PermissionChecklist, RequestErrorsAreShownUntilClearedByACheck)
{
    test::SetupFixture f;
    // Shared by the item and its request: the request writes the error here and the list reports
    // it.
    auto state = std::make_shared<PermissionRequestState>();
    auto item = f.item("l");
    item.repeatsRequest = true;
    item.requestState = state;
    item.request = [state](std::function<void()> done) {
        state->error = "No room";
        done();
    };
    auto list = f.make({ item });
    list->refresh();
    list->performAction("l");
    EXPECT_EQ(list->error("l"), "No room");
    state->error.reset();
    list->refresh();
    EXPECT_FALSE(list->error("l"));
}
