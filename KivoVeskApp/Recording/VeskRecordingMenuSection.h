#pragma once

#include "KivoVeskApp/Recording/VeskRecordingShortcut.h"
#include "Platform/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QAction;
class QMenu;

namespace kivo {

class VeskRecordingFlow;

// The recording entries of the tray menu (and of any menu built like it):
// "Record Screen" while idle, "Cancel Recording" while preparing, "Stop
// Recording" and "Pause Recording" / "Resume Recording" while recording, each
// with the hot key the flow would show. Refreshed whenever the menu opens.
// The tray's own menu takes the record hot key away while it is open (a press
// then would record the menu) and gives it back when it closes, or after the
// fail-safe delay when the tray host never says so.
class VeskRecordingMenuSection : public QObject {
    Q_OBJECT
public:
    static constexpr auto failSafeDelay = std::chrono::seconds(20);

    // Inserts the entries before `before` (none: at the end). The section
    // belongs to the menu.
    static VeskRecordingMenuSection* install(QMenu* menu, VeskRecordingFlow& flow, QAction* before, bool suspendsRecordKey, Clock& clock);

    void refresh();
    // The text of the key the menu shows beside a recording entry, for rows
    // outside a menu (the launcher window) that must agree with it; empty: none.
    static QString shortcutText(const VeskRecordingFlow& flow, VeskRecordingShortcut shortcut);
    QAction* recordItem() const { return m_record; }
    QAction* stopItem() const { return m_stop; }
    QAction* pauseItem() const { return m_pause; }
    QAction* cancelItem() const { return m_cancel; }

private:
    VeskRecordingMenuSection(QMenu* menu, VeskRecordingFlow& flow, bool suspendsRecordKey, Clock& clock);
    void menuWillOpen();
    void menuDidClose();

    QPointer<QMenu> m_menu;
    QPointer<VeskRecordingFlow> m_flow;
    bool m_suspendsRecordKey;
    Clock* m_clock;
    TimerHandle m_failSafe;
    QAction* m_record = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_cancel = nullptr;
};

}
