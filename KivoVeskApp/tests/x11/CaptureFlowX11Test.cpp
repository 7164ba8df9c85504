// The capture road on the real X server of scripts/test-session (two monitors
// of 1920 x 1080, openbox): a hot key pressed through XTest freezes the screens,
// the overlay opens on every monitor, a drag takes an area, and the editor
// receives exactly those pixels of a known pattern drawn on the root window.

#include "X11ClipboardFixture.h"
#include "testsupport/ModalQuestionWalk.h"

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "KivoVesk/FrameStyle.h"
#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayController.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/CaptureFlow/VeskCaptureSetup.h"
#include "KivoVeskApp/CaptureFlow/VeskCollisionNotice.h"
#include "KivoVeskApp/CaptureFlow/X11FramePresenter.h"
#include "KivoVeskApp/CaptureFlow/X11SharedBands.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace kivo;

namespace captureFlowX11TestLocal {

QRgb rootPattern(int x, int y)
{
    return qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256);
}

// Another client that paints the pattern straight onto the root window and may
// open a plain window of its own.
struct PatternClient {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

    ~PatternClient() { xcb_disconnect(connection); }

    void paintRoot()
    {
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, screen->root, 0, nullptr);
        const int width = screen->width_in_pixels;
        const int rows = 16;
        std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * rows);
        for (int top = 0; top < screen->height_in_pixels; top += rows) {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    band[static_cast<std::size_t>(y) * width + x] = rootPattern(x, top + y) & 0xffffff;
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, width, rows, 0, top, 0, 24,
                band.size() * 4, reinterpret_cast<const std::uint8_t*>(band.data()));
        }
        xcb_free_gc(connection, gc);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // The pattern as the root window's own background: the server paints it
    // again wherever the root is uncovered, as soon as it is.
    void patternRootBackground()
    {
        const int width = screen->width_in_pixels;
        const int height = screen->height_in_pixels;
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, width, height);
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, pixmap, 0, nullptr);
        const int rows = 16;
        std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * rows);
        for (int top = 0; top < height; top += rows) {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    band[static_cast<std::size_t>(y) * width + x] = rootPattern(x, top + y) & 0xffffff;
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, rows, 0, top, 0, 24,
                band.size() * 4, reinterpret_cast<const std::uint8_t*>(band.data()));
        }
        xcb_free_gc(connection, gc);
        const std::uint32_t values[] = { pixmap };
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, values);
        xcb_free_pixmap(connection, pixmap);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        sync();
    }
    void plainRootBackground()
    {
        const std::uint32_t values[] = { XCB_BACK_PIXMAP_NONE };
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, values);
        sync();
    }

    // A managed window with a title; openbox frames it and lists it.
    xcb_window_t openWindow(int x, int y, int width, int height, const char* title)
    {
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = { 0x3060a0 };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            std::strlen(title), title);
        xcb_map_window(connection, window);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return window;
    }

    // A window of the given WM_CLASS, as a screenshot tool shows while it captures:
    // override-redirect (full-screen overlays) or managed.
    xcb_window_t openClassWindow(const char* instanceAndClass, std::size_t length, bool overrideRedirect)
    {
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = { 0x202020, overrideRedirect ? 1u : 0u };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 50, 50, 200, 100, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(length), instanceAndClass);
        xcb_map_window(connection, window);
        sync();
        return window;
    }
    void closeWindow(xcb_window_t window)
    {
        xcb_destroy_window(connection, window);
        sync();
    }
    void unmapWindow(xcb_window_t window)
    {
        xcb_unmap_window(connection, window);
        sync();
    }
    // The close request a window manager or a task bar sends (WM_DELETE_WINDOW).
    void askToClose(xcb_window_t window)
    {
        const auto atom = [this](const char* name) {
            auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
            std::free(reply);
            return found;
        };
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        sync();
    }
    // Takes a key combination the way another program would; false on BadAccess.
    bool grabKey(std::uint8_t keycode, std::uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(connection, 1, screen->root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        std::free(error);
        return !error;
    }
    void releaseKey(std::uint8_t keycode, std::uint16_t modifiers)
    {
        xcb_ungrab_key(connection, keycode, screen->root, modifiers);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
};

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute("xdotool", arguments) == 0;
}

class CaptureFlowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "no X display: run inside scripts/test-session";
            GTEST_SKIP() << "no X display";
        }
        m_defaults = Defaults::inMemory();
        m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
        m_defaults->setBool("vesk.copyRawOnCapture", false);
        makeSetup();
        ASSERT_EQ(m_setup->feature().registeredHotKeyModes().size(), 3u);
    }
    void makeSetup(Clock* clock = nullptr)
    {
        m_setup.reset();
        m_hotKeys = std::make_unique<HotKeyCenter>(X11HotKeyGrabber::forApplication());
        VeskCaptureSetup::Options options;
        options.clock = clock;
        options.hotKeys = m_hotKeys.get();
        options.openEditor = [this](VeskDocument document, bool, std::optional<QUuid>) {
            m_opened.push_back(std::move(document));
        };
        m_setup = std::make_unique<VeskCaptureSetup>(*m_defaults, options);
        m_setup->feature().start();
        QObject::connect(&m_setup->overlays(), &CaptureOverlayController::overlayReady, [this] { ++m_ready; });
    }
    void TearDown() override
    {
        m_setup.reset();
        m_hotKeys.reset();
    }
    bool waitForOverlay()
    {
        return test::waitFor([this] { return m_ready > 0; });
    }

    std::shared_ptr<Defaults> m_defaults;
    std::unique_ptr<HotKeyCenter> m_hotKeys;
    std::unique_ptr<VeskCaptureSetup> m_setup;
    std::vector<VeskDocument> m_opened;
    int m_ready = 0;
};

}
using namespace captureFlowX11TestLocal;

