/*
 * Runs the grabber against a mock portal on a private D-Bus bus and checks both directions: which
 * shortcuts it binds, and which presses it lets through. The suite starts one bus and one mock for
 * its cases, so the mock's state carries over from case to case. Each bus case builds a Watched,
 * grabs or ungrabs keys, waits for the bound handler to answer, then asks the mock through
 * callPortal what reached it. Presses travel the other way: press makes the mock signal one, and
 * the press handler records what the grabber accepted. The last case needs no bus and checks the
 * shortcut identifiers alone.
 */
#include "KivoInteraction/PortalHotKeyGrabber.h"

#include "KivoCore/tests/DBusMockBus.h"
#include "KivoInteraction/HotKeyKeys.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace kivo {
namespace {

constexpr const char* globalShortcutsTestInterface = "org.kivo.test.GlobalShortcuts";
const HotKey portalAreaKey { 21, HotKey::commandBit | HotKey::shiftBit };
const HotKey portalPrintKey { HotKeyKeys::printKeyCode, HotKey::optionBit | HotKey::controlBit };

// A private bus with python3-dbusmock standing in for the desktop's portal
// (the template beside this file), shared by the suite's cases.
class PortalHotKeyGrabberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new test::DBusMockBus();
        // The mock is started only on a running bus. If either step fails, portalUp stays false
        // and SetUp deals with it before each case.
        portalUp = bus->isRunning()
            && bus->startMock({ "--template", KIVO_INTERACTION_TEST_DIR "/global_shortcuts_portal.py" }, "org.freedesktop.portal.Desktop");
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(portalUp, "dbus-daemon, python3-dbusmock and python3-gi");
    }

    // Calls the mock's test interface, not the one applications use. The call blocks for up to 10
    // seconds without running the event loop, and a failure comes back as an error message, not an
    // exception.
    static QDBusMessage callPortal(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            globalShortcutsTestInterface, method);
        call.setArguments(arguments);
        return bus->connection().call(call, QDBus::Block, 10000);
    }
    static nlohmann::json lastBind()
    {
        // The mock answers with JSON text. A failed call leaves an empty string here, and parse
        // then throws, which fails the case.
        return nlohmann::json::parse(callPortal("LastBind").arguments().value(0).toString().toStdString());
    }
    static void press(const std::string& session, const QString& id)
    {
        // The session is wrapped as an object path because D-Bus gives paths a type of their own,
        // distinct from strings.
        const QDBusMessage reply = callPortal("Press", { QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session))), id });
        // A fatal assertion in a helper leaves the helper alone; the calling case runs on after
        // it.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // A grabber on the private bus that counts the desktop's answers and the presses.
    struct Watched {
        PortalHotKeyGrabber grabber { QString::fromStdString(bus->address()) };
        int answers = 0;
        bool lastOk = false;
        std::vector<HotKey> presses;
        Watched()
        {
            // Both handlers capture this, so a Watched has to stay where it was built.
            grabber.setBoundHandler([this](bool ok) {
                ++answers;
                lastOk = ok;
            });
            grabber.setPressHandler([this](const HotKey& key) { presses.push_back(key); });
        }
        // The count is a running total, not a number of new answers: after a first answer,
        // waitForAnswer(2) waits for one more.
        bool waitForAnswer(int count) { return test::DBusMockBus::waitUntil([&] { return answers >= count; }, 30000); }
    };

    static inline test::DBusMockBus* bus = nullptr;
    static inline bool portalUp = false;
};

TEST_F(PortalHotKeyGrabberTest, TheKeysGoAsPreferredTriggersAndTheSessionsPressesComeBack)
{
    EXPECT_TRUE(PortalHotKeyGrabber::isOffered(QString::fromStdString(bus->address())));
    Watched watched;
    ASSERT_TRUE(watched.grabber.grab(portalAreaKey));
    ASSERT_TRUE(watched.grabber.grab(portalPrintKey));
    ASSERT_TRUE(watched.waitForAnswer(1));
    EXPECT_EQ(watched.answers, 1) << "two grabs in one turn make one request";
    ASSERT_TRUE(watched.lastOk);

    const auto bind = lastBind();
    const std::string session = bind.at("session");
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(session.rfind("/org/freedesktop/portal/desktop/session/", 0), 0u) << session;
    EXPECT_EQ(bind.at("parent_window"), "");
    const auto& shortcuts = bind.at("shortcuts");
    ASSERT_EQ(shortcuts.size(), 2u);
    // The identifier is the key code and then the modifier bits: 21, and 768 for command and shift
    // together.
    EXPECT_EQ(shortcuts[0][0], "hotkey-21-768");
    // The command bit becomes CTRL and key code 21 is spelled as the 4 key.
    EXPECT_EQ(shortcuts[0][1].at("preferred_trigger"), "CTRL+SHIFT+4");
    EXPECT_EQ(shortcuts[0][1].at("description"), "Kivo Vesk shortcut Ctrl+Shift+4");
    EXPECT_EQ(shortcuts[1][0], PortalHotKeyGrabber::shortcutId(portalPrintKey).toStdString());
    // The option bit becomes ALT and the control bit LOGO.
    EXPECT_EQ(shortcuts[1][1].at("preferred_trigger"), "ALT+LOGO+Print");
    EXPECT_EQ(watched.grabber.boundTriggers(),
        (std::map<HotKey, std::string> { { portalAreaKey, "CTRL+SHIFT+4" }, { portalPrintKey, "ALT+LOGO+Print" } }));

    // Another client's session and an unknown shortcut are not ours; the
    // desktop's signals arrive in order, so when our press has come the others
    // would have too.
    press("/org/freedesktop/portal/desktop/session/other/client", "hotkey-21-768");
    press(session, "hotkey-99-0");
    press(session, "hotkey-21-768");
    ASSERT_TRUE(test::DBusMockBus::waitUntil([&] { return !watched.presses.empty(); }));
    EXPECT_EQ(watched.presses, std::vector<HotKey> { portalAreaKey });
}

