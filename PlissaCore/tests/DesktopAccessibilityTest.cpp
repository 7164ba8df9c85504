/*
 * Checks how desktop settings reach the kit's reduce-motion and reduce-transparency flags: through
 * readers passed in, through a KDE config file and through GSettings. The flags are process-wide,
 * so all the tests use a fixture that sets both back to false. The two desktop tests first prepare
 * files and environment variables and only then read, because the reader finds its source through
 * them.
 */
#include "PlissaCore/DesktopAccessibilityReader.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaSurface.h"

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using namespace kivo;

namespace desktopAccessibilityTestLocal {

struct KitFlagsReset : testing::Test {
    // Runs after a failed ASSERT as well, so flags set by one test do not carry over into the
    // next.
    void TearDown() override
    {
        PlissaAccessibilitySettings::setReduceMotion(false);
        PlissaAccessibilitySettings::setReduceTransparency(false);
    }
};

}
using namespace desktopAccessibilityTestLocal;

TEST_F(KitFlagsReset, TheDesktopReaderSetsOnlyTheFlagsItAnswersFor)
{
    // nullopt means the desktop gave no answer for that flag, which differs from an answer of
    // false.
    PlissaAccessibilitySettings::loadFromDesktop([] { return DesktopAccessibilityPreferences { true, std::nullopt }; });
    EXPECT_TRUE(PlissaAccessibilitySettings::reduceMotion());
    EXPECT_FALSE(PlissaAccessibilitySettings::reduceTransparency());

    // Built before the transparency flag changes, so the later checks show that an existing
    // surface picks up the new value and does not keep the one from its construction.
    PlissaSurfaceView surface(PlissaSurface::panel, SurfaceShape::rectangle(), false);
    EXPECT_FALSE(surface.environment().reduceTransparency);
    PlissaAccessibilitySettings::loadFromDesktop([] { return DesktopAccessibilityPreferences { std::nullopt, true }; });
    EXPECT_TRUE(PlissaAccessibilitySettings::reduceMotion()); // left as it was
    // A surface without its own choice follows the kits' flag...
    EXPECT_TRUE(surface.environment().reduceTransparency);
    // ...and one with its own choice keeps it.
    surface.setReduceTransparency(false);
    // The kit's flag is still true here, so false can only come from the surface's own choice.
    EXPECT_FALSE(surface.environment().reduceTransparency);

    // Here false is a real answer and clears both flags, where nullopt would have left them on.
    PlissaAccessibilitySettings::loadFromDesktop([] { return DesktopAccessibilityPreferences { false, false }; });
    EXPECT_FALSE(PlissaAccessibilitySettings::reduceMotion());
    EXPECT_FALSE(PlissaAccessibilitySettings::reduceTransparency());
}