TEST_F(CaptureFlowX11, HotKeyWithLocksOpensTheOverlayOnEveryMonitorAndADragTakesExactlyThosePixels)
{
    PatternClient pattern;
    pattern.paintRoot();
    ASSERT_TRUE(xdotool({ "key", "Num_Lock", "key", "Caps_Lock" }));
    ASSERT_TRUE(xdotool({ "mousemove", "100", "100", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    const auto& views = m_setup->overlays().views();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(views[1]->geometry(), QRect(1920, 0, 1920, 1080));
    for (auto* view : views)
        EXPECT_TRUE(view->isVisible());
    // The frozen still is the pattern, and none of our windows is in it.
    EXPECT_EQ(views[1]->display().image.pixel(80, 100), rootPattern(2000, 100));
    ASSERT_TRUE(xdotool({ "mousemove", "2000", "100", "mousedown", "1", "mousemove", "2050", "130", "mousemove", "2100",
        "160", "mouseup", "1" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_opened.empty(); }));
    xdotool({ "key", "Num_Lock", "key", "Caps_Lock" });
    ASSERT_EQ(m_opened.size(), 1u);
    const QImage image = m_opened[0].layers.at(0).image;
    ASSERT_EQ(image.size(), QSize(100, 60));
    int mismatches = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            mismatches += (image.pixel(x, y) & 0xffffff) != (rootPattern(2000 + x, 100 + y) & 0xffffff);
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(m_setup->overlays().views().empty());
    EXPECT_FALSE(m_setup->feature().isCapturing());
}

TEST_F(CaptureFlowX11, EscapeClosesTheOverlayAndOpensNothing)
{
    ASSERT_TRUE(xdotool({ "mousemove", "500", "500", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }));
    EXPECT_TRUE(m_setup->overlays().views().empty());
    EXPECT_TRUE(m_opened.empty());
}

// The key pressed again at once after Escape reaches the server while the
// overlay still holds the keyboard, so the server hands it to the overlay's
// window rather than to the key's grab: it still opens the next overlay, round
// after round.
TEST_F(CaptureFlowX11, ThePressRightAfterEscapeOpensTheNextOverlay)
{
    VirtualClock clock;
    makeSetup(&clock);
    m_ready = 0;
    ASSERT_TRUE(xdotool({ "mousemove", "500", "500", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        m_ready = 0;
        ASSERT_TRUE(xdotool({ "key", "--delay", "0", "Escape", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay()) << "the press right after Escape was lost";
    }
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }));
    EXPECT_TRUE(m_setup->overlays().views().empty());
    EXPECT_TRUE(m_opened.empty());
    m_setup.reset(); // before the clock it was given
}

// The key pressed again while the overlay is up, then Escape at once: the
// server hands both to the overlay's window and the app reads them together.
// The press was made over the overlay, so once Escape has closed it nothing
// opens again, round after round.
TEST_F(CaptureFlowX11, ThePressOverTheOverlayThenEscapeEndsTheCapture)
{
    VirtualClock clock;
    makeSetup(&clock);
    const auto beforeTheClock = qScopeGuard([this] { m_setup.reset(); }); // the setup goes before the clock it was given
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        m_ready = 0;
        ASSERT_TRUE(xdotool({ "mousemove", "500", "500", "key", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay());
        ASSERT_TRUE(xdotool({ "key", "--delay", "0", "ctrl+shift+4", "Escape" }));
        ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }, 5000)) << "Escape did not end the capture";
        test::waitFor([] { return false; }, 100); // a press posted for later would open the overlay meanwhile
        ASSERT_FALSE(m_setup->feature().isCapturing()) << "the capture came back after Escape";
        EXPECT_TRUE(m_setup->overlays().views().empty());
    }
    EXPECT_TRUE(m_opened.empty());
}

// Every way the desktop can close the overlay ends the capture as Escape does,
// and the very next press of the key opens the overlay again: the key's
// repeat window (the clock here never moves) guards only an overlay that is
// still coming or up.
TEST_F(CaptureFlowX11, TheOverlayClosedByTheDesktopEndsTheCaptureAndTheNextPressOpensItAgain)
{
    VirtualClock clock;
    makeSetup(&clock);
    PatternClient other;
    struct Close {
        const char* how;
        std::function<void(xcb_window_t overlay)> close;
    };
    const Close closes[] = {
        { "Escape", [](xcb_window_t) { EXPECT_TRUE(xdotool({ "key", "Escape" })); } },
        { "Alt+F4", [](xcb_window_t) { EXPECT_TRUE(xdotool({ "key", "alt+F4" })); } },
        { "a close request", [&](xcb_window_t overlay) { other.askToClose(overlay); } },
        { "unmapped by another client", [&](xcb_window_t overlay) { other.unmapWindow(overlay); } },
        { "destroyed by another client", [&](xcb_window_t overlay) { other.closeWindow(overlay); } },
        { "Escape after the others", [](xcb_window_t) { EXPECT_TRUE(xdotool({ "key", "Escape" })); } },
    };
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        m_ready = 0;
        ASSERT_TRUE(xdotool({ "mousemove", "2500", "500", "key", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay()) << "the press after the last overlay went opened none";
        const auto& views = m_setup->overlays().views();
        ASSERT_EQ(views.size(), 2u);
        close(static_cast<xcb_window_t>(views[1]->winId()));
        ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); })) << "the capture never ended";
        EXPECT_TRUE(m_setup->overlays().views().empty());
        EXPECT_TRUE(m_opened.empty());
    }
    m_setup.reset(); // before the clock it was given
}

