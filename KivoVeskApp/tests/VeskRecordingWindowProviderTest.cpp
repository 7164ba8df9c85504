/*
 * Checks the steps that turn the system's windows into the list offered for recording.
 * joinCandidates matches the shareable windows with the window manager's list and notes their
 * stacking, groups drops what may not be offered and sorts the rest by application and process,
 * and windows flattens the groups into one list. The tests feed each step hand-made values, so no
 * real window has to be open.
 */
#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVeskApp/Recording/VeskRecordingWindowProvider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using Provider = VeskRecordingWindowProvider;

namespace {

// Builds a candidate that passes every rule, so a test needs to change only the property it is
// about. The title comes from the number: 32 gives "Window 32".
Provider::Candidate providerCandidate(std::uint32_t id, const std::string& app, const std::string& bundle, std::int32_t pid, int order = 0)
{
    Provider::Candidate c;
    c.id = id;
    c.applicationName = app;
    c.bundleIdentifier = bundle;
    c.processID = pid;
    c.title = "Window " + std::to_string(id);
    c.frame = QRectF(0, 0, 400, 300);
    c.isOnScreen = true;
    c.frontToBackOrder = order;
    return c;
}

// The flattened numbers show two orders at once, that of the groups and that of the windows inside
// each group.
std::vector<std::uint32_t> providerOfferedIDs(const std::vector<Provider::ApplicationGroup>& groups)
{
    std::vector<std::uint32_t> ids;
    for (const CapturableWindow& window : Provider::windows(groups))
        ids.push_back(window.id);
    return ids;
}

}

// Which windows are offered: one row per rule, with the candidate that tests it.
TEST(VeskRecordingWindowProvider, OnlyOtherApplicationsOrdinaryWindowsOnScreenAreOffered)
{
    struct Row {
        const char* name;
        Provider::Candidate candidate;
        bool offered;
    };
    // Takes the candidate by value, so each row changes its own copy and base stays ordinary for
    // the next one.
    auto with = [](Provider::Candidate c, auto change) {
        change(c);
        return c;
    };
    const auto base = providerCandidate(1, "Editor", "org.example.editor", 50);
    // Each refused row breaks one rule while the rest stays ordinary. A height that is not a
    // number compares false with everything, so a test for zero or less would let it through.
    // Moving the left edge to infinity keeps the size at 400 by 300, so only the origin is wrong.
    // The two Dock rows belong together: the name counts only when there is no identifier.
    const std::vector<Row> rows {
        { "ordinary", base, true },
        { "our process", with(base, [](auto& c) { c.processID = 42; }), false },
        { "our identifier in capitals", with(base, [](auto& c) { c.bundleIdentifier = "Kivo-Vesk"; }), false },
        { "not on screen", with(base, [](auto& c) { c.isOnScreen = false; }), false },
        { "a floating layer", with(base, [](auto& c) { c.layer = 3; }), false },
        { "zero wide", with(base, [](auto& c) { c.frame.setWidth(0); }), false },
        { "not a number high", with(base, [](auto& c) { c.frame.setHeight(std::nan("")); }), false },
        { "infinite origin", with(base, [](auto& c) { c.frame.moveLeft(INFINITY); }), false },
        { "window manager in capitals", with(base, [](auto& c) { c.bundleIdentifier = "com.apple.WindowManager"; }), false },
        { "Dock without identifier", with(base, [](auto& c) { c.bundleIdentifier = ""; c.applicationName = "DOCK"; }), false },
        { "Dock with an identifier", with(base, [](auto& c) { c.bundleIdentifier = "org.example.dock"; c.applicationName = "Dock"; }), true },
        { "untitled", with(base, [](auto& c) { c.title = "   "; }), true },
    };
    for (const Row& row : rows) {
        // The candidate goes in alone, so a non-empty result means that this very window was kept.
        // The identifier and 42 stand for the app itself.
        const auto groups = Provider::groups({ row.candidate }, "kivo-vesk", 42);
        EXPECT_EQ(!groups.empty(), row.offered) << row.name;
    }
}

