// The capture controller's start with its real effects and hot-key center, on
// the X server of scripts/test-session: what reaches the desktop's side of
// the hot keys (a grab on X11; on GNOME's Wayland, a read of the desktop's
// own shortcuts) is counted as it passes, once for each key at start.

#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"
#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"
#include "KivoVeskApp/Shell/VeskStatusMenu.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "testsupport/EventLoopWait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace kivo;

namespace hotKeyStartX11TestLocal {

// Passes every call on to the desktop's grabber and counts the grabs asked for.
class CountingHotKeyGrabber final : public HotKeyGrabber {
public:
    explicit CountingHotKeyGrabber(std::unique_ptr<HotKeyGrabber> desktop) : m_desktop(std::move(desktop)) { }

    bool grab(const HotKey& key) override
    {
        ++grabs[key];
        return m_desktop->grab(key);
    }
    bool lastFailureWasHeldElsewhere() const override { return m_desktop->lastFailureWasHeldElsewhere(); }
    bool lastFailureAwaitsDesktopBinding() const override { return m_desktop->lastFailureAwaitsDesktopBinding(); }
    void ungrab(const HotKey& key) override { m_desktop->ungrab(key); }
    void setPressHandler(PressHandler handler) override { m_desktop->setPressHandler(std::move(handler)); }
    void setKeyboardChangeHandler(std::function<void()> handler) override
    {
        m_desktop->setKeyboardChangeHandler(std::move(handler));
    }

    std::map<HotKey, int> grabs;

private:
    std::unique_ptr<HotKeyGrabber> m_desktop;
};

}

using namespace hotKeyStartX11TestLocal;

// Each of the three keys is taken from the X server once and held: through
// the start, the first press (XTest's keyboard, a device of its own, makes
// the server tell of a keyboard change) and the editor that press opens (the
// real editor window). A grab let go and taken again would lose a press made
// in between; the second press still arrives.
TEST(HotKeyStartX11, TheKeysAreTakenOnceThroughStartTheFirstPressAndTheEditor)
{
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "no X display: run inside scripts/test-session";
        GTEST_SKIP() << "no X display";
    }
    auto x11 = X11HotKeyGrabber::forApplication();
    ASSERT_TRUE(x11);
    X11HotKeyGrabber& grabber = *x11;
    HotKeyCenter center(std::move(x11));
    auto defaults = Defaults::inMemory();
    defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    defaults->setBool("vesk.copyRawOnCapture", false);
    VeskEditorCoordinator editors;
    VeskCaptureSetup::Options options;
    options.hotKeys = &center;
    options.openEditor = [&editors](VeskDocument document, bool rawCopied, std::optional<QUuid> recentID) {
        editors.openEditor(std::move(document), std::nullopt, rawCopied, recentID);
    };
    VeskCaptureSetup setup(*defaults, options);
    setup.feature().start();
    ASSERT_EQ(setup.feature().registeredHotKeyModes().size(), 3u);
    EXPECT_EQ(grabber.takes(), 3) << "at start";

    // The whole screen at once: no overlay between the press and the editor.
    // Events run on for a while: late notices of the server arrive, and the
    // next press falls beyond the repeat window of one mode.
    const auto settle = [] {
        QElapsedTimer since;
        since.start();
        test::waitWithEvents([&since] { return since.elapsed() > 600; });
    };
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_EQ(QProcess::execute("xdotool", { "key", "ctrl+shift+3" }), 0);
        ASSERT_TRUE(test::waitWithEvents([&] {
            return editors.controllers().size() == std::size_t(press) && editors.controllers().back()->window()->isVisible();
        })) << "the press opened no editor";
        settle();
        EXPECT_EQ(grabber.takes(), 3) << "after the press and its editor";
    }
}

// The start as the app makes it: the controller set up with its real effects,
// its start (the keys, then the first-run record settled without asking),
// the tray's menu made, then the second that the quick retries would take.
// Each key reaches the desktop once, whatever the desktop answers: the grabs
// of X11, and GNOME's own shortcuts holding the keys for the app or not yet.
TEST(HotKeyStartX11, EachKeyReachesTheDesktopOnceAtStart)
{
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "no X display: run inside scripts/test-session";
        GTEST_SKIP() << "no X display";
    }
    const std::set<HotKey> startKeys { *VeskFeature::defaultHotKey(CaptureMode::area),
        *VeskFeature::defaultHotKey(CaptureMode::window), *VeskFeature::defaultHotKey(CaptureMode::fullscreen) };
    struct Case {
        const char* desktop;
        std::function<std::unique_ptr<HotKeyGrabber>()> grabber;
        bool taken;
    };
    const Case cases[] = {
        { "X11", [] { return std::unique_ptr<HotKeyGrabber>(X11HotKeyGrabber::forApplication()); }, true },
        { "GNOME, the app's shortcuts not added yet",
            [] { return std::make_unique<DesktopBoundHotKeyGrabber>([] { return std::set<HotKey> {}; }); }, false },
        { "GNOME, the app's shortcuts added",
            [&startKeys] { return std::make_unique<DesktopBoundHotKeyGrabber>([&startKeys] { return startKeys; }); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        auto counting = std::make_unique<CountingHotKeyGrabber>(c.grabber());
        CountingHotKeyGrabber& desktop = *counting;
        HotKeyCenter center(std::move(counting));
        auto defaults = Defaults::inMemory();
        VirtualClock clock;
        VeskCaptureSetup::Options options;
        options.hotKeys = &center;
        options.clock = &clock;
        options.openEditor = [](VeskDocument, bool, std::optional<QUuid>) { };
        {
            VeskCaptureSetup setup(*defaults, options);
            VeskFeature& feature = setup.feature();
            feature.start();
            std::unique_ptr<QMenu> menu(VeskStatusMenu::makeTrayMenu(feature, {}, clock));
            clock.advance(std::chrono::seconds(1));

            EXPECT_EQ(feature.registeredHotKeyModes().size(), c.taken ? 3u : 0u);
            EXPECT_EQ(desktop.grabs, (std::map<HotKey, int> { { *VeskFeature::defaultHotKey(CaptureMode::area), 1 },
                                         { *VeskFeature::defaultHotKey(CaptureMode::window), 1 },
                                         { *VeskFeature::defaultHotKey(CaptureMode::fullscreen), 1 } }));
        }
    }
}
