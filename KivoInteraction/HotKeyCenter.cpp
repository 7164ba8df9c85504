/*
 * Keeps the registrations in step with what the grabber holds for the process. registerHotKey
 * stores key and action, then acquire either joins a standing grab by raising its count in
 * m_grabCounts or asks the grabber for a new one; releaseGrab undoes that and ungrabs when the
 * count reaches zero. A press comes back from the grabber as a key, pressed turns it into the
 * identifiers that hold it, and handlePressed runs their actions. The two m_last flags carry the
 * reason of the latest acquire to failure(), so it has to be read before acquire runs again.
 */
#include "KivoInteraction/HotKeyCenter.h"

#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"
#include "KivoInteraction/HotKeyError.h"
#include "KivoInteraction/HotKeyGrabber.h"
#include "KivoInteraction/PortalHotKeyGrabber.h"
#include "KivoInteraction/X11HotKeyGrabber.h"
#include "Platform/DesktopSession.h"
#include "Platform/Log.h"

#include <QtGui/QGuiApplication>

#include <vector>

namespace kivo {

namespace {

const Logger& hotKeyCenterLog()
{
    static const Logger logger("org.kivo.KivoInteraction", "HotKeys");
    return logger;
}

}

bool HotKeyActions::perform(std::uint32_t id) const
{
    const auto found = m_actions.find(id);
    // An identifier stored with an empty std::function counts as having no action, since calling
    // one would throw std::bad_function_call.
    if (found == m_actions.end() || !found->second)
        return false;
    const Action action = found->second; // the action may unregister itself
    action();
    return true;
}

HotKeyCenter::HotKeyCenter(std::unique_ptr<HotKeyGrabber> grabber)
    : m_grabber(std::move(grabber))
{
    if (m_grabber)
        m_grabber->setPressHandler([this](const HotKey& key) { pressed(key); });
}

HotKeyCenter::~HotKeyCenter()
{
    // The press handler captures this, so it is taken back before the members it reaches are
    // destroyed.
    if (m_grabber) {
        m_grabber->setPressHandler(nullptr);
        m_grabber->setKeyboardChangeHandler(nullptr);
    }
}

void HotKeyCenter::setKeyboardChangeHandler(std::function<void()> handler)
{
    if (m_grabber)
        m_grabber->setKeyboardChangeHandler(std::move(handler));
}

// X11 grabs reach only X clients: on a Wayland desktop (even with Qt on
// XWayland) the keys go through the desktop's GlobalShortcuts portal where it
// has one, and where it has none (GNOME) the desktop's own custom shortcuts
// start the app's commands instead: a key counts as taken when the desktop
// holds it for the app.
std::unique_ptr<HotKeyGrabber> HotKeyCenter::grabberForSession(const DesktopSession& session)
{
    if (!session.isWayland())
        return X11HotKeyGrabber::forApplication();
    if (PortalHotKeyGrabber::isOffered())
        return std::make_unique<PortalHotKeyGrabber>();
    hotKeyCenterLog().info("no global shortcuts portal on this Wayland desktop: the desktop's own shortcuts start captures");
    // The provider is looked up each time the lambda runs, so one installed after the grabber was
    // made is still used; with none installed the set of keys is empty.
    return std::make_unique<DesktopBoundHotKeyGrabber>([] {
        const auto& bound = DesktopBoundHotKeyGrabber::sharedBoundKeys();
        return bound ? bound() : std::set<HotKey> {};
    });
}

HotKeyCenter& HotKeyCenter::shared()
{
    // Allocated once and never deleted, so the destructor does not run for it at process exit.
    static HotKeyCenter* center = new HotKeyCenter(grabberForSession(DesktopSession::current()));
    return *center;
}

const std::set<std::uint32_t>& HotKeyCenter::exclusiveIdentifiers()
{
    static const std::set<std::uint32_t> identifiers { 10, 11, 12, 13, 14, 15 };
    return identifiers;
}

HotKeyError HotKeyCenter::failure() const
{
    if (m_lastHeldElsewhere)
        return HotKeyError::heldElsewhere();
    return m_lastAwaitsDesktop ? HotKeyError::notBoundByDesktop() : HotKeyError::unavailable();
}

bool HotKeyCenter::acquire(std::uint32_t id, Registration& registration)
{
    m_lastHeldElsewhere = false;
    m_lastAwaitsDesktop = false;
    if (!m_grabber)
        return false;
    const bool exclusive = exclusiveIdentifiers().count(id) != 0;
    // operator[] inserts a zero count for a key not yet grabbed. The failing branch below erases
    // that entry again, and from then on the reference is dangling and must not be used.
    auto& count = m_grabCounts[registration.key];
    if (count > 0) {
        // Already grabbed for another identifier: share it unless either side is exclusive.
        for (const auto& [otherID, other] : m_registrations) {
            // Skips the identifier itself and registrations without a grab. If 10 holds the key,
            // 20 is refused because 10 is exclusive; if 20 holds it and 21 asks, neither is in the
            // exclusive set, so the count goes from 1 to 2 and the grabber is not asked. A refusal
            // here leaves both flags false, which failure() reports as unavailable.
            if (otherID == id || !other.grabbed || !(other.key == registration.key))
                continue;
            if (exclusive || exclusiveIdentifiers().count(otherID))
                return false;
        }
        ++count;
        registration.grabbed = true;
        return true;
    }
    if (!m_grabber->grab(registration.key)) {
        m_grabCounts.erase(registration.key);
        m_lastHeldElsewhere = m_grabber->lastFailureWasHeldElsewhere();
        m_lastAwaitsDesktop = m_grabber->lastFailureAwaitsDesktopBinding();
        return false;
    }
    count = 1;
    registration.grabbed = true;
    return true;
}

void HotKeyCenter::releaseGrab(Registration& registration)
{
    if (!registration.grabbed)
        return;
    // Clearing the flag first makes a second release of the same registration do nothing, so a
    // shared count is not lowered twice for one holder.
    registration.grabbed = false;
    const auto found = m_grabCounts.find(registration.key);
    if (found == m_grabCounts.end())
        return;
    if (--found->second <= 0) {
        m_grabCounts.erase(found);
        if (m_grabber)
            m_grabber->ungrab(registration.key);
    }
}

void HotKeyCenter::registerHotKey(const HotKey& key, std::uint32_t id, Action action)
{
    // The desktop already gave this identifier this key: asking again would
    // only give it back and take it anew (an ungrab and a grab of every
    // variant on X11, a round trip to the desktop on Wayland).
    if (const auto standing = m_registrations.find(id);
        standing != m_registrations.end() && standing->second.grabbed && standing->second.key == key) {
        m_actions.set(std::move(action), id);
        return;
    }
    // The old key must be released while the registration still names it, because releaseGrab
    // finds the count by registration.key.
    unregister(id);
    auto& registration = m_registrations[id];
    registration.key = key;
    m_actions.set(std::move(action), id);
    const bool grabbed = acquire(id, registration);
    const auto logged = m_logged.find(id);
    if (logged == m_logged.end() || logged->second != std::pair(key, grabbed)) {
        m_logged[id] = { key, grabbed };
        hotKeyCenterLog().info("Hotkey registered id=" + std::to_string(id) + " key=" + std::to_string(key.keyCode)
            + " modifiers=" + std::to_string(key.modifiers) + " exclusive="
            + (exclusiveIdentifiers().count(id) ? "1" : "0") + " status=" + (grabbed ? "0" : "-1"));
    }
    // Thrown last, when the key and action are already stored: isGrabbed answers false, and
    // reregisterAll can still take the key later.
    if (!grabbed)
        throw failure();
}

void HotKeyCenter::unregister(std::uint32_t id)
{
    const auto found = m_registrations.find(id);
    if (found != m_registrations.end()) {
        releaseGrab(found->second);
        m_registrations.erase(found);
    }
    m_actions.remove(id);
}

void HotKeyCenter::unregisterAll()
{
    for (auto& [id, registration] : m_registrations)
        releaseGrab(registration);
    m_registrations.clear();
    m_actions.removeAll();
}

void HotKeyCenter::reregisterAll()
{
    std::vector<std::uint32_t> ids;
    // Every grab is released before one is taken again; otherwise a shared key would only join its
    // old count and the grabber would not be asked anew. The map is ordered, so the lowest
    // identifier asks first and wins a key that exclusivity keeps from being shared.
    for (auto& [id, registration] : m_registrations) {
        releaseGrab(registration);
        ids.push_back(id);
    }
    bool failed = false;
    for (const auto id : ids) {
        const auto found = m_registrations.find(id);
        if (found != m_registrations.end() && !acquire(id, found->second))
            failed = true;
    }
    // Several keys may have failed for different reasons, so the error is the plain unavailable
    // case and the m_last flags are not consulted.
    if (failed)
        throw HotKeyError::unavailable();
}

bool HotKeyCenter::handlePressed(std::uint32_t id)
{
    const bool active = qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
    hotKeyCenterLog().info("Hotkey pressed id=" + std::to_string(id) + " active=" + (active ? "1" : "0"));
    return m_actions.perform(id);
}

void HotKeyCenter::pressed(const HotKey& key)
{
    // The identifiers are copied first because an action may register or unregister hot keys,
    // which would upset a loop over m_registrations. One that an earlier action removed simply
    // finds no action.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, registration] : m_registrations)
        if (registration.grabbed && registration.key == key)
            ids.push_back(id);
    for (const auto id : ids)
        handlePressed(id);
}

bool HotKeyCenter::isGrabbed(std::uint32_t id) const
{
    const auto found = m_registrations.find(id);
    return found != m_registrations.end() && found->second.grabbed;
}

std::optional<HotKey> HotKeyCenter::registeredKey(std::uint32_t id) const
{
    const auto found = m_registrations.find(id);
    if (found == m_registrations.end())
        return std::nullopt;
    return found->second.key;
}

}
