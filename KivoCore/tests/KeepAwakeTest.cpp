/*
 * Checks keep-awake from the stored text of a length to the locks it holds on the system. The
 * tests of AwakeLength and LowBatteryRule are plain calculations with fixed times and numbers. The
 * last two start mock login1, ScreenSaver and UPower services on a bus of their own, let the real
 * classes talk to them, and look at the held locks from the outside. In the session test a battery
 * change travels from the mock through the power source to KeepAwakeSession, which then lets its
 * lock go. Such changes arrive asynchronously, so those checks wait for a condition.
 */
#include "KivoCore/Power/AwakeLength.h"
#include "KivoCore/Power/PowerAssertions.h"
#include "KivoCore/Power/PowerSourceMonitor.h"

#include "DBusMockBus.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimeZone>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kivo {
namespace {

TEST(AwakeLength, TextFormsReadAndWrite)
{
    struct Case {
        const char* text;
        std::optional<AwakeLength> expected;
    };
    // Minutes run from 1 to 1440, which is one day, hours from 0 to 23 and clock minutes from 0 to
    // 59. A plus sign and a leading zero are accepted, a blank is not, and a number too large for
    // an integer is refused instead of wrapping round.
    const Case cases[] = {
        { "m:1", AwakeLength::forMinutes(1) }, { "m:1440", AwakeLength::forMinutes(1440) },
        { "m:0", std::nullopt }, { "m:1441", std::nullopt }, { "m:", std::nullopt }, { "m:5:", std::nullopt }, { "M:5", std::nullopt },
        { "m:+5", AwakeLength::forMinutes(5) }, { "m:05", AwakeLength::forMinutes(5) }, { "m: 5", std::nullopt },
        { "m:99999999999999999999", std::nullopt },
        { "u:23:59", AwakeLength::untilTime(23, 59) }, { "u:0:0", AwakeLength::untilTime(0, 0) },
        { "u:24:00", std::nullopt }, { "u:07:60", std::nullopt }, { "u:-1:00", std::nullopt }, { "u::05", std::nullopt }, { "u:07", std::nullopt },
        { "indefinite", AwakeLength::indefinitely() }, { "Indefinite", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AwakeLength::fromStorageValue(c.text), c.expected) << c.text;
    // Writing pads to two digits, although reading takes "u:0:0" as well.
    EXPECT_EQ(AwakeLength::untilTime(7, 5).storageValue(), "u:07:05");
    EXPECT_EQ(AwakeLength::fromStorageValue("u:07:05"), AwakeLength::untilTime(7, 5));
}

TEST(AwakeLength, DeadlinesAndRemainingTimeTexts)
{
    QTimeZone utc = QTimeZone::utc();
    QDateTime ten(QDate(2026, 3, 10), QTime(10, 0), utc);
    EXPECT_EQ(AwakeLength::forMinutes(90).deadline(ten), QDateTime(QDate(2026, 3, 10), QTime(11, 30), utc));
    // At 10:00 the time 09:00 has passed, so the deadline is on the next day. Asking for exactly
    // 10:00 also means tomorrow, not a length of zero.
    EXPECT_EQ(AwakeLength::untilTime(9, 0).deadline(ten), QDateTime(QDate(2026, 3, 11), QTime(9, 0), utc));
    EXPECT_EQ(AwakeLength::untilTime(10, 0).deadline(ten), QDateTime(QDate(2026, 3, 11), QTime(10, 0), utc));
    EXPECT_EQ(AwakeLength::untilTime(18, 30).deadline(ten), QDateTime(QDate(2026, 3, 10), QTime(18, 30), utc));
    EXPECT_EQ(AwakeLength::indefinitely().deadline(ten), std::nullopt);

    auto minutes = AwakeLength::forMinutes(120);
    // 65 minutes are shown as 1 hour and 5 minutes. The hour form starts at exactly 60.
    EXPECT_EQ(awakeStateSuffix(minutes, ten.addSecs(65 * 60), ten), "1 hr, 05 min");
    EXPECT_EQ(awakeStateSuffix(minutes, ten.addSecs(60 * 60), ten), "1 hr, 00 min");
    // A started minute counts as a whole one: 45 minutes and 30 seconds read as 46. A deadline
    // already past reads as 0, never as a negative number.
    EXPECT_EQ(awakeStateSuffix(minutes, ten.addSecs(45 * 60 + 30), ten), "46 min");
    EXPECT_EQ(awakeStateSuffix(minutes, ten.addSecs(-30), ten), "0 min");
    EXPECT_EQ(awakeStateSuffix(AwakeLength::indefinitely(), std::nullopt, ten), "\u221E");
    auto until = AwakeLength::untilTime(9, 0);
    // An "until" length shows the clock time of its end instead of the time left, and adds
    // "tomorrow" when the end falls on the next day.
    EXPECT_EQ(awakeStateSuffix(until, until.deadline(ten), ten), "until 09:00 tomorrow");
    EXPECT_EQ(awakeStateSuffix(AwakeLength::untilTime(18, 5), AwakeLength::untilTime(18, 5).deadline(ten), ten), "until 18:05");
}

// Across a clock change "until" ends at the first moment the clock shows the
// time: in the spring gap the first moment after the gap, in the autumn
// repeat the first of the two times. Run in a zone given explicitly and in
// the process's local time under TZ, as the keep-awake menu uses it.
TEST(AwakeLength, UntilAcrossClockChanges)
{
    const QTimeZone berlin("Europe/Berlin");
    SKIP_OR_FAIL_WITHOUT_PEER(berlin.isValid(), "the tzdata zone Europe/Berlin");
    // Expected moments are given in UTC, so they do not depend on the time zone rules under test.
    auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
    };
    struct Case {
        const char* name;
        qint64 start;
        int hour, minute;
        // Example for the gap: 00:45 UTC is 01:45 in Berlin, 02:30 does not exist that night, and
        // the end is 01:00 UTC, when the clock shows 03:00. Between the two autumn times, 00:45
        // UTC is the first 02:45, so the next 02:30 is the second one, at 01:30 UTC.
        qint64 expected;
        const char* text;
    };
    // 2026: clocks go 02:00 -> 03:00 on 29 March (01:00 UTC) and 03:00 -> 02:00 on 25 October (01:00 UTC).
    const Case cases[] = {
        { "in the gap, asked just before", utc(3, 29, 0, 45), 2, 30, utc(3, 29, 1, 0), "until 03:00" },
        { "in the gap, asked the evening before", utc(3, 28, 21, 0), 2, 30, utc(3, 29, 1, 0), "until 03:00 tomorrow" },
        { "after the gap", utc(3, 29, 0, 45), 4, 0, utc(3, 29, 2, 0), "until 04:00" },
        { "repeated time, asked before both", utc(10, 24, 23, 0), 2, 30, utc(10, 25, 0, 30), "until 02:30" },
        { "repeated time, asked between the two", utc(10, 25, 0, 45), 2, 30, utc(10, 25, 1, 30), "until 02:30" },
        { "repeated time, asked after both", utc(10, 25, 1, 45), 2, 30, utc(10, 26, 1, 30), "until 02:30 tomorrow" },
    };
    // Objects are destroyed in reverse order. Declared before environment, this one runs tzset
    // when TZ has its old value again, so later tests do not keep the Berlin zone.
    struct ZoneReset {
        ~ZoneReset() { ::tzset(); } // after the environment is back
    } zoneReset;
    test::ScopedEnvironment environment;
    environment.set("TZ", "Europe/Berlin");
    ::tzset();
    for (const Case& c : cases) {
        const AwakeLength length = AwakeLength::untilTime(c.hour, c.minute);
        // The same moment twice, once with the zone attached and once as local time, which follows
        // TZ.
        for (const QDateTime& start : { QDateTime::fromMSecsSinceEpoch(c.start, berlin), QDateTime::fromMSecsSinceEpoch(c.start) }) {
            const std::optional<QDateTime> end = length.deadline(start);
            ASSERT_TRUE(end.has_value()) << c.name;
            EXPECT_EQ(end->toMSecsSinceEpoch(), c.expected) << c.name << (start.timeSpec() == Qt::LocalTime ? " (local time)" : "");
            EXPECT_EQ(awakeStateSuffix(length, end, start), c.text) << c.name;
        }
    }
}

TEST(LowBatteryRule, StopsOnlyOnAKnownLowBattery)
{
    // The second field is true on external power, where even 1% does not stop anything.
    EXPECT_FALSE(LowBatteryRule::shouldStop({ true, true, 1 }, true, 20));
    // The threshold itself counts as low: 20 stops at a limit of 20, 21 does not.
    EXPECT_TRUE(LowBatteryRule::shouldStop({ true, false, 20 }, true, 20));
    EXPECT_FALSE(LowBatteryRule::shouldStop({ true, false, 21 }, true, 20));
    EXPECT_FALSE(LowBatteryRule::shouldStop({ true, false, 5 }, false, 20));
    // An unknown power source or an unknown charge is not taken as low, so keep-awake goes on.
    EXPECT_FALSE(LowBatteryRule::shouldStop({ true, std::nullopt, 5 }, true, 20));
    EXPECT_FALSE(LowBatteryRule::shouldStop({ true, false, std::nullopt }, true, 20));
    EXPECT_FALSE(LowBatteryRule::shouldStop({ false, false, 5 }, true, 20));
}

struct Inhibitor {
    QString what, who, why, mode;
};

// Asks login1 for its current locks, so a test sees what the service holds and not what the class
// under test believes. An error reply gives an empty list, the same as no locks.
std::vector<Inhibitor> listInhibitors(const QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors");
    QDBusMessage reply = bus.call(call);
    std::vector<Inhibitor> result;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return result;
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Inhibitor inhibitor;
        uint uid = 0, pid = 0;
        argument.beginStructure();
        // D-Bus fields are read strictly in order, so uid and pid have to be taken out although
        // they are not kept.
        argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
        argument.endStructure();
        result.push_back(inhibitor);
    }
    argument.endArray();
    return result;
}

