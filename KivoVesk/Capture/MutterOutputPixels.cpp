/*
 * Asks GNOME's compositor over the session bus for its display state and works out how many pixels
 * each shown connector has. The reply is checked against its full type signature first, because
 * the two readers walk it field by field and rely on its exact shape. One reader collects each
 * connector's current mode, the other the transform of the logical monitor it belongs to, and
 * mutterOutputPixels joins the two by connector name.
 */
#include "KivoVesk/Capture/MutterOutputPixels.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace kivo {

namespace {

// GetCurrentState's monitors, a((ssss)a(siiddada{sv})a{sv}): each
// connector's current mode.
std::map<QString, QSize> currentModes(const QDBusArgument& monitors)
{
    // A QDBusArgument is read like a tape: fields come out in signature order, and each begin
    // needs its matching end before the next field can be read.
    std::map<QString, QSize> modes;
    monitors.beginArray();
    while (!monitors.atEnd()) {
        QString connector, vendor, product, serial;
        monitors.beginStructure();
        monitors.beginStructure();
        monitors >> connector >> vendor >> product >> serial;
        monitors.endStructure();
        monitors.beginArray();
        while (!monitors.atEnd()) {
            QString id;
            int width = 0, height = 0;
            double refresh = 0, preferredScale = 0;
            QList<double> scales;
            QVariantMap properties;
            monitors.beginStructure();
            // Fields of no interest are read too, to reach the properties that mark the current
            // mode.
            monitors >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
            monitors.endStructure();
            // A missing key gives an invalid QVariant, which reads as false, so a connector with
            // no current mode gets no entry.
            if (properties.value(QStringLiteral("is-current")).toBool())
                modes[connector] = QSize(width, height);
        }
        monitors.endArray();
        QVariantMap properties;
        monitors >> properties;
        monitors.endStructure();
    }
    monitors.endArray();
    return modes;
}

// GetCurrentState's logical monitors, a(iiduba(ssss)a{sv}): the rotation
// (wl_output's transform) of each connector shown on one.
std::map<QString, unsigned> rotations(const QDBusArgument& logicalMonitors)
{
    std::map<QString, unsigned> turned;
    logicalMonitors.beginArray();
    while (!logicalMonitors.atEnd()) {
        int x = 0, y = 0;
        double scale = 0;
        unsigned transform = 0;
        bool primary = false;
        logicalMonitors.beginStructure();
        logicalMonitors >> x >> y >> scale >> transform >> primary;
        logicalMonitors.beginArray();
        while (!logicalMonitors.atEnd()) {
            QString connector, vendor, product, serial;
            logicalMonitors.beginStructure();
            logicalMonitors >> connector >> vendor >> product >> serial;
            logicalMonitors.endStructure();
            // Mirrored outputs share one logical monitor, so several connectors can get the same
            // transform here.
            turned[connector] = transform;
        }
        logicalMonitors.endArray();
        QVariantMap properties;
        logicalMonitors >> properties;
        logicalMonitors.endStructure();
    }
    logicalMonitors.endArray();
    return turned;
}

}

std::map<QString, QSize> mutterOutputPixels()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
        QStringLiteral("/org/gnome/Mutter/DisplayConfig"), QStringLiteral("org.gnome.Mutter.DisplayConfig"),
        QStringLiteral("GetCurrentState"));
    // Blocks the calling thread for at most 1000 ms; a time-out comes back as an error message and
    // is caught by the type check below.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    const QList<QVariant> arguments = answer.arguments();
    if (answer.type() != QDBusMessage::ReplyMessage || arguments.size() < 3
        || answer.signature() != QLatin1String("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"))
        return {};
    std::map<QString, QSize> pixels;
    const std::map<QString, unsigned> turned = rotations(arguments.at(2).value<QDBusArgument>());
    // A 1920 x 1080 mode with transform 1 is stored as 1080 x 1920, with transform 2 as 1920 x
    // 1080.
    for (const auto& [connector, mode] : currentModes(arguments.at(1).value<QDBusArgument>())) {
        const auto rotation = turned.find(connector);
        if (rotation == turned.end())
            continue; // not shown: no logical monitor, no screen
        // Odd transforms turn by 90 or 270 degrees.
        pixels[connector] = rotation->second % 2 ? mode.transposed() : mode;
    }
    return pixels;
}

}
