#include "Platform/PagePopulation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older C libraries lack the name
#endif

namespace kivo::PagePopulation {

namespace {

// A refusal costs one system call, so the call is made each time: EINVAL
// means an old kernel but also a mapping of a kind that cannot be populated.
int pagePopulationSystemCall(void* address, std::size_t bytes)
{
    return ::madvise(address, bytes, MADV_POPULATE_WRITE);
}

Advice& pagePopulationAdvice()
{
    static Advice advice = &pagePopulationSystemCall;
    return advice;
}

}

bool populateForWriting(void* address, std::size_t bytes, const Advice& advice)
{
    if (!address || bytes == 0 || !advice)
        return false;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(address) + bytes;
    const int saved = errno; // advice leaves no trace, not even in errno
    const bool done = advice(reinterpret_cast<void*>(begin), static_cast<std::size_t>(end - begin)) == 0;
    errno = saved;
    return done;
}

bool populateForWriting(void* address, std::size_t bytes)
{
    return populateForWriting(address, bytes, pagePopulationAdvice());
}

ScopedAdvice::ScopedAdvice(Advice advice)
    : m_previous(std::exchange(pagePopulationAdvice(), std::move(advice)))
{
}

ScopedAdvice::~ScopedAdvice()
{
    pagePopulationAdvice() = std::move(m_previous);
}

}
