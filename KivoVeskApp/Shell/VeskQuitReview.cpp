#include "KivoVeskApp/Shell/VeskQuitReview.h"

namespace kivo {

VeskQuitReview::VeskQuitReview(Steps steps, Clock& clock, Clock::Duration flushLimit)
    : m_steps(std::move(steps))
    , m_clock(clock)
    , m_flushLimit(flushLimit)
{
}

VeskQuitReview::~VeskQuitReview() = default;

void VeskQuitReview::run(std::function<void(bool)> reply)
{
    m_replies.push_back(std::move(reply));
    if (m_running)
        return;
    m_running = true;
    m_run = std::make_shared<int>(0);
    std::weak_ptr<int> run = m_run;
    if (m_steps.hasUnsavedEditors && m_steps.hasUnsavedEditors() && m_steps.reviewEditors) {
        m_steps.reviewEditors([this, run](bool mayClose) {
            if (run.expired())
                return;
            if (!mayClose) {
                if (m_steps.cancelPendingRelaunch)
                    m_steps.cancelPendingRelaunch();
                return answer(false);
            }
            flush();
        });
        return;
    }
    flush();
}

void VeskQuitReview::flush()
{
    std::weak_ptr<int> run = m_run;
    auto finish = [this, run] {
        if (run.expired())
            return;
        m_flushTimer.cancel();
        // From here a late flush (or the time limit) finds no review to end.
        m_run.reset();
        if (!m_steps.performPendingRelaunch)
            return answer(true);
        m_steps.performPendingRelaunch([this](bool mayQuit) { answer(mayQuit); });
    };
    if (!m_steps.flushRecent)
        return finish();
    // A store stuck on a full or hung disk must not keep the session from
    // ending: after the limit the answer goes out without it.
    m_flushTimer = m_clock.schedule(m_flushLimit, finish);
    m_steps.flushRecent(finish);
}

void VeskQuitReview::answer(bool mayQuit)
{
    m_running = false;
    m_run.reset();
    auto replies = std::move(m_replies);
    m_replies.clear();
    for (auto& reply : replies)
        reply(mayQuit);
}

}
