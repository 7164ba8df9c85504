#pragma once

#include "KivoVeskApp/Recent/VeskRecentEntry.h"
#include "Platform/Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QFontMetrics;
class QMenu;

namespace kivo {

class VeskEditorCoordinator;
class VeskFeature;
class VeskRecentStore;

// The tray icon's menu: the four capture modes with their global shortcuts,
// the recent captures with thumbnails, the drop window, opening an image and
// Quit. The same items can fill other menus (a launcher window's menu); only
// the tray's own menu suspends the capture shortcuts while it is open, so a
// shortcut pressed while reading the menu does not capture the menu.
//
// The tray host reports a menu's closing only if it sends the dbusmenu
// "closed" event; some never do (xfce4-panel asks for the menu and draws it,
// and says nothing when it goes). So while the keys are suspended the status
// menu looks every hostMenuPollInterval for a menu on screen, ours or another
// program's: once none is (after the host's had been seen, or after
// hostMenuGrace when none ever showed), the keys come back. The suspension
// also ends by itself after failSafeDelay, unless our menu is still visibly
// open here. Main thread only.
class VeskStatusMenu final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openImage; // "Open Image in Kivo Vesk…"
        std::function<bool()> recentEnabled; // none: no recent section
        std::function<std::vector<VeskRecentEntry>()> recentItems;
        std::function<void(const VeskRecentEntry&)> openRecent;
        std::function<void()> clearRecent;
        std::function<void()> openDropWindow; // none: no drop window item
        std::function<void()> openJobs; // "Jobs…"; none: no jobs item
        // "Undo Move" and the like: the newest finished job's undo, the entry
        // disabled while none can be undone; none: no undo item.
        std::function<std::optional<QString>()> undoTitle;
        std::function<void()> undoLast;
        std::function<void()> checkUpdates; // none: no update item
        std::function<void()> openSettings; // none: no settings item
        std::function<void()> quit;
        // Whether another program's menu window is on screen (the host's
        // drawing of ours); none: VeskTrayHost::otherProgramsMenuShown.
        std::function<bool()> hostMenuShown;
    };

    // The texts of one recent row.
    struct RecentContent {
        QString source; // "Area", "Window", ... or the source app, or "Copied image"
        QString label; // source cut to fit labelWidth
        QString time; // "14:12", or "05/03 14:12" when not today
        QString size; // "1440×900"
        QString fullDate;
    };

    static constexpr auto failSafeDelay = std::chrono::seconds(20);
    static constexpr auto hostMenuPollInterval = std::chrono::milliseconds(250);
    static constexpr auto hostMenuGrace = std::chrono::seconds(1);
    static constexpr int labelWidth = 104;
    static constexpr int maximumRecentRows = 5;
    static constexpr int thumbnailSize = 32;

    VeskStatusMenu(VeskFeature& feature, Actions actions, Clock& clock);
    ~VeskStatusMenu() override;

    // The recent section as the app has it: the store's switch and entries, a
    // row reopened through the editor coordinator, Clear Recent emptying the store.
    static void useRecentStore(Actions& actions, VeskRecentStore& store, VeskEditorCoordinator& coordinator);

    // For a tray that owns the menu it is given: a menu that owns its status
    // menu, which goes when the menu is deleted.
    static QMenu* makeTrayMenu(VeskFeature& feature, Actions actions, Clock& clock);

    // The tray icon's menu, owned by this object (unless made by makeTrayMenu).
    QMenu* menu() const { return m_menu; }
    // Fills another menu with the same items (it is rebuilt each time it opens
    // but never suspends the shortcuts).
    void appendStandardItems(QMenu* menu);
    void rebuild(QMenu* menu);
    // Closes every open menu of ours at once (a global shortcut was pressed).
    void closeMenus();
    void releaseHotKeySuspension();
    bool statusMenuOwnsHotKeys() const { return m_statusMenuOwnsHotKeys; }

    static RecentContent recentContent(const VeskRecentEntry& entry, const QDateTime& now, const QFontMetrics& rowFont);
    // The longest prefix (whole characters) that fits with "…", or the text when it fits.
    static QString truncatedLabel(const QString& text, const QFontMetrics& rowFont, int width = labelWidth);
    static QDateTime entryDate(const VeskRecentEntry& entry);

private:
    void menuWillOpen();
    void armFailSafe();
    void watchHostMenu();
    void menuDidClose();
    void refreshCaptureShortcuts(QMenu* menu);
    void rebuildRecentSection(QMenu* menu);
    void refreshUndo(QMenu* menu);
    QAction* makeRecentRow(QMenu* menu, const VeskRecentEntry& entry, const RecentContent& content);

    VeskFeature& m_feature;
    Actions m_actions;
    Clock& m_clock;
    QMenu* m_menu;
    bool m_ownsMenu = true;
    std::vector<QPointer<QMenu>> m_menus;
    bool m_statusMenuOwnsHotKeys = false;
    bool m_installedHotKeyHook = false;
    TimerHandle m_failSafe;
    TimerHandle m_hostMenuPoll;
    Clock::Instant m_openedAt {};
    bool m_hostMenuSeen = false;
};

}
