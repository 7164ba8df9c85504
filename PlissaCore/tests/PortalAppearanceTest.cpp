#include "PlissaCore/PlissaAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The settings half of the desktop portal: answers what the test sets.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        return QDBusVariant(value(nameSpace, key));
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // Read() wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value(nameSpace, key))));
    }

private:
    QVariant value(const QString& nameSpace, const QString& key) const
    {
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme")
            return QVariant::fromValue(colorScheme);
        if (nameSpace == "org.freedesktop.appearance" && key == "contrast")
            return QVariant::fromValue(uint(0));
        return QVariant(QStringLiteral("unknown"));
    }
};

// A portal from before ReadOne(): only Read(), with its doubly wrapped answer.
class FakeOldPortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        const QVariant scheme = QVariant::fromValue(uint(2));
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
        return QDBusVariant(QVariant(QStringLiteral("unknown")));
    }
};

// A private session bus for the test, and the fake portal on its own thread
// so the blocking call from the test thread can be answered.
class PortalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());

        serverThread.start();
        if (oldPortal)
            portal = new FakeOldPortalSettings;
        else
            portal = new FakePortalSettings;
        portal->moveToThread(&serverThread);
        bool registered = false;
        QMetaObject::invokeMethod(
            portal,
            [this, &registered] {
                QDBusConnection server = QDBusConnection::connectToBus(address, "plissa-portal-server");
                registered = server.registerService("org.freedesktop.portal.Desktop")
                    && server.registerObject("/org/freedesktop/portal/desktop", portal, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }

    void TearDown() override
    {
        if (portal) {
            QMetaObject::invokeMethod(
                portal,
                [this] {
                    QDBusConnection::disconnectFromBus("plissa-portal-server");
                    delete portal;
                },
                Qt::BlockingQueuedConnection);
        }
        serverThread.quit();
        serverThread.wait();
        QDBusConnection::disconnectFromBus("plissa-portal-client");
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    QDBusConnection client() { return QDBusConnection::connectToBus(address, "plissa-portal-client"); }

    QProcess daemon;
    QString address;
    QThread serverThread;
    QObject* portal = nullptr;
    bool oldPortal = false;
};

class OldPortalFixture : public PortalFixture {
protected:
    void SetUp() override
    {
        oldPortal = true;
        PortalFixture::SetUp();
    }
};

}

TEST_F(PortalFixture, ReadsTheColourSchemeOverTheBus)
{
    EXPECT_EQ(PlissaAppearance::readPortalSetting(client(), "color-scheme"), 1u);
    EXPECT_EQ(PlissaAppearance::readPortalSetting(client(), "contrast"), 0u);
    EXPECT_EQ(PlissaAppearance::fromPortal(PlissaAppearance::readPortalSetting(client(), "color-scheme"), 250),
        AppearanceMatch::dark);
    // A value that is not a number is no answer.
    EXPECT_EQ(PlissaAppearance::readPortalSetting(client(), "accent-color"), std::nullopt);
}

TEST_F(OldPortalFixture, FallsBackToRead)
{
    EXPECT_EQ(PlissaAppearance::readPortalSetting(client(), "color-scheme"), 2u);
}

TEST(PortalAppearance, NoBusNoAnswer)
{
    const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
        QStringLiteral("plissa-nowhere"));
    EXPECT_EQ(PlissaAppearance::readPortalSetting(nowhere, "color-scheme"), std::nullopt);
}

#include "PortalAppearanceTest.moc"