TEST_F(KitFlagsReset, KdeAnimationFactorZeroMeansReduceMotion)
{
    test::TemporaryFolder config;
    test::ScopedEnvironment environment;
    environment.set("XDG_CURRENT_DESKTOP", "KDE");
    // Makes the reader look for kdeglobals in the temporary folder instead of the user's own
    // configuration.
    environment.set("XDG_CONFIG_HOME", config.path().string());

    struct Case {
        const char* file; // null: no kdeglobals at all
        std::optional<bool> reduceMotion;
    };
    // Only a factor equal to zero asks for less motion. 0.5 gives false rather than none, because
    // the desktop did answer; a missing key, a wrong group or text that is no number gives none.
    const Case cases[] = {
        { "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n", true },
        { "[KDE]\n  AnimationDurationFactor = 0.0 \n", true },
        { "[KDE]\nAnimationDurationFactor=0.5\n", false },
        { "[KDE]\nAnimationDurationFactor=0\nAnimationDurationFactor=1\n", false }, // the last one counts
        { "[General]\nAnimationDurationFactor=0\n", std::nullopt },                  // another group
        { "[KDE]\nAnimationDurationFactor=fast\n", std::nullopt },
        { "[KDE]\nSingleClick=false\n", std::nullopt },
        { nullptr, std::nullopt },
    };
    for (const Case& c : cases) {
        // Clears the previous row's file, so the null row really finds none. Removing a file that
        // does not exist is no error, which covers the first pass.
        std::filesystem::remove(config / "kdeglobals");
        if (c.file)
            config.write("kdeglobals", c.file);
        // The file's text goes into the message, since it is what identifies the failing row.
        EXPECT_EQ(DesktopAccessibilityReader::read().reduceMotion, c.reduceMotion) << (c.file ? c.file : "(none)");
        // None and not false: a load on KDE then leaves the transparency flag as it was.
        EXPECT_EQ(DesktopAccessibilityReader::read().reduceTransparency, std::nullopt);
    }

    // Without an argument loadFromDesktop uses its default reader, so this covers the whole way
    // from file to flag.
    config.write("kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
    PlissaAccessibilitySettings::loadFromDesktop();
    EXPECT_TRUE(PlissaAccessibilitySettings::reduceMotion());
}

// GSettings with a private schema folder and the in-memory back end, so the
// user's own desktop is neither read nor changed. GLib reads both variables
// once per process: nothing in this binary touches GSettings before.
TEST_F(KitFlagsReset, GnomeEnableAnimationsOffMeansReduceMotion)
{
    const QString compiler = QStandardPaths::findExecutable("glib-compile-schemas");
    if (compiler.isEmpty()) {
        // On CI a missing tool fails the test, so it cannot drop out unnoticed; on other machines
        // it is skipped.
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
            FAIL() << "glib-compile-schemas is missing (libglib2.0-bin)";
        GTEST_SKIP() << "glib-compile-schemas is missing";
    }
    test::TemporaryFolder schemas;
    schemas.write("org.gnome.desktop.interface.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="enable-animations" type="b"><default>true</default></key>
    <key name="gtk-theme" type="s"><default>'Adwaita'</default></key>
  </schema>
</schemalist>
)");
    // An ASSERT, because g_settings_new below aborts the whole process when the schema is not
    // installed.
    ASSERT_EQ(QProcess::execute(compiler, { QString::fromStdString(schemas.path().string()) }), 0);
    test::ScopedEnvironment environment;
    environment.set("GSETTINGS_SCHEMA_DIR", schemas.path().string());
    environment.set("GSETTINGS_BACKEND", "memory");
    environment.set("XDG_CURRENT_DESKTOP", "GNOME");

    EXPECT_EQ(DesktopAccessibilityReader::gsettingsBoolean("org.gnome.desktop.interface", "enable-animations"), true);
    // The key says animations are on, the flag says motion is reduced, so the schema's default of
    // true must come out as false.
    EXPECT_EQ(DesktopAccessibilityReader::read().reduceMotion, false);

    // GSettings objects in one process share the default back end, so a value written through this
    // one is seen by the reader too.
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", FALSE));
    EXPECT_EQ(DesktopAccessibilityReader::read().reduceMotion, true);
    EXPECT_EQ(DesktopAccessibilityReader::read().reduceTransparency, std::nullopt);
    PlissaAccessibilitySettings::loadFromDesktop();
    EXPECT_TRUE(PlissaAccessibilitySettings::reduceMotion());
    // The in-memory back end lasts as long as the process, so the value is put back to its default
    // of true.
    g_settings_reset(settings, "enable-animations");
    g_object_unref(settings);

    // A schema or key that is not installed, or a key that is no boolean,
    // answers nothing (opening them unchecked would abort the process).
    EXPECT_EQ(DesktopAccessibilityReader::gsettingsBoolean("org.kivo.no.such.schema", "enable-animations"), std::nullopt);
    EXPECT_EQ(DesktopAccessibilityReader::gsettingsBoolean("org.gnome.desktop.interface", "no-such-key"), std::nullopt);
    // This key exists but holds a string, so finding the key is not enough; its type has to be
    // checked too.
    EXPECT_EQ(DesktopAccessibilityReader::gsettingsBoolean("org.gnome.desktop.interface", "gtk-theme"), std::nullopt);
}
