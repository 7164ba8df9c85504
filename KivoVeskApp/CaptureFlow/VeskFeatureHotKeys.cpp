/*
 * Keeps one optional global key per capture mode, from the stored preference through registration
 * to the capture it starts. readHotKeys and setHotKey fill m_hotKeys; registerAllHotKeys offers
 * those keys to m_effects and records which modes succeeded, and timers try again while some are
 * missing. Readiness, menu keys and sibling conflicts are derived from the wanted keys set against
 * the registered modes. Suspension for a menu blocks refreshHotKeys until resumeHotKeysAfterMenu
 * clears it.
 */
#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include "KivoInteraction/HotKeyError.h"
#include "KivoInteraction/HotKeyKeys.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"

#include <charconv>

namespace kivo {

namespace {

constexpr std::uint32_t commandShiftBits = HotKey::commandBit | HotKey::shiftBit;

// Keys the family's codes cannot name are stored beside the family's key, so
// sibling apps that read the family's key never misread them.
std::string ownHotKeyPreferenceKey(CaptureMode mode)
{
    return VeskFeature::hotKeyPreferenceKey(mode) + ".linux";
}

std::optional<HotKey> decodeStoredHotKey(const Defaults::Data& data)
{
    return HotKey::fromJsonText(std::string(data.begin(), data.end()));
}

Defaults::Data encodeStoredHotKey(const HotKey& key)
{
    const std::string text = key.toJson().dump();
    return Defaults::Data(text.begin(), text.end());
}

// A whole decimal number with an optional sign, within 64 bits.
std::optional<std::int64_t> siblingBuildNumber(const std::string& text)
{
    std::string_view digits = text;
    // std::from_chars accepts a minus but no plus, so one leading plus is dropped here: "+15"
    // gives 15.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing stops at the first character that is no digit, so the end check is what refuses
    // "15b"; the error covers text with no number and values beyond 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

}

std::string VeskFeature::hotKeyPreferenceKey(CaptureMode mode)
{
    return "vesk.hotkey." + CaptureModes::rawValue(mode);
}

std::optional<HotKey> VeskFeature::defaultHotKey(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::area:
        return HotKey { 21, commandShiftBits };
    case CaptureMode::window:
        return HotKey { 23, commandShiftBits };
    case CaptureMode::fullscreen:
        return HotKey { 20, commandShiftBits };
    case CaptureMode::scrolling:
        return std::nullopt;
    }
    return std::nullopt;
}

bool VeskFeature::isSystemScreenshotShortcut(const HotKey& key)
{
    if (key.modifiers == commandShiftBits && (key.keyCode == 20 || key.keyCode == 21 || key.keyCode == 23))
        return true;
    // The desktop's own screenshot keys: Print, Shift+Print, Alt+Print.
    return key.keyCode == HotKeyKeys::printKeyCode
        && (key.modifiers == 0 || key.modifiers == HotKey::shiftBit || key.modifiers == HotKey::optionBit);
}

// For each mode the app's own entry wins, but only if it decodes to an own key code; otherwise the
// family's entry decides. The default applies only where the family's entry is absent altogether:
// a value that is there but gives no key leaves the mode without one.
void VeskFeature::readHotKeys()
{
    m_hotKeys.clear();
    for (const auto mode : CaptureModes::allCases) {
        if (const auto own = m_defaults->dataValue(ownHotKeyPreferenceKey(mode))) {
            if (const auto key = decodeStoredHotKey(*own); key && key->isOwnKeyCode()) {
                m_hotKeys[mode] = *key;
                continue;
            }
        }
        const auto key = hotKeyPreferenceKey(mode);
        if (const auto data = m_defaults->dataValue(key)) {
            if (const auto decoded = decodeStoredHotKey(*data))
                m_hotKeys[mode] = *decoded;
        } else if (!m_defaults->contains(key)) {
            if (const auto fallback = defaultHotKey(mode))
                m_hotKeys[mode] = *fallback;
        }
    }
}

std::optional<HotKey> VeskFeature::hotKey(CaptureMode mode) const
{
    const auto found = m_hotKeys.find(mode);
    if (found == m_hotKeys.end())
        return std::nullopt;
    return found->second;
}

// The mode leaves the registered set because its registration belonged to the previous key. While
// the feature is disabled the new key is only stored; otherwise refreshHotKeys tries to register
// it.
void VeskFeature::setHotKey(std::optional<HotKey> key, CaptureMode mode)
{
    auto keys = m_hotKeys;
    if (key)
        keys[mode] = *key;
    else
        keys.erase(mode);
    setObservedValue(m_hotKeys, std::move(keys));
    auto registered = m_registeredHotKeyModes;
    registered.erase(mode);
    setObservedValue(m_registeredHotKeyModes, std::move(registered));
    refreshShortcutReadiness();
    if (!key) {
        // False rather than no entry: readHotKeys would take an absent entry as a wish for the
        // default and bring the removed key back.
        m_defaults->setBool(hotKeyPreferenceKey(mode), false);
        m_defaults->remove(ownHotKeyPreferenceKey(mode));
    } else if (key->isOwnKeyCode()) {
        m_defaults->setBool(hotKeyPreferenceKey(mode), false);
        m_defaults->setData(ownHotKeyPreferenceKey(mode), encodeStoredHotKey(*key));
    } else {
        m_defaults->setData(hotKeyPreferenceKey(mode), encodeStoredHotKey(*key));
        m_defaults->remove(ownHotKeyPreferenceKey(mode));
    }
    if (m_isEnabled)
        refreshHotKeys();
}

// The X server gives global keys to every client: the keys are taken as soon
// as the controller runs, before (and whatever) the first-run setup answers,
// so that its shortcut row reports what was really grabbed.
bool VeskFeature::mayRegisterHotKeys() const
{
    return m_isEnabled && m_effects.preflight && m_effects.preflight();
}

// Cancels both timers first so that at most one retry chain is pending, then tries all keys. If
// the missing ones merely await the desktop, the held-key timer takes over without counting
// failures; otherwise a fresh round of counted retries starts. When registration is not allowed,
// everything is released and the attempted flag cleared, so no shortcut is reported as
// unavailable.
void VeskFeature::refreshHotKeys()
{
    m_retryTimer.cancel();
    m_heldRetryTimer.cancel();
    if (m_hotKeysSuspendedForMenu)
        return;
    if (mayRegisterHotKeys()) {
        if (registerAllHotKeys())
            return;
        if (missingKeysAwaitDesktopBinding()) {
            m_heldRetryTimer = m_clock->schedule(heldShortcutRetryInterval, [this] { retryHeldShortcuts(); });
            return;
        }
        m_retryFailures = 0;
        m_retryTimer = m_clock->schedule(hotKeyRetryDelay, [this] { retryHotKeys(); });
        return;
    }
    setObservedValue(m_registeredHotKeyModes, std::set<CaptureMode>());
    m_hotKeyRegistrationAttempted = false;
    for (const auto mode : CaptureModes::allCases)
        if (m_effects.unregisterHotKey)
            m_effects.unregisterHotKey(hotKeyIdentifier(mode));
    refreshLegacyConflict();
}

void VeskFeature::retryHotKeys()
{
    if (!m_isEnabled)
        return;
    // The count rises only after a failed attempt that is not just waiting for the desktop. With
    // hotKeyRetries at 3, for example, the first and second failures arm the timer again and the
    // third falls through to the notice; the attempt made in refreshHotKeys is not counted.
    if (!registerAllHotKeys() && !missingKeysAwaitDesktopBinding() && ++m_retryFailures < hotKeyRetries) {
        m_retryTimer = m_clock->schedule(hotKeyRetryDelay, [this] { retryHotKeys(); });
        return;
    }
    m_retryTimer = TimerHandle();
    reportHeldShortcuts();
    if (unavailableShortcutMessage())
        m_heldRetryTimer = m_clock->schedule(heldShortcutRetryInterval, [this] { retryHeldShortcuts(); });
}

// Has no limit on attempts and shows no notice: it arms itself again until each key is registered,
// the feature is disabled, a menu suspends the keys or refreshHotKeys cancels the timer.
void VeskFeature::retryHeldShortcuts()
{
    m_heldRetryTimer = TimerHandle();
    if (!m_isEnabled || m_hotKeysSuspendedForMenu)
        return;
    if (!registerAllHotKeys())
        m_heldRetryTimer = m_clock->schedule(heldShortcutRetryInterval, [this] { retryHeldShortcuts(); });
}

// What the desktop holds for the app changed underneath the standing
// registration (its own shortcuts were added, updated or removed): every key
// is asked for afresh, the held ones included.
void VeskFeature::refreshHotKeysAnew()
{
    if (!m_hotKeysSuspendedForMenu)
        for (const auto mode : CaptureModes::allCases)
            if (m_effects.unregisterHotKey)
                m_effects.unregisterHotKey(hotKeyIdentifier(mode));
    refreshHotKeys();
}

bool VeskFeature::missingKeysAwaitDesktopBinding() const
{
    for (const auto& [mode, key] : m_hotKeys)
        if (!m_registeredHotKeyModes.count(mode) && !m_awaitingDesktopBinding.count(key))
            return false;
    return true;
}

void VeskFeature::keyboardChanged()
{
    if (!m_hotKeysSuspendedForMenu && mayRegisterHotKeys() && unavailableShortcutMessage())
        refreshHotKeys();
}

void VeskFeature::reportHeldShortcuts()
{
    for (const auto& key : m_heldElsewhere) {
        // insert tells whether the key is new to the set, so one already reported is passed over.
        // With two keys held, the first call presents one, the next call the other, and a third
        // neither, unless registerAllHotKeys took one in between and so forgot it.
        if (!m_reportedHeld.insert(key).second)
            continue;
        if (m_effects.presentHeldShortcut)
            m_effects.presentHeldShortcut(*this, key);
        return; // one notice at a time: the next one after the user dealt with this
    }
}

bool VeskFeature::registerAllHotKeys()
{
    std::set<CaptureMode> registered;
    setObservedValue(m_registeredHotKeyModes, registered);
    // Set before the outcome is known, because unavailableShortcutMessage, and with it the return
    // value, reports nothing until this is true.
    m_hotKeyRegistrationAttempted = true;
    m_heldElsewhere.clear();
    m_awaitingDesktopBinding.clear();
    for (const auto mode : CaptureModes::allCases) {
        const auto id = hotKeyIdentifier(mode);
        const auto key = hotKey(mode);
        // A key is registered over its earlier registration, never let go
        // first: one the desktop already gave stays held and costs nothing.
        if (!key || !m_effects.registerHotKey) {
            if (m_effects.unregisterHotKey)
                m_effects.unregisterHotKey(id);
            continue;
        }
        // The callback may outlive this object, so it holds only a weak reference to m_alive and
        // does nothing once that has expired.
        std::weak_ptr<bool> alive = m_alive;
        try {
            m_effects.registerHotKey(*key, id, [this, alive, mode] {
                if (!alive.expired())
                    hotKeyAction(mode);
            });
            registered.insert(mode);
            m_reportedHeld.erase(*key); // taken again later: reported again
        } catch (const HotKeyError& error) {
            if (error.kind() == HotKeyError::Case::heldElsewhere)
                m_heldElsewhere.insert(*key);
            if (error.awaitsDesktopBinding())
                m_awaitingDesktopBinding.insert(*key);
        } catch (...) {
            // The mode stays out of the registered set; the retry tries again.
        }
    }
    setObservedValue(m_registeredHotKeyModes, registered);
    refreshLegacyConflict();
    return !unavailableShortcutMessage();
}

// beforeHotKeyCapture may destroy this object, so the token is taken before the call and checked
// before any member is used again.
void VeskFeature::hotKeyAction(CaptureMode mode)
{
    std::weak_ptr<bool> alive = m_alive;
    if (beforeHotKeyCapture)
        beforeHotKeyCapture();
    if (!alive.expired())
        requestCapture(mode, true);
}

// m_registeredHotKeyModes is left as it was, so menuHotKey can still offer the keys while they are
// released. Suspending is a flag, not a count: one resume ends it however often this was called.
void VeskFeature::suspendHotKeysForMenu()
{
    if (m_hotKeysSuspendedForMenu)
        return;
    m_hotKeysSuspendedForMenu = true;
    m_retryTimer.cancel();
    m_heldRetryTimer.cancel();
    for (const auto mode : CaptureModes::allCases)
        if (m_effects.unregisterHotKey)
            m_effects.unregisterHotKey(hotKeyIdentifier(mode));
}

void VeskFeature::resumeHotKeysAfterMenu()
{
    if (!m_hotKeysSuspendedForMenu)
        return;
    m_hotKeysSuspendedForMenu = false;
    refreshHotKeys();
}

std::optional<std::string> VeskFeature::unavailableShortcutMessage() const
{
    if (!m_hotKeyRegistrationAttempted)
        return std::nullopt;
    for (const auto& [mode, key] : m_hotKeys)
        if (!m_registeredHotKeyModes.count(mode))
            return localized("KivoVeskApp", "Shortcut unavailable");
    return std::nullopt;
}

std::optional<HotKey> VeskFeature::menuHotKey(CaptureMode mode) const
{
    const auto key = hotKey(mode);
    if (!m_isEnabled || !m_registeredHotKeyModes.count(mode) || !key)
        return std::nullopt;
    if (!isSystemScreenshotShortcut(*key))
        return key;
    // For a screenshot combination, registration alone is not enough: the key is hidden while the
    // desktop's tool is known to answer it. Only a definite on hides it; off, unreadable or an
    // absent effect leave it shown.
    if (m_systemShortcutsKnownOn)
        return std::nullopt;
    if (m_effects.shortcutConflicts && m_effects.shortcutConflicts({ *key }) == VeskShortcutState::on)
        return std::nullopt;
    return key;
}

// Lifts the known-on flag only when the desktop's answer is a clear off; on, unreadable or an
// absent effect leave it standing. The question is about the three default combinations, not the
// user's present keys.
bool VeskFeature::recheckSystemShortcuts()
{
    if (!m_systemShortcutsKnownOn)
        return false;
    std::vector<HotKey> defaults;
    // Scrolling is left out because it has no default, and the dereference needs one.
    for (const auto mode : { CaptureMode::area, CaptureMode::window, CaptureMode::fullscreen })
        defaults.push_back(*defaultHotKey(mode));
    const auto state = m_effects.shortcutConflicts ? m_effects.shortcutConflicts(defaults) : VeskShortcutState::unreadable;
    if (state != VeskShortcutState::off)
        return false;
    setObserved(m_systemShortcutsKnownOn, false);
    m_defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", false);
    if (!m_shortcutSetupSkipped)
        m_defaults->setBool("vesk.onboarding.shortcutsAcknowledged", true);
    refreshShortcutReadiness();
    return true;
}

std::vector<HotKey> VeskFeature::systemShortcutCollisions() const
{
    std::vector<HotKey> collisions;
    for (const auto& [mode, key] : m_hotKeys)
        if (isSystemScreenshotShortcut(key))
            collisions.push_back(key);
    return collisions;
}

// A conflict needs a wanted key and a sign of trouble: an old sibling running while all keys are
// registered and none collides yields none. An old version found takes precedence over an
// unavailable one, which counts only when a key failed to register.
void VeskFeature::refreshShortcutReadiness()
{
    bool clear = !unavailableShortcutMessage() && !m_systemShortcutsKnownOn;
    if (clear) {
        const auto collisions = systemShortcutCollisions();
        if (!collisions.empty() && m_effects.shortcutConflicts
            && m_effects.shortcutConflicts(collisions) == VeskShortcutState::on)
            clear = false;
    }
    std::optional<VeskConflict> conflict;
    if (!m_hotKeys.empty() && !clear && m_legacyTrellVersion)
        conflict = VeskConflict { VeskConflict::Kind::legacyTrellRunning, *m_legacyTrellVersion };
    else if (!m_hotKeys.empty() && unavailableShortcutMessage() && m_trellVersionUnavailable)
        conflict = VeskConflict { VeskConflict::Kind::trellVersionUnavailable, {} };
    setObservedValue(m_conflict, conflict);
}

void VeskFeature::refreshLegacyConflict()
{
    m_legacyTrellVersion.reset();
    m_trellVersionUnavailable = false;
    const auto applications = m_effects.runningApplications ? m_effects.runningApplications()
                                                            : std::vector<VeskRunningApplication>();
    for (const auto& application : applications) {
        if (application.bundleID != siblingBundleID)
            continue;
        if (!application.buildVersion) {
            m_trellVersionUnavailable = true;
            continue;
        }
        if (m_legacyTrellVersion || application.buildVersion->empty())
            continue;
        // Builds up to 15 count as legacy: "15" does, "16" and "15b" do not. The first match is
        // kept, yet the loop goes on, so a later copy without a build version is still noted.
        if (const auto number = siblingBuildNumber(*application.buildVersion); number && *number <= 15)
            m_legacyTrellVersion = *application.buildVersion;
    }
    refreshShortcutReadiness();
}

// A pending migration overrides both stored answers, and so does a failed or absent preflight.
// After that, either an acknowledgement or a skip completes the setup.
bool VeskFeature::isOnboardingComplete() const
{
    if (m_defaults->boolValue("vesk.migration.requiresOnboarding.v1").value_or(false))
        return false;
    if (!m_effects.preflight || !m_effects.preflight())
        return false;
    if (m_defaults->boolValue("vesk.onboarding.shortcutsAcknowledged").value_or(false))
        return true;
    return m_defaults->boolValue("vesk.onboarding.shortcutsSkipped").value_or(false);
}

void VeskFeature::applicationDidBecomeActive()
{
    if (!m_isEnabled)
        return;
    recheckSystemShortcuts();
    refreshHotKeys();
}

void VeskFeature::workspaceApplicationsChanged()
{
    refreshLegacyConflict();
}

}