TEST_F(CaptureFlowX11, WindowModePicksTheWindowUnderThePointer)
{
    PatternClient other;
    other.openWindow(300, 200, 400, 300, "Pattern Window");
    ASSERT_TRUE(test::waitFor([] {
        QProcess search;
        search.start("xdotool", { "search", "--name", "Pattern Window" });
        search.waitForFinished();
        return search.exitCode() == 0;
    }));
    ASSERT_TRUE(xdotool({ "mousemove", "1000", "900", "key", "ctrl+shift+5" }));
    ASSERT_TRUE(waitForOverlay());
    // The window manager placed and framed it: aim at where the overlay lists it.
    const auto& listed = m_setup->overlays().windows();
    const auto found = std::find_if(listed.begin(), listed.end(), [](const CapturableWindow& w) { return w.title == "Pattern Window"; });
    ASSERT_NE(found, listed.end());
    const QRectF frame = found->frame;
    const QPoint centre = frame.center().toPoint();
    ASSERT_TRUE(xdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()) }));
    ASSERT_TRUE(test::waitFor([this] {
        const auto& views = m_setup->overlays().views();
        return !views.empty() && views[0]->highlightedWindow().has_value();
    }));
    EXPECT_EQ(m_setup->overlays().views()[0]->highlightedWindow()->title, "Pattern Window");
    ASSERT_TRUE(xdotool({ "click", "1" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened[0].frame, FrameStyle::standard);
    const QImage image = m_opened[0].layers.at(0).image;
    EXPECT_EQ(image.size(), frame.size().toSize());
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xffffff, 0x3060a0u);
}

