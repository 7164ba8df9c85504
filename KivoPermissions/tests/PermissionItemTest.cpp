/*
 * Covers the decisions a permission item carries without needing a desktop: which button follows
 * from its status, how requirement levels parse and compare, and what a copied item shares with
 * its source. The button test walks a table, building one item per row, and reports the whole row
 * when an expectation fails.
 */
#include "KivoPermissions/PermissionItem.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A false flag leaves that member as PermissionItem's default, which is how the table says that an
// item has no request or no settings page.
PermissionItem ctaTestItem(bool withRequest, bool repeats, bool withDestination)
{
    PermissionItem item;
    item.id = "x";
    if (withRequest)
        item.request = [](std::function<void()> done) { done(); };
    item.repeatsRequest = repeats;
    if (withDestination)
        item.destination = SettingsDestination::keyboardShortcuts();
    return item;
}

}

TEST(PermissionItem, CallToActionFollowsStatusRequestAndDestination)
{
    struct Case {
        std::optional<PermissionStatus> status;
        bool request, repeats, destination, requested;
        PermissionCTA expected;
    };
    using S = PermissionStatus;
    using C = PermissionCTA;
    // The "missing" rows show the order of choice. A first press asks (request true, requested
    // false). Once asked, the same item sends the user to the settings, unless it has no
    // destination or repeats its request, when it goes on asking.
    const Case cases[] = {
        { std::nullopt, true, false, true, false, C::none },
        { S::checking, true, false, true, false, C::none },
        { S::granted, true, false, true, false, C::none },
        { S::missing, true, false, true, false, C::request },
        { S::missing, true, false, true, true, C::openSettings },
        { S::missing, true, false, false, true, C::request },
        { S::missing, true, true, true, true, C::request },
        { S::missing, false, false, true, false, C::openSettings },
        { S::denied, true, false, true, false, C::openSettings },
        { S::needsApproval, false, false, false, false, C::none },
        { S::unverifiable, false, false, false, false, C::none },
        { S::unverifiable, false, false, true, false, C::openSettings },
        { S::restartRequired, false, false, false, false, C::restart },
        { S::restartRequired, false, false, true, false, C::restart },
    };
    for (const auto& c : cases) {
        const auto item = ctaTestItem(c.request, c.repeats, c.destination);
        EXPECT_EQ(permissionCallToAction(c.status, item, c.requested), c.expected)
            << "status " << (c.status ? int(*c.status) : -1) << " request " << c.request << " repeats " << c.repeats
            << " destination " << c.destination << " requested " << c.requested;
    }
}

TEST(PermissionItem, RequirementsOrderByRawValueAndRejectOthers)
{
    // Raw value 1 is recommended, while 3 and -1 lie outside the range and give no requirement.
    EXPECT_FALSE(PermissionRequirements::fromRawValue(3));
    EXPECT_FALSE(PermissionRequirements::fromRawValue(-1));
    EXPECT_EQ(PermissionRequirements::fromRawValue(1), PermissionRequirement::recommended);
    EXPECT_TRUE(PermissionRequirement::required < PermissionRequirement::recommended);
    EXPECT_TRUE(PermissionRequirement::recommended < PermissionRequirement::optional);
    EXPECT_EQ(PermissionRequirements::allCases[0], PermissionRequirement::required);
    EXPECT_EQ(PermissionRequirements::allCases[2], PermissionRequirement::optional);
}

TEST(PermissionItem, CopiesShareTheirRequestState)
{
    PermissionItem fresh;
    EXPECT_FALSE(fresh.requestState);
    PermissionItem item;
    item.requestState = std::make_shared<PermissionRequestState>();
    // Copying the item copies the shared pointer, not the state behind it, so an error written
    // through one copy is seen by the other.
    PermissionItem copy = item;
    item.requestState->error = "It failed";
    EXPECT_EQ(copy.requestState->error, "It failed");
}
