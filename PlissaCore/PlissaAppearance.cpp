#include "PlissaCore/PlissaAppearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QWidget>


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
    QDBusConnection bus = QDBusConnection::sessionBus();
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

// Reads the portal once, then keeps the values current from its
// SettingChanged signal and repaints every window when the scheme flips.
class PortalListener : public QObject {
    Q_OBJECT
public:
    PortalListener()
    {
        colorScheme = readPortalSetting("color-scheme");
        contrast = readPortalSetting("contrast");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

    std::optional<unsigned> colorScheme;
    std::optional<unsigned> contrast;

public slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
    {
        if (nameSpace != QLatin1String(appearanceNamespace))
            return;
        if (key == QLatin1String("color-scheme"))
            colorScheme = unwrapUnsigned(value.variant());
        else if (key == QLatin1String("contrast"))
            contrast = unwrapUnsigned(value.variant());
        else
            return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->update();
    }
};

PortalListener* listener()
{
    static PortalListener* instance = [] {
        auto* made = new PortalListener;
        if (QCoreApplication::instance())
            made->setParent(QCoreApplication::instance());
        return made;
    }();
    return instance;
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
    return fromPortal(listener()->colorScheme, lightness);
}

bool PlissaAppearance::increasedContrast()
{
    if (contrastOverride)
        return *contrastOverride;
    if (!QCoreApplication::instance())
        return false;
    return listener()->contrast == 1u;
}

void PlissaAppearance::setOverride(std::optional<AppearanceMatch> appearance)
{
    appearanceOverride = appearance;
}

void PlissaAppearance::setIncreasedContrastOverride(std::optional<bool> increased)
{
    contrastOverride = increased;
}

}

#include "PlissaAppearance.moc"
