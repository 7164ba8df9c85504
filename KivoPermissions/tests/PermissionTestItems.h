/*
 * Supplies the setup tests with a checklist whose surroundings are plain data. A test fills the
 * tables, builds items and a list from them, and reads back the counters and records as the list
 * runs checks and opens settings. The closures in the items, the opener and the relauncher point
 * back to the fixture, so it must stay in place and outlive whatever was built from it.
 */
#pragma once

#include "KivoPermissions/AppRelauncher.h"
#include "KivoPermissions/PermissionChecklist.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kivo::test {

// A checklist over items whose checks answer from a table the test fills (at
// once, or when the test lets a held one go), with an opener that records what
// it is asked to open and a relauncher that only counts.
struct SetupFixture {
    VirtualClock clock;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    int terminations = 0;
    AppRelauncher relauncher { [this] { ++terminations; }, [] {} };
    std::map<std::string, PermissionStatus> answers;
    std::map<std::string, int> checks;
    // To let a held check go, a test calls the stored function with the status it wants. The
    // answers table is not consulted for it.
    std::map<std::string, std::function<void(PermissionStatus)>> held; // checks that have not answered
    std::set<std::string> holding;
    int requests = 0;
    bool openSucceeds = true;
    std::vector<std::string> opened;

    // An item titled by its id.
    PermissionItem item(const std::string& id, PermissionRequirement requirement = PermissionRequirement::required)
    {
        PermissionItem item;
        item.id = id;
        item.title = id;
        item.requirement = requirement;
        // The id is captured by value because the check runs long after this function has
        // returned.
        item.check = [this, id](std::function<void(PermissionStatus)> answer) {
            // Counted before the hold is looked at, so checks that are still waiting are included.
            ++checks[id];
            if (holding.count(id)) {
                // One answer is kept per id, so a second held check of the same item replaces the
                // first.
                held[id] = std::move(answer);
                return;
            }
            // An id without an entry answers missing. The lookup comes first because reading the
            // map directly would insert a default status.
            answer(answers.count(id) ? answers[id] : PermissionStatus::missing);
        };
        return item;
    }

    PermissionItem item(const std::string& id, const std::string& title, const std::string& detail,
        PermissionRequirement requirement, const char* symbol, TileTint tint)
    {
        // Builds on the short form, so the check behaves the same, and then replaces the title
        // that was set to the id.
        PermissionItem shown = item(id, requirement);
        shown.title = title;
        shown.detail = detail;
        shown.symbol = PlissaSymbol(symbol);
        shown.tint = tint;
        return shown;
    }

    SettingsOpener opener()
    {
        SettingsOpener opener;
        opener.desktop = SettingsDesktop::gnome;
        // Returning the name itself means that every program counts as installed.
        opener.findProgram = [](const std::string& name) -> std::optional<std::string> { return name; };
        opener.panelExists = [](const std::string&) { return true; };
        opener.startDetached = [this](const std::string& program, const std::vector<std::string>& arguments) {
            // Only the first argument is kept, so program "gnome-control-center" with "keyboard"
            // is recorded as "gnome-control-center keyboard". The record is made before the result
            // is returned, so failed opens appear in it too.
            opened.push_back(program + (arguments.empty() ? "" : " " + arguments.front()));
            return openSucceeds;
        };
        return opener;
    }

    // The setup as the onboarding shows it on a fresh desktop.
    std::vector<PermissionItem> onboardingItems()
    {
        auto capture = item("screenCapture", "Screen capture", "Take pictures and recordings of your screens.",
            PermissionRequirement::required, "rectangle.dashed.badge.record", TileTint::cobalt);
        auto keys = item("globalShortcuts", "Keyboard shortcuts", "Ctrl+Shift+4 and its siblings start a capture from anywhere.",
            PermissionRequirement::required, "keyboard", TileTint::navy);
        keys.destination = SettingsDestination::keyboardShortcuts();
        keys.presentation = PermissionPresentation::setting;
        auto notes = item("notifications", "Notifications", "Tells you when an upload finishes and its link is copied.",
            PermissionRequirement::recommended, "bell.badge", TileTint::coral);
        notes.destination = SettingsDestination::notifications("dev.kivo.KivoVesk");
        auto login = item("loginItem", "Open at login", "Keeps the shortcuts ready from the moment you sign in.",
            PermissionRequirement::recommended, "power", TileTint::green);
        login.presentation = PermissionPresentation::setting;
        // Lets the item go on offering its request after the first time. The request finishes at
        // once but leaves answers alone, so the item stays missing until a test changes the table.
        login.repeatsRequest = true;
        login.request = [](std::function<void()> done) { done(); };
        auto camera = item("camera", "Camera", "Shows you in a bubble while you record.",
            PermissionRequirement::optional, "video", TileTint::graphite);
        camera.destination = SettingsDestination::privacy(PrivacyAnchor::camera);
        return { capture, keys, notes, login, camera };
    }

    std::unique_ptr<PermissionChecklist> make(std::vector<PermissionItem> items)
    {
        // Each list gets its own opener but shares the fixture's defaults, relauncher and clock,
        // so anything one list stores is there for the next.
        return std::make_unique<PermissionChecklist>("Kivo Vesk", PermissionStrings("en"), std::move(items), defaults,
            opener(), relauncher, clock, std::chrono::seconds(4));
    }
};

}
