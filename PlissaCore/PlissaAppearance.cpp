/*
 * Decides between light and dark, and whether contrast is raised. A pinned override comes first,
 * then the portal's value, and for the colour scheme the palette's lightness last. The portal
 * reader is created on the first query from the GUI thread and shared from then on; its change
 * signal leads to notifyChanged(), which makes the widgets restyle.
 */
#include "PlissaCore/PlissaAppearance.h"

#include "PlissaCore/PortalAppearanceSettings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <atomic>


namespace kivo {

namespace {

std::optional<AppearanceMatch> appearanceOverride;
std::optional<bool> contrastOverride;

// Stored only by the GUI thread and loaded by others, hence atomic.
std::atomic<PortalAppearanceSettings*> portal { nullptr };

// The portal's reader lives on the GUI thread and repaints every window when
// the scheme flips. Colours may be resolved on other threads; until the GUI
// thread has asked once, they go by the palette.
PortalAppearanceSettings* portalSettings()
{
    if (PortalAppearanceSettings* existing = portal.load())
        return existing;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // The application is the parent and so owns the reader.
    auto* made = new PortalAppearanceSettings(QDBusConnection::sessionBus(), app);
    QObject::connect(made, &PortalAppearanceSettings::changed, app, [] { PlissaAppearance::notifyChanged(); });
    portal.store(made);
    return made;
}

}

std::optional<unsigned> PlissaAppearance::readPortalSetting(const QDBusConnection& bus, const char* key)
{
    return PortalAppearanceSettings::read(bus, key, PortalAppearanceSettings::firstAnswerMilliseconds);
}

AppearanceMatch PlissaAppearance::fromPortal(std::optional<unsigned> colorScheme, int paletteWindowLightness)
{
    if (colorScheme == 1u)
        return AppearanceMatch::dark;
    if (colorScheme == 2u)
        return AppearanceMatch::light;
    // Value 0, an unknown value and no answer all end here: lightness 127 is dark, 128 is light.
    return paletteWindowLightness < 128 ? AppearanceMatch::dark : AppearanceMatch::light;
}

AppearanceMatch PlissaAppearance::current()
{
    if (appearanceOverride)
        return *appearanceOverride;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return AppearanceMatch::light;
    const int lightness = QGuiApplication::palette().color(QPalette::Window).lightness();
    PortalAppearanceSettings* source = portalSettings();
    return fromPortal(source ? source->colorScheme() : std::nullopt, lightness);
}

bool PlissaAppearance::increasedContrast()
{
    if (contrastOverride)
        return *contrastOverride;
    if (!QCoreApplication::instance())
        return false;
    PortalAppearanceSettings* source = portalSettings();
    // An empty contrast value compares unequal to 1, so no answer means normal contrast.
    return source && source->contrast() == 1u;
}

void PlissaAppearance::setOverride(std::optional<AppearanceMatch> appearance)
{
    // The resolved appearance is compared, not the override: pinning dark on a desktop that is
    // already dark sends no events.
    const AppearanceMatch before = current();
    appearanceOverride = appearance;
    if (current() != before)
        notifyChanged();
}

void PlissaAppearance::notifyChanged()
{
    // allWidgets() belongs to QApplication, so a process without one has nobody to tell.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget, &change);
        widget->update();
    }
}

// No widget is told of the change, so it shows at the next repaint.
void PlissaAppearance::setIncreasedContrastOverride(std::optional<bool> increased)
{
    contrastOverride = increased;
}

}

