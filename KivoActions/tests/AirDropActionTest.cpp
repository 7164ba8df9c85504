#include "KivoActions/Upload/AirDropAction.h"
#include "KivoActions/FileActionError.h"

#include "KdeConnectStandIn.h"
#include "Platform/CancelledError.h"

#include "testsupport/PeerRequirement.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::NearbyStandIn;

FileItem nearbyItem(const char* path) { return FileItem(QUrl::fromLocalFile(path), FileKind::other, 1); }

TEST(AirDropAction, ListsReachableDevicesAndSendsEveryFileToThePickedOne)
{
    NearbyStandIn standIn({ { "phone1", "Pixel" }, { "tablet2", "Galaxy Tab" } });
    SKIP_OR_FAIL_WITHOUT_PEER(standIn.started, "dbus-daemon and python3-dbusmock");
    std::vector<NearbyDevice> offered;
    AirDropAction action(KdeConnectDevices(standIn.bus.connection()), [&](const std::vector<NearbyDevice>& devices, auto done) {
        offered = devices;
        done(devices.back());
    });
    JobResult result = action.perform({ { nearbyItem("/tmp/one photo.jpg"), nearbyItem("/tmp/dir") } }, {});
    EXPECT_EQ(offered, (std::vector<NearbyDevice> { { "tablet2", "Galaxy Tab" }, { "phone1", "Pixel" } }));
    // Files go out as encoded file URLs in input order; the space becomes %20.
    EXPECT_EQ(standIn.sharedUrls("phone1"), (std::vector<std::string> { "file:///tmp/one%20photo.jpg", "file:///tmp/dir" }));
    EXPECT_TRUE(standIn.sharedUrls("tablet2").empty());
    EXPECT_EQ(result.total, 2);
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_TRUE(action.run({}, {}).empty());

    // Calling done without a device stands for closing the picker, which must surface as a
    // cancellation.
    AirDropAction dismissed(KdeConnectDevices(standIn.bus.connection()), [](const std::vector<NearbyDevice>&, auto done) { done(std::nullopt); });
    EXPECT_THROW(dismissed.perform({ { nearbyItem("/tmp/x") } }, {}), CancelledError);
}

TEST(AirDropAction, WithoutKdeConnectTheActionIsUnavailableAndWithoutDevicesItSaysSo)
{
    test::DBusMockBus bus;
    SKIP_OR_FAIL_WITHOUT_PEER(bus.isRunning(), "dbus-daemon and python3-dbusmock");
    int picks = 0;
    auto pick = [&](const std::vector<NearbyDevice>&, AirDropAction::PickedDevice done) { ++picks; done(std::nullopt); };
    try {
        AirDropAction(KdeConnectDevices(bus.connection()), pick).perform({ { nearbyItem("/tmp/x") } }, {});
        FAIL() << "no KDE Connect service runs on this bus";
    } catch (const FileActionError& error) {
        EXPECT_EQ(error.errorCase(), FileActionError::Case::unavailable);
        EXPECT_EQ(error.name(), "KDE Connect");
    }
    // Here the service runs but has no devices, which must also fail before the picker is asked;
    // the count of 0 covers both failures.
    NearbyStandIn lonely({});
    SKIP_OR_FAIL_WITHOUT_PEER(lonely.started, "python3-dbusmock");
    EXPECT_THROW(AirDropAction(KdeConnectDevices(lonely.bus.connection()), pick).perform({ { nearbyItem("/tmp/x") } }, {}), FileActionError);
    EXPECT_EQ(picks, 0);
    // An empty job succeeds even on the bus without the service.
    JobResult empty = AirDropAction(KdeConnectDevices(bus.connection()), pick).perform({}, {});
    EXPECT_EQ(empty.total, 0);
}

}
}