TEST_F(CaptureFlowX11, AKeyAnotherClientHoldsBringsTheNoticeNamingTheKey)
{
    m_setup.reset();
    m_hotKeys.reset();
    PatternClient other;
    // Ctrl+Shift+5 (key code 14 here) taken first by another program.
    ASSERT_TRUE(other.grabKey(14, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    makeSetup();
    EXPECT_EQ(m_setup->feature().registeredHotKeyModes().size(), 2u);
    // Told once the bounded retries are over, not before.
    ASSERT_TRUE(test::waitFor([this] { return m_setup->collisionNotice().isVisible(); }));
    EXPECT_EQ(m_setup->collisionNotice().bodyText(),
        QStringLiteral("Its Ctrl+Shift+5 shortcut is taken by another program. Free it there, or change Kivo’s shortcut."));
    EXPECT_FALSE(m_setup->collisionNotice().offersKeyboardSettings());
    // Given back before the next test registers its keys (a disconnect frees it later).
    other.releaseKey(14, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
}

TEST_F(CaptureFlowX11, AScreenshotToolsWindowOnScreenLeavesOurHotKeyCaptureAlone)
{
    // A key grab is exclusive: with another screenshot tool's window up (its
    // main window, a settings window, an override-redirect one), the press
    // still reached us and the capture goes on, with no notice then or after.
    PatternClient tool;
    static const char ksnip[] = "ksnip\0ksnip";
    static const char flameshot[] = "flameshot\0flameshot";
    const xcb_window_t managed = tool.openClassWindow(ksnip, sizeof ksnip, false);
    const xcb_window_t overlay = tool.openClassWindow(flameshot, sizeof flameshot, true);
    ASSERT_TRUE(xdotool({ "mousemove", "500", "500", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    ASSERT_TRUE(xdotool({ "mousemove", "600", "600", "mousedown", "1", "mousemove", "650", "630", "mousemove", "700",
        "660", "mouseup", "1" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_opened.empty(); }));
    tool.closeWindow(overlay);
    tool.closeWindow(managed);
    EXPECT_FALSE(m_setup->collisionNotice().isVisible());
    EXPECT_FALSE(m_setup->feature().systemShortcutsKnownOn());
    EXPECT_EQ(m_opened.at(0).layers.at(0).image.size(), QSize(100, 60));
}

TEST_F(CaptureFlowX11, OurOwnWindowsStepAsideForTheStillsAndComeBackWhereTheyWere)
{
    PatternClient pattern;
    pattern.patternRootBackground();
    // One of our windows over the desktop, as the launcher or an editor stands.
    QWidget ours;
    ours.setWindowTitle(QStringLiteral("Ours over the desktop"));
    ours.setAutoFillBackground(true);
    QPalette palette = ours.palette();
    palette.setColor(QPalette::Window, QColor(0, 200, 0));
    ours.setPalette(palette);
    ours.setGeometry(400, 300, 320, 200);
    ours.show();
    ASSERT_TRUE(test::waitFor([&ours] { return ours.windowHandle() && ours.windowHandle()->isExposed(); }));
    const QRect placed = ours.geometry();
    ASSERT_TRUE(xdotool({ "mousemove", "100", "100", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    // The still shows the desktop where our window stood: no hole, no window.
    const QImage still = m_setup->overlays().views()[0]->display().image;
    int holes = 0;
    int mismatches = 0;
    for (int y = placed.top(); y <= placed.bottom(); y += 7)
        for (int x = placed.left(); x <= placed.right(); x += 7) {
            holes += qAlpha(still.pixel(x, y)) != 255;
            mismatches += (still.pixel(x, y) & 0xffffff) != (rootPattern(x, y) & 0xffffff);
        }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(mismatches, 0);
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }));
    ASSERT_TRUE(test::waitFor([&ours] { return ours.isVisible() && ours.windowHandle()->isExposed(); }));
    EXPECT_TRUE(test::waitFor([&ours, placed] { return ours.geometry() == placed; }))
        << "back at " << ours.geometry().x() << "," << ours.geometry().y();
    pattern.plainRootBackground();
}

// The user presses the capture key while an editor's modal question is up
// ("save changes?", in its exec()): the still shows the desktop where the
// question stood, the overlay takes the keys, and once the capture ends the
// question is back where it was and the button then pressed is its answer.
TEST_F(CaptureFlowX11, AModalQuestionUpStepsAsideForTheStillAndKeepsItsAnswer)
{
    PatternClient pattern;
    pattern.patternRootBackground();
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Ours over the desktop"));
    editor.setGeometry(300, 200, 500, 360);
    editor.show();
    ASSERT_TRUE(test::waitFor([&editor] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Kivo Vesk"), QStringLiteral("Save changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &editor);
    const auto walk = [&] {
        ASSERT_TRUE(test::waitFor([&question] { return question.windowHandle() && question.windowHandle()->isExposed(); }));
        const QRect placed = question.geometry();
        ASSERT_TRUE(xdotool({ "mousemove", "100", "100", "key", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay());
        const QImage still = m_setup->overlays().views()[0]->display().image;
        int mismatches = 0;
        for (int y = placed.top(); y <= placed.bottom(); y += 5)
            for (int x = placed.left(); x <= placed.right(); x += 5)
                mismatches += (still.pixel(x, y) & 0xffffff) != (rootPattern(x, y) & 0xffffff);
        EXPECT_EQ(mismatches, 0) << "the question is in the still";
        EXPECT_TRUE(question.isVisible()) << "the question was ended";
        ASSERT_TRUE(xdotool({ "key", "Escape" }));
        EXPECT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); })) << "Escape did not reach the overlay";
        EXPECT_TRUE(test::waitFor([&question] { return question.windowHandle()->isExposed(); })) << "the question did not come back";
        EXPECT_TRUE(test::waitFor([&question, placed] { return question.geometry() == placed; }))
            << "back at " << question.geometry().x() << "," << question.geometry().y();
    };
    EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
    pattern.plainRootBackground();
}

// A question modal to the whole app that the user cannot see when the
// capture key is pressed (minimised, or on another desktop): the overlay
// still takes the keys, Escape ends it, and the question stays where the
// user put it and keeps its answer. The overlay holds the pointer and the
// keyboard: blocked by the question, it left the user no way out.
TEST_F(CaptureFlowX11, AQuestionForTheWholeAppOffTheScreenBlocksNotTheOverlay)
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("The file couldn't be opened."),
        QMessageBox::Discard | QMessageBox::Cancel);
    question.setWindowModality(Qt::ApplicationModal);
    const auto walk = [&] {
        ASSERT_TRUE(test::waitFor([&question] { return question.windowHandle() && question.windowHandle()->isExposed(); }));
        ASSERT_TRUE(xdotool({ "windowminimize", QString::number(question.winId()) }));
        ASSERT_TRUE(test::waitFor([&question] { return !question.windowHandle()->isExposed(); }));
        ASSERT_TRUE(xdotool({ "mousemove", "100", "100", "key", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay());
        ASSERT_TRUE(xdotool({ "key", "Escape" }));
        EXPECT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); })) << "Escape did not reach the overlay";
        EXPECT_TRUE(question.isVisible()) << "the question was ended";
        EXPECT_FALSE(question.windowHandle()->isExposed()) << "the minimised question came back on the screen";
        EXPECT_EQ(QApplication::activeModalWidget(), &question) << "the question no longer blocks the app";
    };
    EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
}

namespace {

// Overlay windows that exist, shown or hidden.
long captureFlowOverlayWindows()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return qobject_cast<CaptureOverlayView*>(w); });
}

