#include "KivoVesk/Recording/RecordingThreadPriority.h"

#include <algorithm>
#include <cerrno>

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

}
