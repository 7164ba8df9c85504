/*
 * Stores the recording hot keys as preferences, registers them through Effects and formats the
 * elapsed time for the status title. A key goes from its stored JSON through updateHotKeys to a
 * registration whose press arrives in hotKeyPressed. m_registeredShortcuts holds the shortcuts
 * whose registration succeeded, and displayedHotKey answers only for those. updateHotKeys reads
 * enabled, canStop() and recordHotKeySuspendedForMenu as it runs, so a change of one of them takes
 * effect at its next call.
 */
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"

#include <cstdio>

namespace kivo {

std::optional<HotKey> VeskRecordingFlow::hotKey(VeskRecordingShortcut shortcut) const
{
    const auto data = m_defaults->dataValue(VeskRecordingShortcuts::preferenceKey(shortcut));
    if (!data)
        return std::nullopt;
    return HotKey::fromJsonText(std::string(data->begin(), data->end()));
}

void VeskRecordingFlow::setHotKey(std::optional<HotKey> key, VeskRecordingShortcut shortcut)
{
    // updateHotKeys skips the record key while the tray menu suspends it; without this erase the
    // set would still vouch for a new key that was not registered yet.
    if (m_registeredShortcuts.erase(shortcut))
        emit changed();
    const std::string preference = VeskRecordingShortcuts::preferenceKey(shortcut);
    if (key) {
        const std::string text = key->toJson().dump();
        m_defaults->setData(preference, Defaults::Data(text.begin(), text.end()));
    } else {
        m_defaults->remove(preference);
    }
    updateHotKeys();
    notifyChange();
}

void VeskRecordingFlow::updateHotKeys()
{
    for (const VeskRecordingShortcut shortcut : VeskRecordingShortcuts::allCases) {
        // While the tray menu is open its own entry starts a recording; the
        // menu gives the key back when it closes.
        if (shortcut == VeskRecordingShortcut::record && recordHotKeySuspendedForMenu)
            continue;
        const std::uint32_t identifier = VeskRecordingShortcuts::identifier(shortcut);
        // The old registration goes first, so a key that was changed, removed or disabled does not
        // linger when the loop continues early below.
        if (m_effects.unregisterHotKey)
            m_effects.unregisterHotKey(identifier);
        if (m_registeredShortcuts.erase(shortcut))
            emit changed();
        // The stop key is held only while a stop would do something.
        if (!enabled || (shortcut == VeskRecordingShortcut::stop && !canStop()))
            continue;
        const std::optional<HotKey> key = hotKey(shortcut);
        if (!key || !m_effects.registerHotKey)
            continue;
        try {
            // The callback can outlive the flow; the weak token expires with it, and is checked
            // before `this` is used.
            m_effects.registerHotKey(*key, identifier, [this, alive = std::weak_ptr<bool>(m_alive), shortcut] {
                if (!alive.expired())
                    hotKeyPressed(shortcut);
            });
            // Reached only when registerHotKey did not throw, so a refused key stays out of the
            // set.
            m_registeredShortcuts.insert(shortcut);
            emit changed();
        } catch (...) {
            // Taken by another program: left out, and the menus show no key for it.
        }
    }
}

void VeskRecordingFlow::releaseRecordHotKeyForMenu()
{
    if (m_effects.unregisterHotKey)
        m_effects.unregisterHotKey(VeskRecordingShortcuts::identifier(VeskRecordingShortcut::record));
}

void VeskRecordingFlow::hotKeyPressed(VeskRecordingShortcut shortcut)
{
    if (beforeHotKey)
        beforeHotKey();
    if (shortcut == VeskRecordingShortcut::record)
        return requestRecording();
    // The flow may be gone by the time the posted stop runs, hence a second check of the token.
    MainThread::post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            stop();
    });
}

std::optional<HotKey> VeskRecordingFlow::displayedHotKey(VeskRecordingShortcut shortcut) const
{
    if (!enabled || !m_registeredShortcuts.contains(shortcut))
        return std::nullopt;
    const std::optional<HotKey> key = hotKey(shortcut);
    if (!key)
        return std::nullopt;
    // The desktop's own screenshot key would take the press first: a menu
    // that showed it would promise what it cannot do.
    if (VeskFeature::isSystemScreenshotShortcut(*key)) {
        // With this preference true the key is hidden without asking the desktop about conflicts.
        if (m_defaults->boolValue("vesk.onboarding.systemShortcutsKnownOn").value_or(false))
            return std::nullopt;
        if (m_effects.shortcutConflicts && m_effects.shortcutConflicts({ *key }) == VeskShortcutState::on)
            return std::nullopt;
    }
    return key;
}

std::optional<std::string> VeskRecordingFlow::statusTitle() const
{
    // The title stays through finishing, after the stop was asked.
    if (m_phase != Phase::active && m_phase != Phase::finishing)
        return std::nullopt;
    return statusTitleFor(elapsed());
}

std::string VeskRecordingFlow::statusTitleFor(std::chrono::nanoseconds elapsed)
{
    return "\u25CF " + elapsedClock(elapsed);
}

std::string VeskRecordingFlow::elapsedClock(std::chrono::nanoseconds elapsed)
{
    // Cut to whole seconds, and a negative time counts as 0. Minutes do not roll over into hours:
    // 3725 s gives "62:05".
    const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    char digits[48];
    std::snprintf(digits, sizeof digits, "%02lld:%02lld", seconds / 60, seconds % 60);
    return digits;
}

}