TEST(VeskRecordingWindowProvider, GroupsByApplicationAndProcessInReadingOrder)
{
    // Windows 31, 32 and 35 share process 20 and an identifier that differs only in case, so they
    // form one group. Window 33 has the same identifier but process 9 and gets a group of its own,
    // which makes four groups out of six windows.
    const std::vector<Provider::Candidate> candidates {
        providerCandidate(30, "App 10", "org.app10", 10, 2),
        providerCandidate(31, "App 2", "org.app2", 20, 4),
        providerCandidate(32, "App 2", "ORG.APP2", 20, 1), // same application, identifier in another case
        providerCandidate(33, "app 2", "org.app2", 9, 3), // a second process of it
        providerCandidate(35, "App 2", "org.app2", 20, 1), // same order as 32: by window number
        providerCandidate(36, "Beta", "org.beta", 5, 0),
    };
    const auto groups = Provider::groups(candidates, "", 1);
    ASSERT_EQ(groups.size(), 4u);
    // "App 2" and "app 2" compare the same: then the identifiers as reported,
    // in plain order ("ORG.APP2" before "org.app2"), then the processes.
    EXPECT_EQ(groups[0].processID, 20);
    EXPECT_EQ(groups[0].bundleIdentifier, "ORG.APP2"); // as the front-most reported it
    EXPECT_EQ(groups[1].processID, 9);
    EXPECT_EQ(groups[2].applicationName, "App 10"); // 2 before 10
    EXPECT_EQ(groups[3].applicationName, "Beta");
    // Inside the first group the front-to-back order decides: 32 and 35 both have 1, so the lower
    // number leads, and 31 with 4 comes last. Between groups the stacking has no say: Beta is last
    // although its window has order 0.
    EXPECT_EQ(providerOfferedIDs(groups), (std::vector<std::uint32_t> { 32, 35, 31, 33, 30, 36 }));
    EXPECT_EQ(groups[0].windows[0].applicationName, "App 2");
    EXPECT_EQ(groups[0].windows[0].title, "Window 32");
}

TEST(VeskRecordingWindowProvider, JoinKeepsWindowsTheWindowManagerListsInItsOrder)
{
    ShareableContent content;
    ShareableWindow owned;
    owned.id = 5;
    owned.title = "Notes";
    owned.owner = ShareableApplication { 77, "notes", "Notes" };
    owned.frame = QRectF(1, 2, 300, 200);
    // Listed by the window manager but without an owner, so it yields no candidate.
    ShareableWindow orphan = owned;
    orphan.id = 6;
    orphan.owner.reset();
    // Has an owner, but its number 8 appears nowhere in the window manager's list, so it is
    // dropped as well.
    ShareableWindow unlisted = owned;
    unlisted.id = 8;
    // Joining keeps a window that is off screen and passes the flag on; leaving it out is up to
    // groups.
    ShareableWindow hidden = owned;
    hidden.id = 9;
    hidden.isOnScreen = false;
    content.windows = { owned, orphan, unlisted, hidden };
    // Positions count from 0 over all entries, matched or not: 9 is at 0, the entry without a
    // number at 1, 6 at 2 and 5 at 3.
    const std::vector<WindowServerEntry> order { { 9, {}, {} }, { std::nullopt, {}, {} }, { 6, {}, {} }, { 5, {}, {} } };
    const auto candidates = Provider::joinCandidates(content, order);
    ASSERT_EQ(candidates.size(), 2u);
    // The result itself is not in stacking order: 5 precedes 9 although the list has 9 in front.
    // The stacking is carried by frontToBackOrder.
    EXPECT_EQ(candidates[0].id, 5u);
    EXPECT_EQ(candidates[0].frontToBackOrder, 3); // the entry without a number used its index up
    EXPECT_EQ(candidates[0].bundleIdentifier, "notes");
    EXPECT_EQ(candidates[0].applicationName, "Notes");
    EXPECT_EQ(candidates[0].processID, 77);
    EXPECT_EQ(candidates[1].id, 9u);
    EXPECT_FALSE(candidates[1].isOnScreen);
    // Without a window manager's list there are no candidates at all, rather than all windows in
    // an unknown order.
    EXPECT_TRUE(Provider::joinCandidates(content, std::nullopt).empty());
    EXPECT_TRUE(Provider::joinCandidates(ShareableContent {}, order).empty());
}