TEST_F(PortalHotKeyGrabberTest, AChangedSetIsBoundInANewSessionAndTheOldOneIsClosed)
{
    Watched watched;
    watched.grabber.grab(portalAreaKey);
    watched.grabber.grab(portalPrintKey);
    ASSERT_TRUE(watched.waitForAnswer(1));
    const std::string first = lastBind().at("session");

    // Nothing but the ungrab happens here, so the second answer shows that giving one key back
    // starts a bind by itself.
    watched.grabber.ungrab(portalPrintKey);
    ASSERT_TRUE(watched.waitForAnswer(2));
    const auto bind = lastBind();
    const std::string second = bind.at("session");
    EXPECT_NE(second, first);
    ASSERT_EQ(bind.at("shortcuts").size(), 1u);
    EXPECT_EQ(bind.at("shortcuts")[0][0], "hotkey-21-768");
    const QStringList closed = callPortal("Closed").arguments().value(0).toStringList();
    EXPECT_TRUE(closed.contains(QString::fromStdString(first))) << closed.join(' ').toStdString();
    EXPECT_EQ(watched.grabber.boundTriggers().size(), 1u);

    // The old session's press and the key given back are not pressed any more.
    press(first, "hotkey-21-768");
    press(second, PortalHotKeyGrabber::shortcutId(portalPrintKey));
    press(second, "hotkey-21-768");
    ASSERT_TRUE(test::DBusMockBus::waitUntil([&] { return !watched.presses.empty(); }));
    EXPECT_EQ(watched.presses, std::vector<HotKey> { portalAreaKey });
}

// The tray menu gives every key back while it is open and takes them again
// when it closes: the desktop (which may ask the user) hears nothing of it.
TEST_F(PortalHotKeyGrabberTest, KeysGivenBackAndTakenAgainAskTheDesktopNothing)
{
    Watched watched;
    watched.grabber.grab(portalAreaKey);
    ASSERT_TRUE(watched.waitForAnswer(1));
    // Read after the first answer, so that bind is already counted. The mock is shared by the
    // suite, so the test compares with this number instead of assuming 1.
    const unsigned bindsBefore = callPortal("BindCount").arguments().value(0).toUInt();

    watched.grabber.ungrab(portalAreaKey);
    watched.grabber.grab(portalAreaKey);
    QCoreApplication::processEvents(); // a bind the two would start goes out now
    // A real change afterwards is bound; the serial worker sends any earlier bind first.
    watched.grabber.grab(portalPrintKey);
    ASSERT_TRUE(watched.waitForAnswer(2));
    EXPECT_EQ(callPortal("BindCount").arguments().value(0).toUInt(), bindsBefore + 1);
    // A bind carries the whole set of keys, not just the newly grabbed one.
    EXPECT_EQ(lastBind().at("shortcuts").size(), 2u);
}

TEST(PortalHotKeyGrabber, ShortcutIdentifiersReadBackAsTheirKeysAndNothingElse)
{
    // Zero for both parts is a valid key and must survive the round trip.
    for (const HotKey& key : { portalAreaKey, portalPrintKey, HotKey { 0, 0 } })
        EXPECT_EQ(PortalHotKeyGrabber::keyOfShortcutId(PortalHotKeyGrabber::shortcutId(key)), key);
    // The rejected texts have missing or extra parts, a key code that is no number, modifier bits
    // of 1, another prefix or a doubled dash.
    for (const char* id : { "", "hotkey", "hotkey-21", "hotkey-21-768-1", "hotkey-x-768", "hotkey-21-1", "other-21-768", "hotkey--21-768" })
        EXPECT_FALSE(PortalHotKeyGrabber::keyOfShortcutId(id).has_value()) << id;
}

}
}
