#include "KivoVesk/Recording/RecordingThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kivo {

bool lowerCallingThreadPriority(int increment)
{
    // On Linux a thread is its own scheduling entity: PRIO_PROCESS with a
    // thread id changes that thread alone.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return false;
    const int lowered = std::clamp(current + std::max(0, increment), current, 19);
    return ::setpriority(PRIO_PROCESS, thread, lowered) == 0;
}

namespace {

// The kernel's sched_attr in its first form (48 bytes); the C library has no wrapper.
struct KernelSchedulingAttributes {
    std::uint32_t size = sizeof(KernelSchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // for a normal thread: its slice, in nanoseconds
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(KernelSchedulingAttributes) == 48);

}

bool shortenCallingThreadSlice(std::chrono::microseconds slice)
{
#if defined(SYS_sched_setattr) && defined(SYS_sched_getattr)
    // Read, change the slice alone, write back: the thread keeps its policy and nice value.
    KernelSchedulingAttributes attributes;
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0)
        return false;
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(slice).count());
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
#else
    (void)slice;
    return false;
#endif
}

}
