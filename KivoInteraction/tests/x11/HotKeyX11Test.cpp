// Global hot keys against the real X server of scripts/test-session, with key
// presses sent through XTest by xdotool and a second X client holding keys.

#include "KivoInteraction/HotKeyCenter.h"
#include "KivoInteraction/MenuKeyEquivalent.h"
#include "KivoInteraction/HotKeyError.h"
#include "KivoInteraction/X11HotKeyGrabber.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using kivo::HotKey;
using kivo::HotKeyCenter;
using kivo::HotKeyError;
using kivo::X11HotKeyGrabber;

namespace hotKeyX11TestLocal {

constexpr std::uint16_t numLockMask = XCB_MOD_MASK_2; // Xvfb's default map

bool runTool(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Runs the event loop until the condition holds; the bound only keeps a broken
// build from hanging.
bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Another application on the same display.
struct OtherClient {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    ~OtherClient() { xcb_disconnect(connection); }
    bool grab(std::uint8_t keycode, std::uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        std::free(error);
        return error == nullptr;
    }
    // Gives the key back and waits until the server has done so.
    void releaseAll(std::uint8_t keycode)
    {
        xcb_ungrab_key(connection, keycode, root, XCB_MOD_MASK_ANY);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    // Whether some other client holds the combination: a test grab fails with
    // BadAccess (and is given back at once when it succeeds).
    bool heldElsewhere(std::uint8_t keycode, std::uint16_t modifiers)
    {
        if (!grab(keycode, modifiers))
            return true;
        xcb_ungrab_key(connection, keycode, root, modifiers);
        xcb_flush(connection);
        return false;
    }
    std::uint16_t modifierState()
    {
        auto* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }
};

class HotKeyX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qGuiApp || QGuiApplication::platformName() != "xcb") {
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
                FAIL() << "no X display: run inside scripts/test-session";
            GTEST_SKIP() << "no X display";
        }
        auto grabber = X11HotKeyGrabber::forApplication();
        ASSERT_TRUE(grabber);
        m_grabber = grabber.get();
        m_center = std::make_unique<HotKeyCenter>(std::move(grabber));
    }
    void TearDown() override
    {
        m_center.reset();
        // Lock states off again for the next test.
        OtherClient probe;
        const auto state = probe.modifierState();
        if (state & XCB_MOD_MASK_LOCK)
            runTool("xdotool", { "key", "Caps_Lock" });
        if (state & numLockMask)
            runTool("xdotool", { "key", "Num_Lock" });
    }

    int pressesOf(const HotKey& key, std::uint32_t id, const QString& xdotoolKeys, int times = 1)
    {
        int count = 0;
        m_center->registerHotKey(key, id, [&count] { ++count; });
        for (int i = 0; i < times; ++i) {
            const int before = count;
            EXPECT_TRUE(runTool("xdotool", { "key", xdotoolKeys }));
            waitFor([&] { return count > before; });
        }
        m_center->unregister(id);
        return count;
    }

    X11HotKeyGrabber* m_grabber = nullptr;
    std::unique_ptr<HotKeyCenter> m_center;
};

const HotKey ctrlShift4 { 21, HotKey::commandBit | HotKey::shiftBit };
const HotKey ctrlShift5 { 23, HotKey::commandBit | HotKey::shiftBit };

}
using namespace hotKeyX11TestLocal;

TEST_F(HotKeyX11, PressArrivesWhateverLockIsOn)
{
    struct LockCase {
        const char* toggles; // keys pressed before the hot key, or none
        std::uint16_t expectedState;
    };
    const LockCase cases[] = {
        { nullptr, 0 },
        { "Num_Lock", numLockMask },
        { "Caps_Lock", static_cast<std::uint16_t>(numLockMask | XCB_MOD_MASK_LOCK) },
        { "Num_Lock", XCB_MOD_MASK_LOCK },
    };
    OtherClient probe;
    for (const auto& c : cases) {
        if (c.toggles)
            ASSERT_TRUE(runTool("xdotool", { "key", c.toggles }));
        ASSERT_TRUE(waitFor([&] { return (probe.modifierState() & (numLockMask | XCB_MOD_MASK_LOCK)) == c.expectedState; }))
            << "lock state " << probe.modifierState();
        EXPECT_EQ(pressesOf(ctrlShift4, 10, "ctrl+shift+4"), 1) << "locks " << c.expectedState;
    }
}

TEST_F(HotKeyX11, OtherModifiersOrAnUnregisteredKeyDoNotFire)
{
    int count = 0;
    m_center->registerHotKey(ctrlShift4, 10, [&count] { ++count; });
    // A control key press afterwards proves the earlier ones were delivered and ignored.
    int marker = 0;
    m_center->registerHotKey(ctrlShift5, 11, [&marker] { ++marker; });
    ASSERT_TRUE(runTool("xdotool", { "key", "ctrl+4", "ctrl+alt+shift+4", "ctrl+shift+5" }));
    ASSERT_TRUE(waitFor([&] { return marker == 1; }));
    EXPECT_EQ(count, 0);
}

