/*
 * Runs the reading of desktop settings against a fake portal on a private D-Bus session bus. The
 * fixture starts dbus-daemon, takes the address from its output and registers the fake on a second
 * thread, while the test thread connects under another connection name. The derived fixtures only
 * set a flag and then call the base SetUp, which reads it, so that order matters. The tests cover
 * prompt answers, late ones, a portal without ReadOne, a change signal and a bus that does not
 * exist.
 */
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PortalAppearanceSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kivo;

namespace portalAppearanceTestLocal {

// The settings half of the desktop portal: answers what the test sets.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;
    // A portal still starting (or stuck on its backend) answers this late.
    int delayMilliseconds = 0;

    // The slots write the list on the server thread while the test thread reads it, so the copy is
    // made under the lock.
    QStringList calls() const
    {
        QMutexLocker lock(&m_callsLock);
        return m_calls;
    }

public slots:
    // The public slots are exported as D-Bus methods under the interface named in Q_CLASSINFO.
    // Their names and parameters are thus part of the protocol and cannot be changed freely.
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        note(QStringLiteral("ReadOne ") + key);
        return QDBusVariant(value(nameSpace, key));
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        note(QStringLiteral("Read ") + key);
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
        // An unknown key gets text instead of an error, which lets a test check that an answer of
        // the wrong type is refused.
        return QVariant(QStringLiteral("unknown"));
    }

    // The call is noted before the delay, so it counts even if the client has stopped waiting. The
    // lock is released before the sleep, or calls() would be held up as well. Sleeping blocks the
    // server thread, so later calls queue behind this one.
    void note(const QString& call)
    {
        {
            QMutexLocker lock(&m_callsLock);
            m_calls << call;
        }
        if (delayMilliseconds > 0)
            QThread::msleep(static_cast<unsigned long>(delayMilliseconds));
    }

    mutable QMutex m_callsLock;
    QStringList m_calls;
};

// A portal from before ReadOne(): only Read(), with its doubly wrapped answer.
class FakeOldPortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // There is no ReadOne slot here, so the bus answers that call with an error. The value 2
        // also differs from the other fake's 1.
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
        // The address goes to file descriptor 1, which is standard output, where it is read below.
        // With --nofork the daemon stays a direct child, so kill() in TearDown reaches it.
        daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());

        // The thread's event loop must be running before the blocking call below, which would
        // otherwise wait forever.
        serverThread.start();
        if (oldPortal) {
            portal = new FakeOldPortalSettings;
        } else {
            auto* settings = new FakePortalSettings;
            // Set before the object is on the bus, so no call can see the delay change.
            settings->delayMilliseconds = portalDelayMilliseconds;
            portal = settings;
        }
        portal->moveToThread(&serverThread);
        bool registered = false;
        // The test thread waits until the lambda is done, which is why it may write to a local
        // variable by reference.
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
        // TearDown also runs when an assertion in SetUp failed, possibly before a portal was made.
        if (portal) {
            QMetaObject::invokeMethod(
                portal,
                [this] {
                    QDBusConnection::disconnectFromBus("plissa-portal-server");
                    // The object is deleted on the thread it lives on, and before quit(): once the
                    // event loop has ended, a blocking call to it would not return.
                    delete portal;
                },
                Qt::BlockingQueuedConnection);
        }
        serverThread.quit();
        serverThread.wait();
        // Connections are kept by name. Without this, the next test would get the old connection
        // to a daemon that is gone.
        QDBusConnection::disconnectFromBus("plissa-portal-client");
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    // Can be called repeatedly: for a name already in use, Qt returns the existing connection.
    QDBusConnection client() { return QDBusConnection::connectToBus(address, "plissa-portal-client"); }

    QProcess daemon;
    QString address;
    QThread serverThread;
    QObject* portal = nullptr;
    bool oldPortal = false;
    int portalDelayMilliseconds = 0;
};

class SlowPortalFixture : public PortalFixture {
protected:
    void SetUp() override
    {
        // Three times the first wait, so the blocking ask is sure to run out of time before the
        // portal answers.
        portalDelayMilliseconds = 3 * PortalAppearanceSettings::firstAnswerMilliseconds;
        PortalFixture::SetUp();
    }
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
using namespace portalAppearanceTestLocal;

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

TEST_F(OldPortalFixture, TheKeptSettingsAskReadWhenReadOneIsUnknown)
{
    PortalAppearanceSettings settings(client());
    EXPECT_EQ(settings.colorScheme(), 2u);
}

TEST_F(PortalFixture, TheKeptSettingsFollowTheDesktopsChanges)
{
    PortalAppearanceSettings settings(client());
    EXPECT_EQ(settings.colorScheme(), 1u);
    EXPECT_EQ(settings.contrast(), 0u);
    // The spy starts after the first values are in, so the count of 1 below stands for the signal
    // alone.
    QSignalSpy changes(&settings, &PortalAppearanceSettings::changed);

    bool sent = false;
    QMetaObject::invokeMethod(
        portal,
        [&sent] {
            // The fake's own colorScheme stays 1. The 2 can therefore only come from the signal's
            // arguments, not from asking the portal again.
            QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                "org.freedesktop.portal.Settings", "SettingChanged");
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(2))));
            sent = QDBusConnection(QStringLiteral("plissa-portal-server")).send(signal);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(sent);
    // Runs the event loop, without which the signal would not be delivered, and stops as soon as
    // the value is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.colorScheme() == 2u; }, 10000));
    EXPECT_EQ(changes.count(), 1);
}

// A portal that answers late must cost the first paint one short wait, not a
// wait per method and key, and its answer still counts when it comes.
TEST_F(SlowPortalFixture, ALateAnswerIsTakenWithoutWaitingForIt)
{
    PortalAppearanceSettings settings(client());
    EXPECT_EQ(settings.colorScheme(), std::nullopt);
    QSignalSpy changes(&settings, &PortalAppearanceSettings::changed);

    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.colorScheme() == 1u && settings.contrast() == 0u; }, 20000));
    // The two keys are answered separately, so the number of change signals is left open.
    EXPECT_GE(changes.count(), 1);
    // The cast holds because this fixture leaves oldPortal false, so SetUp made a
    // FakePortalSettings.
    const QStringList calls = static_cast<FakePortalSettings*>(portal)->calls();
    // Out of time is not an old portal: Read() is never tried.
    EXPECT_FALSE(calls.contains(QStringLiteral("Read color-scheme"))) << calls.join(", ").toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("Read contrast"))) << calls.join(", ").toStdString();
    // One blocking ask that ran out of time, then one ask for each key.
    EXPECT_EQ(calls.count(QStringLiteral("ReadOne color-scheme")), 2) << calls.join(", ").toStdString();
    EXPECT_EQ(calls.count(QStringLiteral("ReadOne contrast")), 1) << calls.join(", ").toStdString();
}

TEST(PortalAppearance, NoBusNoAnswer)
{
    // Nothing listens at this path, so the connection is never made, and the reader must report no
    // answer.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
        QStringLiteral("plissa-nowhere"));
    EXPECT_EQ(PlissaAppearance::readPortalSetting(nowhere, "color-scheme"), std::nullopt);
}

#include "PortalAppearanceTest.moc"
