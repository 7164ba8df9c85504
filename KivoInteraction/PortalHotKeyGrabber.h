#pragma once

#include "KivoInteraction/HotKeyGrabber.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QDBusMessage;

namespace kivo {

class SerialExecutor;

// Global hot keys of a Wayland desktop that offers the GlobalShortcuts portal
// (KDE Plasma 5.27 and later). No client may grab keys there: the app asks the
// desktop to bind its shortcuts, each with the user's key as the preferred
// trigger, and the desktop tells of each press with an Activated signal. The
// desktop has the last word (it may ask the user, or give another key), so a
// grab here only says the shortcut was asked for; boundTriggers() tells what
// the desktop answered. Every change of the set is bound anew in a session of
// its own (the portal binds a session's shortcuts once), the old one closed.
// A key given back stops pressing at once, but the desktop hears of it only
// after a pause: the tray menu gives every key back while it is open and takes
// them again when it closes, and that must not ask the desktop (or the user)
// anew each time. Requests go out on a worker thread, never blocking the main
// thread.
class PortalHotKeyGrabber final : public QObject, public HotKeyGrabber {
    Q_OBJECT
public:
    static constexpr const char* portalInterface = "org.freedesktop.portal.GlobalShortcuts";

    // Whether the desktop's portal offers global shortcuts (a blocking read of
    // the interface's version: call it once, at start).
    static bool isOffered(const QString& busAddress = {});

    // On the session bus, or on the bus at `busAddress` (a test's own).
    explicit PortalHotKeyGrabber(QString busAddress = {});
    ~PortalHotKeyGrabber() override;

    bool grab(const HotKey& key) override;
    void ungrab(const HotKey& key) override;
    void setPressHandler(PressHandler handler) override { m_handler = std::move(handler); }

    // The desktop's own description of each key it bound, after its last answer.
    const std::map<HotKey, std::string>& boundTriggers() const { return m_bound; }
    // Told on the main thread after each answer of the desktop (ok: it bound them).
    void setBoundHandler(std::function<void(bool ok)> handler) { m_boundHandler = std::move(handler); }

    // A shortcut's identifier in the portal: "hotkey-KEYCODE-MODIFIERS".
    static QString shortcutId(const HotKey& key);
    static std::optional<HotKey> keyOfShortcutId(const QString& id);

private slots:
    void activated(const QDBusMessage& message);

private:
    struct BindResult;
    void scheduleBind(int delayMilliseconds);
    void bindNow();
    void finishBind(const BindResult& result);

    QString m_busAddress;
    QString m_connectionName;
    std::unique_ptr<SerialExecutor> m_worker;
    std::set<HotKey> m_wanted;
    QString m_session;
    std::set<HotKey> m_sessionKeys; // what the current session binds
    std::set<HotKey> m_pendingKeys; // what the bind under way asks for
    QTimer m_bindTimer;
    std::map<HotKey, std::string> m_bound;
    PressHandler m_handler;
    std::function<void(bool)> m_boundHandler;
    unsigned m_generation = 0;
    std::shared_ptr<bool> m_alive;
};

}