TEST_F(HotKeyX11, KeyHeldByAnotherClientIsUnavailableAndThePartialGrabIsUndone)
{
    OtherClient other;
    // The other client holds only the Num Lock variant of Ctrl+Shift+5.
    ASSERT_TRUE(other.grab(14, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | numLockMask));
    try {
        m_center->registerHotKey(ctrlShift5, 11, [] { });
        ADD_FAILURE() << "registered a key another client holds";
    } catch (const HotKeyError& error) {
        EXPECT_EQ(error.kind(), HotKeyError::Case::heldElsewhere);
    }
    EXPECT_EQ(m_grabber->lastErrorCode(), 10) << "BadAccess";
    EXPECT_FALSE(m_center->isGrabbed(11));
    // Nothing of ours stayed behind: a third client can take the plain variant.
    OtherClient third;
    EXPECT_TRUE(third.grab(14, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

TEST_F(HotKeyX11, ReleasedKeyRegistersOnRetry)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(14, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    int count = 0;
    EXPECT_THROW(m_center->registerHotKey(ctrlShift5, 11, [&count] { ++count; }), HotKeyError);
    other.releaseAll(14);
    EXPECT_NO_THROW(m_center->reregisterAll());
    ASSERT_TRUE(runTool("xdotool", { "key", "ctrl+shift+5" }));
    EXPECT_TRUE(waitFor([&] { return count == 1; }));
}

TEST_F(HotKeyX11, WindowManagersOwnKeyIsUnavailable)
{
    // openbox binds Print in its default configuration.
    if (!runTool("pgrep", { "-x", "openbox" }))
        GTEST_SKIP() << "no openbox in this session";
    // openbox takes its keys again after any keyboard change (an earlier test's
    // xmodmap or setxkbmap), and a change it lost the race for leaves Print free:
    // a reconfigure binds its keys anew.
    ASSERT_TRUE(runTool("openbox", { "--reconfigure" }));
    OtherClient probe;
    ASSERT_TRUE(waitFor([&] { return probe.heldElsewhere(107, 0); })) << "openbox does not hold Print";
    EXPECT_THROW(m_center->registerHotKey(HotKey { 0x10001, 0 }, 12, [] { }), HotKeyError);
}

TEST_F(HotKeyX11, GrabsFollowAKeyboardMappingChange)
{
    int count = 0;
    m_center->registerHotKey(ctrlShift4, 10, [&count] { ++count; });
    const int renewalsBefore = m_grabber->renewals();
    OtherClient probe;
    const std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    // "4" moves to another key; the old key types F13 now. The grab must move with it.
    // Probing by grabbing races with the renewal (a probe holding the key for a
    // moment makes the renewal fail), so the server is asked only once the grabber
    // has followed the whole change.
    using KeyCodes = std::vector<std::uint8_t>;
    ASSERT_TRUE(runTool("xmodmap", { "-e", "keycode 191 = 4 dollar", "-e", "keycode 13 = F13" }));
    ASSERT_TRUE(waitFor([&] { return m_grabber->keyCodesOf(ctrlShift4) == KeyCodes { 191 }; }));
    EXPECT_TRUE(probe.heldElsewhere(191, ctrlShift));
    EXPECT_FALSE(probe.heldElsewhere(13, ctrlShift));
    EXPECT_GT(m_grabber->renewals(), renewalsBefore);
    ASSERT_TRUE(runTool("xdotool", { "key", "ctrl+shift+4" }));
    EXPECT_TRUE(waitFor([&] { return count == 1; }));
    ASSERT_TRUE(runTool("xmodmap", { "-e", "keycode 13 = 4 dollar", "-e", "keycode 191 = F13" }));
    ASSERT_TRUE(waitFor([&] { return m_grabber->keyCodesOf(ctrlShift4) == KeyCodes { 13 }; }));
    EXPECT_TRUE(probe.heldElsewhere(13, ctrlShift));
    EXPECT_FALSE(probe.heldElsewhere(191, ctrlShift));
    ASSERT_TRUE(runTool("xdotool", { "key", "ctrl+shift+4" }));
    EXPECT_TRUE(waitFor([&] { return count == 2; }));
}

TEST_F(HotKeyX11, MenuCharacterFollowsTheKeyboardLayout)
{
    EXPECT_EQ(kivo::keyboardLayoutCharacter(21), std::optional<std::u16string>(u"4"));
    // The French layout puts 1 on the shifted level of the key that types "&".
    ASSERT_TRUE(runTool("setxkbmap", { "fr" }));
    const auto french = kivo::keyboardLayoutCharacter(18);
    ASSERT_TRUE(runTool("setxkbmap", { "us" }));
    EXPECT_EQ(french, std::optional<std::u16string>(u"&"));
    EXPECT_EQ(kivo::keyboardLayoutCharacter(18), std::optional<std::u16string>(u"1"));
    const auto menu = kivo::menuKeyEquivalent(HotKey { 21, HotKey::commandBit | HotKey::shiftBit });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->keySequence().toString(QKeySequence::PortableText).toStdString(), "Ctrl+Shift+4");
}
