#include "Platform/PortalRequest.h"

#include "KivoCore/tests/DBusMockBus.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QProcess>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kivo {
namespace {

// Served under the portal's own service name and path, so requests take their usual route and only
// the interface differs.
constexpr const char* portalStandInInterface = "org.kivo.test.PortalStandIn";

// A private bus with the stand-in portal on it, shared by the suite's cases.
class PortalRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new test::DBusMockBus();
        // Leaves standIn null and standInUp false; SetUp then keeps the tests from running, and
        // TearDownTestSuite checks for the null.
        if (!bus->isRunning())
            return;
        standIn = new QProcess();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus->address()));
        standIn->setProcessEnvironment(environment);
        standIn->setProcessChannelMode(QProcess::ForwardedChannels);
        standIn->start("/usr/bin/python3", { KIVO_PLATFORM_TEST_DIR "/portal_stand_in.py" });
        QDBusConnection connection = bus->connection();
        // A started process has not yet claimed its name, and a call made before that would find
        // no portal. So the name is awaited too, for up to 20 seconds after up to 10 for the
        // start.
        standInUp = standIn->waitForStarted(10000) && test::DBusMockBus::waitUntil([&] {
            return connection.interface()->isServiceRegistered(PortalRequest::desktopService).value();
        }, 20000);
    }
    static void TearDownTestSuite()
    {
        if (standIn) {
            // kill() does not wait for the process to end, so the wait comes before the QProcess
            // is deleted. The bus goes last, after the process that was connected to it.
            standIn->kill();
            standIn->waitForFinished(5000);
        }
        delete standIn;
        standIn = nullptr;
        delete bus;
        bus = nullptr;
    }
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(bus->isRunning() && standInUp, "dbus-daemon, python3-dbusmock and python3-gi");
    }

    // Lets a PortalRequestError pass through to the test. The long default limit is for tests that
    // expect an answer, so that a slow machine does not turn one into a timeout.
    static PortalResponse run(const QString& method, QVariantList arguments, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        PortalRequest request(portalStandInInterface, method, std::move(arguments));
        request.setBusAddress(QString::fromStdString(bus->address()));
        return request.run(limit);
    }

    static unsigned closedRequests()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalRequest::desktopService, PortalRequest::desktopPath,
            portalStandInInterface, "Closed");
        return bus->connection().call(call).arguments().value(0).toUInt();
    }

    // Static, since the suite's set-up runs before a test object exists and each test has an
    // object of its own.
    static inline test::DBusMockBus* bus = nullptr;
    static inline QProcess* standIn = nullptr;
    static inline bool standInUp = false;
};

TEST_F(PortalRequestTest, MapsTheResponseCodeToItsOutcomeWithTheResults)
{
    // Codes 0 and 1 have outcomes of their own; 2 and 7 both become failed, and the response still
    // carries the code as it was sent.
    struct Case {
        const char* method;
        unsigned code;
        PortalResponse::Outcome outcome;
    };
    // "Answer" responds before its reply comes back: only a caller that
    // subscribed to the Request before calling sees that answer.
    const std::vector<Case> cases = {
        { "Answer", 0, PortalResponse::Outcome::answered },
        { "Answer", 1, PortalResponse::Outcome::cancelledByUser },
        { "Answer", 2, PortalResponse::Outcome::failed },
        { "AnswerLater", 0, PortalResponse::Outcome::answered },
        { "AnswerLater", 1, PortalResponse::Outcome::cancelledByUser },
        { "AnswerLater", 7, PortalResponse::Outcome::failed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.code));
        // The code has to stay unsigned: QtDBus takes the D-Bus type from the QVariant, and a
        // signed int would go out as a different type.
        const PortalResponse response = run(c.method, { c.code });
        EXPECT_EQ(response.code, c.code);
        EXPECT_EQ(response.outcome, c.outcome);
        EXPECT_TRUE(response.results.value("echo").toString().startsWith("kivo")) << "the handle_token went with the call";
    }
}

TEST_F(PortalRequestTest, WaitsOnAWorkerThreadWithoutAnEventLoopOfItsOwn)
{
    // The capture engine waits on its own worker thread, a plain std::thread.
    auto answer = std::async(std::launch::async, [] { return run("AnswerLater", { 0u }); });
    // get() also rethrows what the worker threw, so an error on that thread fails this test and is
    // not lost.
    const PortalResponse response = answer.get();
    EXPECT_EQ(response.outcome, PortalResponse::Outcome::answered);
}

TEST_F(PortalRequestTest, ClosesARequestThatIsNotAnsweredInTime)
{
    const unsigned closedBefore = closedRequests();
    try {
        // The short limit is what ends this call, so it also sets how long the test takes.
        run("Silent", {}, std::chrono::milliseconds(300));
        FAIL() << "an unanswered request returned";
    } catch (const PortalRequestError& error) {
        EXPECT_EQ(error.kind(), PortalRequestError::Kind::timedOut);
    }
    EXPECT_EQ(closedRequests(), closedBefore + 1);
}

TEST_F(PortalRequestTest, TellsAMissingPortalInterfaceFromARefusedCall)
{
    try {
        PortalRequest request("org.freedesktop.portal.Nowhere", "Screenshot", { QString() });
        request.setBusAddress(QString::fromStdString(bus->address()));
        request.run(std::chrono::seconds(10));
        FAIL() << "a call to a missing interface returned";
    } catch (const PortalRequestError& error) {
        // The service itself is on the bus here, so a missing interface alone is enough for
        // noPortal.
        EXPECT_EQ(error.kind(), PortalRequestError::Kind::noPortal);
    }
    try {
        // The right interface and method with arguments of the wrong type.
        run("Answer", { QString("zero") });
        FAIL() << "a refused call returned";
    } catch (const PortalRequestError& error) {
        EXPECT_EQ(error.kind(), PortalRequestError::Kind::callFailed);
    }
    EXPECT_EQ(PortalRequest::interfaceVersion(portalStandInInterface, QString::fromStdString(bus->address())), 3u);
    // A missing interface gives no value, which a caller can tell from any version number.
    EXPECT_EQ(PortalRequest::interfaceVersion("org.freedesktop.portal.Nowhere", QString::fromStdString(bus->address())), std::nullopt);
}

TEST(PortalRequestPathTest, NamesTheRequestBySenderAndToken)
{
    // The sender loses its colon and its dot becomes an underscore, as a D-Bus path element may
    // hold neither: ":1.42" gives "1_42". Both parts are known before the call, which is what lets
    // a caller subscribe to the request first.
    EXPECT_EQ(PortalRequest::requestPath(":1.42", "kivo7"), "/org/freedesktop/portal/desktop/request/1_42/kivo7");
}

}
}
