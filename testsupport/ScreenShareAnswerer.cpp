/*
 * A worker thread polls the accessibility tree, reduces it to a small view of the dialog and takes
 * at most one step per look: select the first source or press a button. When nothing is selected
 * yet, sharing thus takes at least two looks, one that selects and a later one that presses Share.
 * The tree stays within the thread; what callers read passes through members under one mutex, and
 * an atomic flag ends the loop when the object goes.
 */
#include "testsupport/ScreenShareAnswerer.h"

#include "testsupport/AccessibleTree.h"

#include <chrono>

namespace kivo::test {

namespace {

// What the dialog shows, as its accessibility tree tells it.
struct ScreenShareDialogView {
    bool shown = false;
    AccessibleObject sources; // the list of monitors or windows on show
    bool sourceListed = false;
    bool firstSourceSelected = false;
    // The header's buttons: Cancel at its start, Share at its end (told by
    // place rather than by their words, which follow the desktop's language).
    AccessibleObject cancel;
    AccessibleObject share;
    int buttons = 0;
    bool shareEnabled = false;

    std::string describe() const
    {
        if (!shown)
            return "no screen share dialog on show";
        return std::string("the dialog with ") + (sourceListed ? "a source listed" : "no source listed")
            + (firstSourceSelected ? ", the first selected" : ", none selected") + (shareEnabled ? ", Share enabled" : ", Share disabled");
    }
};

void screenShareDialogRead(AccessibleTree& tree, const AccessibleObject& object, ScreenShareDialogView& view)
{
    const QString role = tree.role(object);
    // Only the list of the kind asked for (monitors or windows) is in the
    // tree; the other page of the dialog is not.
    if (role == QLatin1String("list") && !view.sourceListed) {
        const auto rows = tree.children(object);
        // An empty list, or one whose first row is something else, leaves sourceListed false, so a
        // list met later in the walk can still be taken.
        if (!rows.empty() && tree.role(rows.front()) == QLatin1String("list item")) {
            view.sources = object;
            view.sourceListed = true;
            view.firstSourceSelected = AccessibleTree::has(tree.states(rows.front()), AccessibleTree::selected);
        }
        return;
    }
    if (role == QLatin1String("button")) {
        // The first button met becomes cancel, while share moves on with every button and ends at
        // the last: of three, cancel is the first and share the third. A single button fills both,
        // which is why the answering loop asks for at least two.
        if (view.buttons++ == 0)
            view.cancel = object;
        view.share = object;
        view.shareEnabled = AccessibleTree::has(tree.states(object), AccessibleTree::sensitive);
        return;
    }
    for (const AccessibleObject& child : tree.children(object))
        screenShareDialogRead(tree, child, view);
}

ScreenShareDialogView screenShareDialogLook(AccessibleTree& tree)
{
    ScreenShareDialogView view;
    for (const AccessibleObject& application : tree.applications()) {
        if (tree.name(application) != QLatin1String("xdg-desktop-portal-gnome"))
            continue;
        for (const AccessibleObject& window : tree.children(application)) {
            if (tree.role(window) != QLatin1String("window") || !AccessibleTree::has(tree.states(window), AccessibleTree::showing))
                continue;
            view.shown = true;
            screenShareDialogRead(tree, window, view);
            return view;
        }
    }
    return view;
}

// Sleeps in slices of 50 ms, so that the destructor's join need not sit out the whole span. False
// means that stopping was asked for and the thread should end.
bool screenShareDialogWaitWhile(const std::atomic<bool>& running, std::chrono::milliseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (running && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return running;
}

}

// The class declares m_thread last, so the flag, the mutex and the results that the thread uses
// are all built before it starts.
ScreenShareAnswerer::ScreenShareAnswerer(Answer answer)
    : m_thread([this, answer] {
        AccessibleTree tree;
        if (!tree.connected()) {
            std::lock_guard lock(m_mutex);
            m_failure = tree.failure();
            return;
        }
        while (m_running) {
            const ScreenShareDialogView view = screenShareDialogLook(tree);
            note(view.describe());
            bool pressed = false;
            const auto pressing = std::chrono::steady_clock::now();
            if (view.shown && view.buttons >= 2) {
                // Cancel needs no source. A selection made here does not alter this view, so Share
                // has to wait for a look that finds the row selected and the button enabled.
                if (answer == Answer::cancel)
                    pressed = tree.doAction(view.cancel, 0);
                else if (view.sourceListed && !view.firstSourceSelected)
                    tree.selectChild(view.sources, 0);
                else if (view.firstSourceSelected && view.shareEnabled)
                    pressed = tree.doAction(view.share, 0);
            }
            if (pressed) {
                {
                    std::lock_guard lock(m_mutex);
                    if (!m_answeredAt)
                        m_answeredAt = pressing;
                }
                // The dialog hides as it answers, and then the work is done;
                // one still on show after a while did not take the press, and
                // is looked at afresh.
                for (int looks = 0; looks < 20; ++looks) {
                    // Twenty looks with 500 ms between them give the dialog about ten seconds to
                    // go before the outer loop starts over.
                    if (!screenShareDialogLook(tree).shown) {
                        note("answered");
                        return;
                    }
                    if (!screenShareDialogWaitWhile(m_running, std::chrono::milliseconds(500)))
                        return;
                }
            }
            if (!screenShareDialogWaitWhile(m_running, std::chrono::milliseconds(200)))
                return;
        }
    })
{
}

ScreenShareAnswerer::~ScreenShareAnswerer()
{
    m_running = false;
    m_thread.join();
}

void ScreenShareAnswerer::note(std::string seen)
{
    std::lock_guard lock(m_mutex);
    m_lastSeen = std::move(seen);
}

std::string ScreenShareAnswerer::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::optional<std::chrono::steady_clock::time_point> ScreenShareAnswerer::answeredAt() const
{
    std::lock_guard lock(m_mutex);
    return m_answeredAt;
}

std::string ScreenShareAnswerer::lastSeen() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSeen;
}

}
