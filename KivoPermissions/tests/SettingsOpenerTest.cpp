/*
 * Checks how a settings destination becomes a started program, without starting a real one.
 * OpenerFixture supplies the opener's three callbacks from its own sets and records each start, so
 * a test fills the sets, opens a destination and reads `started`. Other tests ask
 * DesktopSettingsTable and PrivacyAnchors directly. The last one uses real files and the process
 * environment instead of the fixture.
 */
#include "KivoPermissions/SettingsDestination.h"

#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// An opener over a made-up system: which programs and panels exist, and what was started.
struct OpenerFixture {
    std::set<std::string> programs;
    std::set<std::string> panels;
    bool startSucceeds = true;
    // Path and arguments of each start in order, recorded even when startSucceeds is false.
    std::vector<std::pair<std::string, std::vector<std::string>>> started;

    // The callbacks hold `this`, so the fixture must outlive the opener. They read the sets when
    // called, so programs or panels added after this returns still count.
    SettingsOpener opener(SettingsDesktop desktop)
    {
        SettingsOpener opener;
        opener.desktop = desktop;
        opener.findProgram = [this](const std::string& name) -> std::optional<std::string> {
            if (!programs.count(name))
                return std::nullopt;
            return "/usr/bin/" + name;
        };
        opener.panelExists = [this](const std::string& entry) { return panels.count(entry) > 0; };
        opener.startDetached = [this](const std::string& path, const std::vector<std::string>& arguments) {
            started.emplace_back(path, arguments);
            return startSucceeds;
        };
        return opener;
    }
};

}

TEST(SettingsDestination, DesktopComesFromTheCurrentDesktopList)
{
    EXPECT_EQ(DesktopSettingsTable::desktop("GNOME"), SettingsDesktop::gnome);
    // The value is a colon-separated list, and GNOME is recognised here although it stands second.
    EXPECT_EQ(DesktopSettingsTable::desktop("ubuntu:GNOME"), SettingsDesktop::gnome);
    EXPECT_EQ(DesktopSettingsTable::desktop("KDE"), SettingsDesktop::kde);
    EXPECT_EQ(DesktopSettingsTable::desktop("XFCE"), SettingsDesktop::other);
    EXPECT_EQ(DesktopSettingsTable::desktop(""), SettingsDesktop::other);
    // Names are matched with their case: "GNOME" is known, "gnome" is not.
    EXPECT_EQ(DesktopSettingsTable::desktop("gnome"), SettingsDesktop::other);
}

TEST(SettingsDestination, AnchorsAndEquality)
{
    EXPECT_EQ(PrivacyAnchors::fromRawValue("Privacy_AllFiles"), PrivacyAnchor::allFiles);
    EXPECT_FALSE(PrivacyAnchors::fromRawValue("privacy_allfiles"));
    EXPECT_FALSE(PrivacyAnchors::fromRawValue(""));
    EXPECT_EQ(PrivacyAnchors::rawValue(PrivacyAnchor::screenCapture), "Privacy_ScreenCapture");
    EXPECT_EQ(SettingsDestination::notifications("a"), SettingsDestination::notifications("a"));
    EXPECT_FALSE(SettingsDestination::notifications("a") == SettingsDestination::notifications("b"));
    EXPECT_FALSE(SettingsDestination::privacy(PrivacyAnchor::camera) == SettingsDestination::privacy(PrivacyAnchor::microphone));
    EXPECT_FALSE(SettingsDestination::loginItems() == SettingsDestination::keyboardShortcuts());
}

TEST(SettingsOpener, OpensThePanelOnlyWhenProgramAndPanelExist)
{
    OpenerFixture system;
    system.programs = { "gnome-control-center" };
    system.panels = { "gnome-keyboard-panel.desktop" };
    EXPECT_TRUE(system.opener(SettingsDesktop::gnome).open(SettingsDestination::keyboardShortcuts()));
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_EQ(system.started[0].first, "/usr/bin/gnome-control-center");
    // The panel is chosen by the argument: the entry gnome-keyboard-panel.desktop goes with the
    // argument "keyboard".
    EXPECT_EQ(system.started[0].second, std::vector<std::string> { "keyboard" });
}

