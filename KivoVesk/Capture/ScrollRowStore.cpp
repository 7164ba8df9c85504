#include "KivoVesk/Capture/ScrollRowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace kivo {

ScrollRowStore::ScrollRowStore(std::size_t capacity)
{
    if (capacity == 0)
        return;
    void* mapping = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    m_bytes = static_cast<std::uint8_t*>(mapping);
    m_capacity = capacity;
    // A page fault per 2 MiB instead of per 4 KiB as the rows arrive; where large
    // pages are off this is refused and changes nothing. (Making pages present
    // ahead of need in bulk was tried: it only gathered the same cost into stalls
    // of hundreds of milliseconds on single frames.)
    madvise(mapping, capacity, MADV_HUGEPAGE);
}

ScrollRowStore::~ScrollRowStore()
{
    release();
}

ScrollRowStore::ScrollRowStore(ScrollRowStore&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

ScrollRowStore& ScrollRowStore::operator=(ScrollRowStore&& other) noexcept
{
    if (this != &other) {
        release();
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void ScrollRowStore::release()
{
    if (m_bytes)
        munmap(m_bytes, m_capacity);
    m_bytes = nullptr;
    m_size = m_capacity = 0;
}

std::uint8_t* ScrollRowStore::grow(std::size_t bytes)
{
    if (bytes > m_capacity - m_size)
        throw std::length_error("scroll capture rows beyond their allowance");
    std::uint8_t* at = m_bytes + m_size;
    m_size += bytes;
    return at;
}

void ScrollRowStore::shrinkTo(std::size_t size)
{
    m_size = std::min(m_size, size);
}

}
