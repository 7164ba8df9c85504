#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>

namespace kivo {

// Faults in every page of a range in one system call, before its first
// writes. Fresh memory costs a page fault per 4 kB page when it is first
// written; on a virtual machine each fault leaves the guest, and a full-screen
// image (8 MB at 1080p, 32 MB at 4K) took a fifth of a second that way after
// the app sat idle. Populated at once the pages cost a fraction of that and,
// done beside other work, nothing on the way to the screen.
//
// Only advice: where the system refuses (a kernel before 5.14 knows no
// MADV_POPULATE_WRITE, a mapping that cannot be populated, no memory to
// spare), nothing changes and the pages fault in on first write as before.
namespace PagePopulation {

// The system call, replaceable in tests: 0 when done, else -1 with errno set.
using Advice = std::function<int(void* address, std::size_t bytes)>;

// Populates the whole pages that the range touches for writing. True when the
// system did it; false, silently, when it refused or the range is empty.
bool populateForWriting(void* address, std::size_t bytes);
bool populateForWriting(void* address, std::size_t bytes, const Advice& advice);

// For tests: while it lives, the calls above without an advice of their own
// use this one instead of the system's (one at a time, main thread).
class ScopedAdvice {
public:
    explicit ScopedAdvice(Advice advice);
    ~ScopedAdvice();
    ScopedAdvice(const ScopedAdvice&) = delete;
    ScopedAdvice& operator=(const ScopedAdvice&) = delete;

private:
    Advice m_previous;
};

}

}