TEST(SettingsOpener, MissingPanelFallsBackToTheSettingsProgramItself)
{
    OpenerFixture system;
    system.programs = { "gnome-control-center" };
    // `panels` is empty, so the program must start without arguments: opening settings at its
    // front page still counts as success.
    EXPECT_TRUE(system.opener(SettingsDesktop::gnome).open(SettingsDestination::notifications("dev.kivo.KivoVesk")));
    ASSERT_EQ(system.started.size(), 1u);
    EXPECT_TRUE(system.started[0].second.empty()) << "the missing notifications panel must not be started";
}

TEST(SettingsOpener, NothingOpensWithoutTheProgramOrOnAnUnknownDesktop)
{
    OpenerFixture system;
    system.panels = { "gnome-keyboard-panel.desktop" };
    // The panel's entry exists but its program does not, so even the fallback without arguments
    // has nothing to start.
    EXPECT_FALSE(system.opener(SettingsDesktop::gnome).open(SettingsDestination::keyboardShortcuts()));
    system.programs = { "gnome-control-center", "systemsettings" };
    // Both desktops' programs are now present, so only the unknown desktop can make this fail.
    EXPECT_FALSE(system.opener(SettingsDesktop::other).open(SettingsDestination::keyboardShortcuts()));
    EXPECT_TRUE(system.started.empty());
}

TEST(SettingsOpener, AFailedStartTriesTheNextCommand)
{
    OpenerFixture system;
    system.programs = { "gnome-session-properties", "gnome-tweaks" };
    system.panels = { "gnome-session-properties.desktop", "org.gnome.tweaks.desktop" };
    int calls = 0;
    auto opener = system.opener(SettingsDesktop::gnome);
    // Replaces the fixture's callback, so `started` stays empty and `calls` counts instead. The
    // first program found refuses to start and gnome-tweaks accepts, which gives 2 calls; a count
    // of 1 would mean gnome-tweaks had been tried first.
    opener.startDetached = [&](const std::string& path, const std::vector<std::string>&) {
        ++calls;
        return path == "/usr/bin/gnome-tweaks";
    };
    EXPECT_TRUE(opener.open(SettingsDestination::loginItems()));
    EXPECT_EQ(calls, 2);
}

TEST(SettingsOpener, KdeModulesAndScreenCaptureHasNoPanel)
{
    OpenerFixture system;
    system.programs = { "systemsettings" };
    system.panels = { "kcm_keys.desktop", "kcm_notifications.desktop" };
    EXPECT_TRUE(system.opener(SettingsDesktop::kde).open(SettingsDestination::notifications("x")));
    EXPECT_EQ(system.started.back().second, std::vector<std::string> { "kcm_notifications" });
    // Asks the table itself, so the empty list does not depend on which programs or panels are
    // installed.
    EXPECT_TRUE(DesktopSettingsTable::commands(SettingsDesktop::gnome, SettingsDestination::privacy(PrivacyAnchor::screenCapture)).empty());
}

TEST(SettingsOpener, PanelEntriesAreFoundInTheDataFolders)
{
    test::TemporaryFolder data;
    data.write("applications/gnome-keyboard-panel.desktop", "[Desktop Entry]\n");
    // The variable belongs to the whole process, so the old value is put back at the end for the
    // tests that follow.
    const QByteArray old = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data.path().string()));
    EXPECT_TRUE(desktopEntryInstalled("gnome-keyboard-panel.desktop"));
    EXPECT_FALSE(desktopEntryInstalled("gnome-camera-panel.desktop"));
    // Joined to the applications folder, this path would lead back to the file written above. The
    // expected false shows that an entry must be a plain name, not a path.
    EXPECT_FALSE(desktopEntryInstalled("../applications/gnome-keyboard-panel.desktop"));
    qputenv("XDG_DATA_DIRS", old);
}
