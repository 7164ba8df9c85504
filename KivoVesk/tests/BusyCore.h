#pragma once

// Another program that keeps one core busy, for tests that judge how much of
// the cores other programs leave free.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

// The first core the calling thread may run on; -1 when none can be read.
inline int firstAllowedCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return -1;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed))
            return core;
    return -1;
}

inline cpu_set_t onlyCore(int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return one;
}

// A child process spinning on one core, ended when this goes or, should the
// test die first, by its own alarm.
class BusyCore {
public:
    explicit BusyCore(int core)
        : m_pid(::fork())
    {
        if (m_pid != 0)
            return;
        const cpu_set_t one = onlyCore(core);
        ::sched_setaffinity(0, sizeof(one), &one);
        ::alarm(60);
        volatile unsigned long turns = 0;
        for (;;)
            turns = turns + 1;
    }
    ~BusyCore()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid;
};

// Keeps the calling thread, and the threads it starts, on one core until it goes.
class PinnedToCore {
public:
    explicit PinnedToCore(int core)
    {
        m_kept = ::sched_getaffinity(0, sizeof(m_was), &m_was) == 0;
        const cpu_set_t one = onlyCore(core);
        m_pinned = m_kept && ::sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~PinnedToCore()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof(m_was), &m_was);
    }
    PinnedToCore(const PinnedToCore&) = delete;
    PinnedToCore& operator=(const PinnedToCore&) = delete;

    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_was;
    bool m_kept = false;
    bool m_pinned = false;
};

}