// Talks to the control interface that python-dbusmock adds to its objects, through which a test
// defines methods or changes properties. The call blocks, and the reply may be an error that the
// caller has to look at.
QDBusMessage callMock(const QDBusConnection& bus, const QString& service, const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock", method);
    call.setArguments(arguments);
    return bus.call(call);
}

// Fails in CI when the peer is missing; skips elsewhere.
#define REQUIRE_MOCK_BUS(bus)                                                                   \
    if (!(bus).isRunning()) {                                                                   \
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")                      \
            FAIL() << "dbus-daemon and python3-dbusmock are needed (scripts/install-deps)";     \
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";                              \
    }

TEST(LogindPowerAssertions, InhibitorLockIsHeldAsAnFdAndReleasedByClosingIt)
{
    test::DBusMockBus bus;
    REQUIRE_MOCK_BUS(bus);
    ASSERT_TRUE(bus.startMock({ "--system", "--template", "logind" }, "org.freedesktop.login1"));
    ASSERT_TRUE(bus.startMock({ "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver" }, "org.freedesktop.ScreenSaver"));
    QDBusConnection peer = bus.connection();
    // The arguments are interface, method name, input signature, output signature and the Python
    // code to run. Inhibit takes two strings and returns 7 as its cookie; UnInhibit takes such a
    // number and returns nothing.
    callMock(peer, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "AddMethod", { "org.freedesktop.ScreenSaver", "Inhibit", "ss", "u", "ret = 7" });
    callMock(peer, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "AddMethod", { "org.freedesktop.ScreenSaver", "UnInhibit", "u", "", "" });

    // Both addresses name the same bus, because the login1 and the ScreenSaver mock are both on
    // it.
    LogindPowerAssertions assertions(bus.address(), bus.address());
    assertions.apply(AwakeAssertionLevel::system);
    assertions.apply(AwakeAssertionLevel::system);
    auto held = listInhibitors(peer);
    ASSERT_EQ(held.size(), 1u) << "applying the same level twice takes one lock";
    // Only idling is held off: a suspend the user asks for (the menu, the lid)
    // is not blocked by keep-awake.
    EXPECT_EQ(held[0].what, "idle");
    EXPECT_EQ(held[0].who, "Kivo Awake");
    EXPECT_EQ(held[0].mode, "block");
    EXPECT_FALSE(assertions.holdsDisplayInhibit());

    // The display level adds the ScreenSaver inhibit to the lock already held; going back down
    // drops only that part.
    assertions.apply(AwakeAssertionLevel::systemAndDisplay);
    EXPECT_TRUE(assertions.holdsDisplayInhibit());
    assertions.apply(AwakeAssertionLevel::system);
    EXPECT_FALSE(assertions.holdsDisplayInhibit());
    EXPECT_EQ(listInhibitors(peer).size(), 1u) << "going down to system keeps the sleep lock";
    QDBusMessage calls = callMock(peer, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "GetMethodCalls", { "UnInhibit" });
    ASSERT_EQ(calls.type(), QDBusMessage::ReplyMessage);

    // No level at all gives up everything that is still held.
    assertions.apply(std::nullopt);
    EXPECT_FALSE(assertions.holdsSleepLock());
    EXPECT_TRUE(test::DBusMockBus::waitUntil([&] { return listInhibitors(peer).empty(); })) << "logind saw the lock's descriptor close";
}