// Pixels of the frozen stills that differ from the root's pattern.
long captureFlowStillMismatches(const std::vector<CaptureOverlayView*>& views)
{
    long mismatches = 0;
    for (const CaptureOverlayView* view : views) {
        const QImage& still = view->display().image;
        const QPoint origin = view->geometry().topLeft();
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x)
                mismatches += (still.pixel(x, y) & 0xffffff) != (rootPattern(origin.x() + x, origin.y() + y) & 0xffffff);
    }
    return mismatches;
}

// The screen as the X server shows it now, in a rectangle of the root.
QImage captureFlowScreen(PatternClient& client, const QRect& rect)
{
    QImage image(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y) {
        auto* reply = xcb_get_image_reply(client.connection,
            xcb_get_image(client.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, client.screen->root,
                static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y() + y),
                static_cast<std::uint16_t>(rect.width()), 1, ~0u),
            nullptr);
        if (!reply)
            return {};
        std::memcpy(image.scanLine(y), xcb_get_image_data(reply), static_cast<std::size_t>(rect.width()) * 4);
        std::free(reply);
    }
    return image;
}

// Pixels of the screen in the rectangle that are not the root's pattern,
// dimmed under 45 % black as the overlay draws it (or undimmed).
long captureFlowScreenMismatches(PatternClient& client, const QRect& rect, bool dimmed)
{
    QImage expected(rect.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            expected.setPixel(x, y, rootPattern(rect.x() + x, rect.y() + y));
    if (dimmed) {
        QPainter painter(&expected);
        painter.fillRect(expected.rect(), QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
    }
    const QImage shown = captureFlowScreen(client, rect);
    if (shown.isNull())
        return rect.width() * rect.height();
    long mismatches = 0;
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            mismatches += (shown.pixel(x, y) & 0xffffff) != (expected.pixel(x, y) & 0xffffff);
    return mismatches;
}

}

// A capture after a pause: the overlay's windows and the stills' memory were
// given back, the hot key readies them again while the stills are taken
// (plain GetImage, no fresh shared segment), and the overlay shows every pixel
// of the screen on both monitors. When the overlay says it is ready its first
// frame is on the screen, dimmed, pixel for pixel, and a drag's undimmed area
// reaches the screen too; after the next pause the windows go again.
TEST_F(CaptureFlowX11, AfterAPauseTheOverlayShowsTheWholeScreenAndItsWindowsGoAgain)
{
    VirtualClock clock;
    makeSetup(&clock);
    PatternClient pattern;
    pattern.patternRootBackground(); // painted again where the overlay uncovers it
    const long before = captureFlowOverlayWindows();
    for (int capture = 0; capture < 2; ++capture) {
        SCOPED_TRACE(capture == 0 ? "first capture" : "after a pause");
        m_ready = 0;
        ASSERT_TRUE(xdotool({ "mousemove", "300", "300", "key", "ctrl+shift+4" }));
        ASSERT_TRUE(waitForOverlay());
        ASSERT_EQ(m_setup->overlays().views().size(), 2u);
        EXPECT_EQ(captureFlowStillMismatches(m_setup->overlays().views()), 0);
        EXPECT_EQ(captureFlowOverlayWindows(), before + 2);
        // Away from the loupe (at the pointer) and the instruction (low in
        // the middle): the frozen screen under the dim, on both monitors.
        for (const CaptureOverlayView* view : m_setup->overlays().views()) {
            const QRect frame = view->geometry();
            const QRect away(frame.x() + frame.width() * 3 / 5, frame.y(), frame.width() * 2 / 5, frame.height() * 3 / 4);
            EXPECT_EQ(captureFlowScreenMismatches(pattern, away, true), 0) << "first frame on the monitor at " << frame.x();
        }
        // A drag on the first monitor: its inside (clear of the outline and
        // the handles) shows the screen undimmed once the frame arrives.
        ASSERT_TRUE(xdotool({ "mousemove", "1300", "200", "mousedown", "1", "mousemove", "1500", "400", "mousemove",
            "1700", "500" }));
        const QRect inside(1320, 220, 360, 200);
        EXPECT_TRUE(test::waitFor([&] { return captureFlowScreenMismatches(pattern, QRect(1500, 300, 8, 8), false) == 0; }));
        EXPECT_EQ(captureFlowScreenMismatches(pattern, inside, false), 0);
        ASSERT_TRUE(xdotool({ "key", "Escape", "mouseup", "1" }));
        ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }));
        EXPECT_EQ(m_setup->overlays().spareViewCount(), 2u);

        clock.advance(std::chrono::milliseconds(CaptureOverlayController::spareViewMilliseconds));
        EXPECT_EQ(m_setup->overlays().spareViewCount(), 0u);
        EXPECT_EQ(captureFlowOverlayWindows(), before);
    }
    EXPECT_TRUE(m_opened.empty());
    pattern.plainRootBackground();
}

