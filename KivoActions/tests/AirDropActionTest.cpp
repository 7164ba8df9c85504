#include "KivoActions/AirDropAction.h"
#include "KivoActions/FileActionError.h"

#include "KivoCore/tests/DBusMockBus.h"
#include "Platform/CancelledError.h"

#include "testsupport/PeerRequirement.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <gtest/gtest.h>

// One method of a python3-dbusmock object: name, in and out signatures, code.
struct NearbyMockMethod {
    QString name, in, out, code;
};
Q_DECLARE_METATYPE(NearbyMockMethod)

QDBusArgument& operator<<(QDBusArgument& argument, const NearbyMockMethod& method)
{
    argument.beginStructure();
    argument << method.name << method.in << method.out << method.code;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NearbyMockMethod& method)
{
    argument.beginStructure();
    argument >> method.name >> method.in >> method.out >> method.code;
    argument.endStructure();
    return argument;
}

namespace kivo {
namespace {

const QString nearbyService = "org.kde.kdeconnect";

QDBusMessage nearbyMockCall(const QDBusConnection& bus, const QString& path, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(nearbyService, path, "org.freedesktop.DBus.Mock", method);
    call.setArguments(arguments);
    return bus.call(call);
}

// The KDE Connect daemon played by python3-dbusmock: paired, reachable devices
// answered by deviceNames, each with a share plugin that records shareUrl.
struct NearbyStandIn {
    test::DBusMockBus bus;
    bool started = false;

    explicit NearbyStandIn(const std::vector<std::pair<std::string, std::string>>& devices)
    {
        if (!bus.isRunning() || !bus.startMock({ nearbyService, "/modules/kdeconnect", "org.kde.kdeconnect.daemon" }, nearbyService))
            return;
        std::string answer = "ret = {";
        for (const auto& [id, name] : devices)
            answer += "'" + id + "': '" + name + "', ";
        answer += "}";
        nearbyMockCall(bus.connection(), "/modules/kdeconnect", "AddMethod",
            { "org.kde.kdeconnect.daemon", "deviceNames", "bb", "a{ss}", QString::fromStdString(answer) });
        qDBusRegisterMetaType<NearbyMockMethod>();
        qDBusRegisterMetaType<QList<NearbyMockMethod>>();
        const QList<NearbyMockMethod> methods { { "shareUrl", "s", "", "" } };
        for (const auto& device : devices) {
            nearbyMockCall(bus.connection(), "/modules/kdeconnect", "AddObject",
                { sharePath(device.first), "org.kde.kdeconnect.device.share", QVariantMap(), QVariant::fromValue(methods) });
        }
        started = true;
    }
    static QString sharePath(const std::string& id) { return QString::fromStdString("/modules/kdeconnect/devices/" + id + "/share"); }
    // The URLs each shareUrl call carried, in order.
    std::vector<std::string> sharedUrls(const std::string& id) const
    {
        QDBusMessage reply = nearbyMockCall(bus.connection(), sharePath(id), "GetMethodCalls", { "shareUrl" });
        std::vector<std::string> urls;
        if (reply.arguments().isEmpty())
            return urls;
        const QDBusArgument calls = reply.arguments().front().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 stamp = 0;
            QVariantList arguments;
            calls.beginStructure();
            calls >> stamp >> arguments;
            calls.endStructure();
            if (!arguments.isEmpty())
                urls.push_back(arguments.front().toString().toStdString());
        }
        calls.endArray();
        return urls;
    }
};

FileItem nearbyItem(const char* path) { return FileItem(QUrl::fromLocalFile(path), FileKind::other, 1); }

TEST(AirDropAction, ListsReachableDevicesAndSendsEveryFileToThePickedOne)
{
    NearbyStandIn standIn({ { "phone1", "Pixel" }, { "tablet2", "Galaxy Tab" } });
    SKIP_OR_FAIL_WITHOUT_PEER(standIn.started, "dbus-daemon and python3-dbusmock");
    std::vector<NearbyDevice> offered;
    AirDropAction action(KdeConnectDevices(standIn.bus.connection()), [&](const std::vector<NearbyDevice>& devices) {
        offered = devices;
        return std::optional<NearbyDevice>(devices.back());
    });
    JobResult result = action.perform({ { nearbyItem("/tmp/one photo.jpg"), nearbyItem("/tmp/dir") } }, {});
    EXPECT_EQ(offered, (std::vector<NearbyDevice> { { "tablet2", "Galaxy Tab" }, { "phone1", "Pixel" } }));
    EXPECT_EQ(standIn.sharedUrls("phone1"), (std::vector<std::string> { "file:///tmp/one%20photo.jpg", "file:///tmp/dir" }));
    EXPECT_TRUE(standIn.sharedUrls("tablet2").empty());
    EXPECT_EQ(result.total, 2);
    EXPECT_TRUE(result.outputs.empty());
    EXPECT_TRUE(action.run({}, {}).empty());

    AirDropAction dismissed(KdeConnectDevices(standIn.bus.connection()), [](const std::vector<NearbyDevice>&) { return std::nullopt; });
    EXPECT_THROW(dismissed.perform({ { nearbyItem("/tmp/x") } }, {}), CancelledError);
}

TEST(AirDropAction, WithoutKdeConnectTheActionIsUnavailableAndWithoutDevicesItSaysSo)
{
    test::DBusMockBus bus;
    SKIP_OR_FAIL_WITHOUT_PEER(bus.isRunning(), "dbus-daemon and python3-dbusmock");
    int picks = 0;
    auto pick = [&](const std::vector<NearbyDevice>&) { ++picks; return std::optional<NearbyDevice>(); };
    try {
        AirDropAction(KdeConnectDevices(bus.connection()), pick).perform({ { nearbyItem("/tmp/x") } }, {});
        FAIL() << "no KDE Connect service runs on this bus";
    } catch (const FileActionError& error) {
        EXPECT_EQ(error.errorCase(), FileActionError::Case::unavailable);
        EXPECT_EQ(error.name(), "KDE Connect");
    }
    NearbyStandIn lonely({});
    SKIP_OR_FAIL_WITHOUT_PEER(lonely.started, "python3-dbusmock");
    EXPECT_THROW(AirDropAction(KdeConnectDevices(lonely.bus.connection()), pick).perform({ { nearbyItem("/tmp/x") } }, {}), FileActionError);
    EXPECT_EQ(picks, 0);
    JobResult empty = AirDropAction(KdeConnectDevices(bus.connection()), pick).perform({}, {});
    EXPECT_EQ(empty.total, 0);
}

}
}
