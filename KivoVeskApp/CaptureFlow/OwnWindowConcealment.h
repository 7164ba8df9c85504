#pragma once

#include "KivoVeskApp/CaptureFlow/WindowArrival.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kivo {

// Our own windows out of a still capture, as a screenshot shows what the user
// sees beneath them: the windows on screen now (editors, the launcher, a
// notice) are hidden before the screens are frozen, and come back where they
// were, without taking the focus, once the capture is over, each as the user
// left it: at its place and size, maximised still, and on X11 below the
// windows that covered it (the window manager otherwise raises a window as it
// comes back). A modal dialog (an editor's "save changes?") goes too, at the
// window system's level only, since hiding it would end its exec() with no
// answer: it comes back as it was and keeps the user's answer. The tray
// icon's window, popups and what is not on screen anyway (minimised, on
// another desktop) stay; a dialog modal to the whole app among them only
// stops blocking the app's other windows meanwhile. Main thread; on X11 and Wayland (where the desktop
// places them again when they come back, and stacks them as it likes), on
// other platforms nothing is hidden.
//
// A recording of a shared screen (Wayland) takes in every window the desktop
// shows until it ends, and the desktop may raise a covered or minimised
// window of ours meanwhile (GNOME hands it the focus once the selection
// closes): there every shown window goes, covered, minimised or not, and one
// shown while they are away (again, or for the first time: the launcher asked
// for by a second start, Settings, an alert of another job) goes at once and
// comes back with them, whatever its flags (an alert stays on top). On X11,
// where the movie masks our windows and only the app's alerts go, an alert
// first shown meanwhile goes too: left up, it would take the keys meant for
// the recording's bar (a modal one every key and click).
// A window minimised there comes back restored: Qt on Wayland forgets the
// minimised state (the desktop never reports it), and no client may
// minimise a window before the desktop has mapped it.
class OwnWindowConcealment final : public QObject {
    Q_OBJECT
public:
    // After the window manager took them off the screen, what lay beneath
    // gets this long to draw itself before the screens are frozen.
    static constexpr int settleMilliseconds = 60;
    // The longest wait for the window manager.
    static constexpr int withdrawLimitMilliseconds = 400;
    // On Wayland no client sees its window leave the screen, and the desktop
    // lets a closing window fade out (GNOME: 150 ms) before it is gone from
    // the picture its screenshot takes: this long, with a frame or two to spare.
    static constexpr int waylandWithdrawMilliseconds = 300;

    enum class Reach {
        onScreen, // the windows the user sees now: a still
        everyShown, // every shown window, kept away until reveal(): a shared screen's recording
        // Only the app's alerts and questions, until reveal(): every dialog,
        // whatever its modality or parent (one modal to the whole app at the
        // window system's level), but one modal to a window of ours on the
        // screen, which stays with that window and keeps it blocked. An X11
        // recording, whose movie masks our windows, where an alert up would
        // take the keys from the overlay and the bar (a modal one leaves them
        // deaf).
        alerts,
    };

    explicit OwnWindowConcealment(QObject* parent = nullptr);
    ~OwnWindowConcealment() override;

    // Hides them; `concealed` runs once, from the event loop (never inside
    // this call): when they have left the screen and what lay beneath has
    // drawn, or at once when none was on screen. Called again while they are
    // hidden, it answers at once.
    void conceal(std::function<void()> concealed, Reach reach = Reach::onScreen);
    // Brings back what conceal() hid; an answer still pending is dropped.
    void reveal();
    // Runs `next` once the windows reveal() brought back are on the screen
    // again (on Wayland, where each new window takes the keyboard as the
    // desktop maps it: a window shown in `next` is mapped after them and
    // keeps the keys); at once where they are already.
    void afterShownAgain(std::function<void()> next);

    // The windows hidden now.
    std::vector<QWidget*> hiddenWindows() const;

    // The user has answered the recording's bar: the windows left in sight
    // only while the recording is prepared step aside too (a modal one at
    // the window system's level, its answer kept), and come back with the
    // others at reveal(). Nothing when none are kept away.
    void recordingConfirmed();

    enum class InSight {
        always, // the capture's or the recording's own marks
        whilePrepared, // a window the user works in at the bar, out of the recording once it starts
    };
    // A window of the capture's or the recording's own (the overlay, the
    // bar, the countdown, the veil, the border; while prepared, the file
    // dialog the bar's avatar menu opens): not hidden, also when shown while
    // the others are kept away. Its flags cannot tell it from an alert,
    // which stays on top as well.
    static void leaveInSight(QWidget* window, InSight inSight = InSight::always);

private:
    struct Hidden {
        QPointer<QWidget> window;
        QPoint position;
        unsigned long nativeID = 0;
        bool minimised = false;
        bool platformOnly = false; // a modal dialog: only its platform window went (PlatformWindowVisibility)
        bool blockingOnly = false; // a modal dialog off the screen anyway: it only stopped blocking the app
        unsigned long coveredBy = 0; // X11: the window that lay just above it, 0 when none did
    };
    struct Restack {
        unsigned long window = 0;
        unsigned long below = 0;
    };
    bool eventFilter(QObject* watched, QEvent* event) override;
    void waitForWithdrawal();
    bool withdrawn() const;
    void answer(int round);
    void restackWhenManaged();
    bool awayAtWindowSystem(const QWidget* window) const;
    void noteKeysComing(QObject* watched, QEvent* event);
    // Whether a key that reached `window` is the mark's still on its way to
    // the keys.
    bool keysGoneAstray(const QWidget* window) const;
    // Where the user's keys go now: a mark of ours on its way to them, else
    // the active window.
    QWidget* keysOwner() const;

    std::vector<Hidden> m_hidden;
    std::function<void()> m_concealed;
    QTimer m_poll;
    int m_polls = 0;
    std::vector<Restack> m_restacks; // X11: windows shown again, put back below what covered them once managed
    QTimer m_restackPoll;
    int m_restackPolls = 0;
    std::optional<Reach> m_keepAway; // until reveal(), a window shown meanwhile within this reach goes too
    bool m_confirmed = false; // the bar answered: the windows left in sight while prepared go too
    struct FocusBack {
        QPointer<QWidget> from; // an alert that stays, modal to its window
        QPointer<QWidget> to; // the bar or the countdown that had the keys
    };
    FocusBack m_focusBack;
    QPointer<QWidget> m_keysTo; // the window that had the keys when a question went at the window system's level
    QPointer<QWidget> m_keysComing; // a mark of ours shown that takes the keys, until it is active or the user clicks elsewhere
    int m_round = 0; // each conceal() and reveal() starts a new one: older answers are dropped
    WindowArrival m_arrival; // Wayland: the windows shown again, until they have drawn
};

}
