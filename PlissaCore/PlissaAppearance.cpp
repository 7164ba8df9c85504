#include "PlissaCore/PlissaAppearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <atomic>


namespace kivo {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

std::optional<AppearanceMatch> appearanceOverride;
std::optional<bool> contrastOverride;

std::optional<unsigned> unwrapUnsigned(QVariant value)
{
    // Read() answers a variant inside a variant; ReadOne() a single one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned number = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<unsigned> readPortalSetting(const char* key)
{
    return PlissaAppearance::readPortalSetting(QDBusConnection::sessionBus(), key);
}

}

std::optional<unsigned> PlissaAppearance::readPortalSetting(const QDBusConnection& connection, const char* key)
{
    QDBusConnection bus = connection;
    if (!bus.isConnected())
        return std::nullopt;
    for (const char* method : { "ReadOne", "Read" }) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
        call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(key);
        // The portal answers at once or not at all; never stall the first paint.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 250);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unwrapUnsigned(reply.arguments().first());
    }
    return std::nullopt;
}

namespace {

// Reads the portal once, then keeps the values current from its
// SettingChanged signal and repaints every window when the scheme flips.
class PortalListener : public QObject {
    Q_OBJECT
public:
    PortalListener()
    {
        store(colorScheme, readPortalSetting("color-scheme"));
        store(contrast, readPortalSetting("contrast"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

    // Read from any thread that resolves a colour; -1 means no answer.
    std::atomic<long long> colorScheme { -1 };
    std::atomic<long long> contrast { -1 };

    static void store(std::atomic<long long>& slot, std::optional<unsigned> value)
    {
        slot.store(value ? static_cast<long long>(*value) : -1);
    }
    static std::optional<unsigned> load(const std::atomic<long long>& slot)
    {
        const long long value = slot.load();
        return value < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(value));
    }

public slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
    {
        if (nameSpace != QLatin1String(appearanceNamespace))
            return;
        if (key == QLatin1String("color-scheme"))
            store(colorScheme, unwrapUnsigned(value.variant()));
        else if (key == QLatin1String("contrast"))
            store(contrast, unwrapUnsigned(value.variant()));
        else
            return;
        PlissaAppearance::notifyChanged();
    }
};

std::atomic<PortalListener*> portal { nullptr };

// The listener lives on the GUI thread. Colours may be resolved on other
// threads; until the GUI thread has asked once, they go by the palette.
PortalListener* listener()
{
    if (PortalListener* existing = portal.load())
        return existing;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    auto* made = new PortalListener;
    made->setParent(app);
    portal.store(made);
    return made;
}

}

AppearanceMatch PlissaAppearance::fromPortal(std::optional<unsigned> colorScheme, int paletteWindowLightness)
{
    if (colorScheme == 1u)
        return AppearanceMatch::dark;
    if (colorScheme == 2u)
        return AppearanceMatch::light;
    return paletteWindowLightness < 128 ? AppearanceMatch::dark : AppearanceMatch::light;
}

AppearanceMatch PlissaAppearance::current()
{
    if (appearanceOverride)
        return *appearanceOverride;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return AppearanceMatch::light;
    const int lightness = QGuiApplication::palette().color(QPalette::Window).lightness();
    PortalListener* source = listener();
    return fromPortal(source ? PortalListener::load(source->colorScheme) : std::nullopt, lightness);
}

bool PlissaAppearance::increasedContrast()
{
    if (contrastOverride)
        return *contrastOverride;
    if (!QCoreApplication::instance())
        return false;
    PortalListener* source = listener();
    return source && PortalListener::load(source->contrast) == 1u;
}

void PlissaAppearance::setOverride(std::optional<AppearanceMatch> appearance)
{
    const AppearanceMatch before = current();
    appearanceOverride = appearance;
    if (current() != before)
        notifyChanged();
}

void PlissaAppearance::notifyChanged()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

void PlissaAppearance::setIncreasedContrastOverride(std::optional<bool> increased)
{
    contrastOverride = increased;
}

}

#include "PlissaAppearance.moc"
