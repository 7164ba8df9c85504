/*
 * Checks how the screenshot shortcuts configured in GNOME and KDE become HotKey values and how
 * they are matched against an app's own keys. The text parsers are tried first on single
 * accelerators, then through the readers, which take a KDE config file or the GNOME settings and
 * return a list of keys, or no value when the source is missing. The last test also asks state
 * whether given keys collide with the desktop's. It depends on environment variables that must be
 * in place before GNOME settings are read.
 */
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"

#include "KivoInteraction/HotKeyKeys.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kivo;

namespace {

const HotKey printKeyAlone { HotKeyKeys::printKeyCode, 0 };
const HotKey shiftPrintKey { HotKeyKeys::printKeyCode, HotKey::shiftBit };
const HotKey altPrintKey { HotKeyKeys::printKeyCode, HotKey::optionBit };

}

TEST(DesktopScreenshotKeys, AcceleratorsOfBothDesktopsBecomeHotKeys)
{
    EXPECT_EQ(DesktopScreenshotKeys::fromGnomeAccelerator("Print"), printKeyAlone);
    EXPECT_EQ(DesktopScreenshotKeys::fromGnomeAccelerator("<Shift>Print"), shiftPrintKey);
    EXPECT_EQ(DesktopScreenshotKeys::fromGnomeAccelerator("<Primary><Shift>4"), (HotKey { 21, 768 }));
    // Super maps to controlBit and Alt to optionBit; KDE's Meta below gives the same bit as Super.
    EXPECT_EQ(DesktopScreenshotKeys::fromGnomeAccelerator("<Super><Alt>Print"),
        (HotKey { HotKeyKeys::printKeyCode, HotKey::controlBit | HotKey::optionBit }));
    // An unknown modifier rejects the whole text: dropping it would turn this into a plain Print,
    // a different shortcut. An unclosed bracket is rejected too.
    EXPECT_FALSE(DesktopScreenshotKeys::fromGnomeAccelerator("<Hyper>Print").has_value());
    EXPECT_FALSE(DesktopScreenshotKeys::fromGnomeAccelerator("<Shift").has_value());
    EXPECT_EQ(DesktopScreenshotKeys::fromKdeShortcut("Meta+Shift+Print"),
        (HotKey { HotKeyKeys::printKeyCode, HotKey::controlBit | HotKey::shiftBit }));
    EXPECT_EQ(DesktopScreenshotKeys::fromKdeShortcut("Ctrl+Shift+3"), (HotKey { 20, 768 }));
}

TEST(DesktopScreenshotKeys, KdeSpectacleSectionIsReadAndOtherSectionsAreNot)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "kglobalshortcutsrc";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // readKde opens it.
    std::ofstream(file) << "[kwin]\nExpose=Ctrl+F9,Ctrl+F9,Toggle Present Windows\n\n"
                           "[org.kde.spectacle.desktop]\n_k_friendly_name=Spectacle\n"
                           "ActiveWindowScreenShot=Meta+Print,Meta+Print,Capture Active Window\n"
                           "FullScreenScreenShot=Shift+Print\tCtrl+Shift+3,Shift+Print,Capture Entire Desktop\n"
                           "RectangularRegionScreenShot=none,Meta+Shift+Print,Capture Rectangular Region\n"
                           "_launch=Print,Print,Spectacle\n";
    const auto keys = DesktopScreenshotKeys::readKde(file);
    ASSERT_TRUE(keys);
    // Only the first comma-separated field counts, so the entry set to none adds nothing although
    // its second field names Meta+Shift+Print. A tab separates alternatives: FullScreenScreenShot
    // yields both Shift+Print and { 20, 768 }. The comparison is ordered, so the keys must come in
    // this sequence.
    EXPECT_EQ(*keys, (std::vector<HotKey> { { HotKeyKeys::printKeyCode, HotKey::controlBit }, shiftPrintKey, { 20, 768 }, printKeyAlone }));
    EXPECT_FALSE(DesktopScreenshotKeys::readKde(folder.path() / "missing").has_value());
}

// GNOME's real schema, compiled into a private folder that is the only schema
// source, with the in-memory settings backend.
TEST(DesktopScreenshotKeys, GnomeBindingsComeFromTheShellSchemaAndAMissingSchemaDoesNotAbort)
{
    const std::filesystem::path installed = "/usr/share/glib-2.0/schemas/org.gnome.shell.gschema.xml";
    if (!std::filesystem::exists(installed)) {
        // On CI a missing package is a failure, since a skip would let this coverage vanish
        // unnoticed. FAIL returns from the test, so the skip below is for other machines.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "gnome-shell-common is not installed";
        GTEST_SKIP() << "gnome-shell-common is not installed";
    }
    test::TemporaryFolder folder;
    const auto schemas = folder.path() / "schemas";
    std::filesystem::create_directories(schemas);
    std::filesystem::copy_file(installed, schemas / installed.filename());
    // Blocks until the compiler exits; a tool that cannot be started gives a nonzero result as
    // well, and the test stops before reading settings.
    ASSERT_EQ(QProcess::execute("glib-compile-schemas", { QString::fromStdString(schemas.string()) }), 0);
    // Put back after the test: a later one in the same process would find no
    // MIME database and no applications under an empty XDG_DATA_DIRS.
    test::ScopedEnvironment environment;
    // GLib builds its default schema source once per process, so these variables have to be set
    // before the first readGnome.
    environment.set("GSETTINGS_SCHEMA_DIR", schemas.string());
    environment.set("XDG_DATA_DIRS", (folder.path() / "empty").string());
    // With no stored user settings behind it, this backend leaves the schema's defaults to be
    // read.
    environment.set("GSETTINGS_BACKEND", "memory");
    EXPECT_FALSE(DesktopScreenshotKeys::readGnome("org.gnome.shell.not-installed").has_value());
    const auto keys = DesktopScreenshotKeys::readGnome();
    ASSERT_TRUE(keys);
    // Looks for single keys instead of comparing the whole list, because the installed schema may
    // bind others too.
    EXPECT_NE(std::find(keys->begin(), keys->end(), printKeyAlone), keys->end());
    EXPECT_NE(std::find(keys->begin(), keys->end(), shiftPrintKey), keys->end());
    EXPECT_NE(std::find(keys->begin(), keys->end(), altPrintKey), keys->end());
    // Our defaults are free on GNOME; Print is the desktop's.
    environment.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(DesktopScreenshotKeys::state({ { 21, 768 }, { 20, 768 } }), VeskShortcutState::off);
    // One taken key is enough: { 21, 768 } is free, as the line above shows, but Print turns the
    // result on.
    EXPECT_EQ(DesktopScreenshotKeys::state({ { 21, 768 }, printKeyAlone }), VeskShortcutState::on);
}