TEST(KeepAwakeSession, BatteryFallingPastTheThresholdStopsKeepAwake)
{
    test::DBusMockBus bus;
    REQUIRE_MOCK_BUS(bus);
    ASSERT_TRUE(bus.startMock({ "--system", "--template", "logind" }, "org.freedesktop.login1"));
    ASSERT_TRUE(bus.startMock({ "--system", "--template", "upower", "--parameters", R"({"OnBattery": true})" }, "org.freedesktop.UPower"));
    QDBusConnection peer = bus.connection();
    // The number suffixes and casts choose the D-Bus type of each argument. The 40.0 is the
    // charge, which the snapshot below reads back as 40.
    QDBusMessage setup = callMock(peer, "org.freedesktop.UPower", "/org/freedesktop/UPower", "SetupDisplayDevice",
        { 2u, 2u, 40.0, 20.0, 50.0, 5.0, qlonglong(3600), qlonglong(0), true, QString("battery"), 1u });
    ASSERT_EQ(setup.type(), QDBusMessage::ReplyMessage) << setup.errorMessage().toStdString();

    UPowerPowerSource power(bus.address());
    EXPECT_EQ(power.snapshot(), (PowerSnapshot { true, false, 40 }));
    LogindPowerAssertions assertions(bus.address(), bus.address());
    // Uses the two objects above it, so it is declared last and destroyed first.
    KeepAwakeSession session(assertions, power);
    bool stoppedForBattery = false;
    // Set before start, so that no stop can happen without being noticed.
    session.onLowBatteryStop = [&] { stoppedForBattery = true; };
    ASSERT_TRUE(session.start(AwakeAssertionLevel::system, true, 20));
    EXPECT_EQ(listInhibitors(peer).size(), 1u);

    QVariantMap change { { "Percentage", QVariant(25.0) } };
    // The path is wrapped as a QDBusObjectPath because D-Bus has a type of its own for object
    // paths, distinct from strings.
    QDBusMessage changed = callMock(peer, "org.freedesktop.UPower", "/org/freedesktop/UPower", "SetDeviceProperties",
        { QVariant::fromValue(QDBusObjectPath("/org/freedesktop/UPower/devices/DisplayDevice")), change });
    ASSERT_EQ(changed.type(), QDBusMessage::ReplyMessage) << changed.errorMessage().toStdString();
    EXPECT_TRUE(test::DBusMockBus::waitUntil([&] { return power.snapshot().batteryPercent == 25; }));
    // Delivers notifications still waiting in the event loop. Without this the session might look
    // active only because it had not heard of the change yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.isActive()) << "25% is above the threshold";

    // 15 is below the limit of 20, so this change has to end the session without any call from the
    // test.
    change["Percentage"] = QVariant(15.0);
    callMock(peer, "org.freedesktop.UPower", "/org/freedesktop/UPower", "SetDeviceProperties",
        { QVariant::fromValue(QDBusObjectPath("/org/freedesktop/UPower/devices/DisplayDevice")), change });
    EXPECT_TRUE(test::DBusMockBus::waitUntil([&] { return !session.isActive(); })) << "the change notification stopped keep-awake";
    EXPECT_TRUE(stoppedForBattery);
    EXPECT_TRUE(test::DBusMockBus::waitUntil([&] { return listInhibitors(peer).empty(); }));
    // The rule is also applied at the start: the charge is still 15%, so only a start with the
    // rule switched off succeeds.
    EXPECT_FALSE(session.start(AwakeAssertionLevel::system, true, 20)) << "too low to start again";
    EXPECT_TRUE(session.start(AwakeAssertionLevel::system, false, 20)) << "without the rule it runs";
}

}
}