namespace captureFlowX11TestLocal {

// The System V shared memory this process has attached, by start address:
// each segment's size as mapped.
std::map<std::string, std::size_t> attachedSharedSegments()
{
    std::map<std::string, std::size_t> segments;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/SYSV") == std::string::npos)
            continue;
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || space < dash)
            continue;
        const std::size_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        const std::size_t end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        segments[line.substr(0, dash)] = end - start;
    }
    return segments;
}

}

// On Full HD monitors (the test display's two) the still of the first press
// after the start and after a pause reads through shared memory made at the
// start, and the frame goes through the shared bands, as on a 4K monitor:
// the segments are there before the first press and the same ones stay
// through a capture and the idle time after it, where the still's band went
// back after 5 s and the first still after every pause and the frames went
// through the socket. The overlay shows the screen exactly after the pause
// (AfterAPauseTheOverlayShowsTheWholeScreenAndItsWindowsGoAgain).
TEST_F(CaptureFlowX11, AFullHDStillAndFrameKeepTheirSharedMemoryThroughAPause)
{
    VirtualClock clock;
    makeSetup(&clock);
    const auto beforeTheClock = qScopeGuard([this] { m_setup.reset(); });
    const std::size_t stillBand = std::size_t(4) << 20; // the stills' band segment
    auto ofSize = [](const std::map<std::string, std::size_t>& segments, std::size_t bytes) {
        std::map<std::string, std::size_t> found;
        for (const auto& [start, size] : segments)
            if (size == bytes)
                found.emplace(start, size);
        return found;
    };
    EXPECT_TRUE(X11FramePresenter::sharesBands()) << "the frame goes through the socket";
    EXPECT_EQ(ofSize(attachedSharedSegments(), X11SharedBands::segmentBytes).size(), 2u);
    ASSERT_TRUE(test::waitFor([&] { return !ofSize(attachedSharedSegments(), stillBand).empty(); }))
        << "no segment for the stills was made at the start";
    const std::map<std::string, std::size_t> atTheStart = attachedSharedSegments();

    ASSERT_TRUE(xdotool({ "mousemove", "300", "300", "key", "ctrl+shift+4" }));
    ASSERT_TRUE(waitForOverlay());
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(test::waitFor([this] { return !m_setup->feature().isCapturing(); }));
    clock.advance(std::chrono::milliseconds(CaptureOverlayController::spareViewMilliseconds));
    QCoreApplication::processEvents();

    const std::map<std::string, std::size_t> afterThePause = attachedSharedSegments();
    EXPECT_EQ(ofSize(afterThePause, stillBand), ofSize(atTheStart, stillBand)) << "the stills' segment went or was made anew";
    EXPECT_EQ(ofSize(afterThePause, X11SharedBands::segmentBytes), ofSize(atTheStart, X11SharedBands::segmentBytes));
}
