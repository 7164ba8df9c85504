/*
 * Splits a memory range into chunks that a worker thread and the caller of finish() claim from one
 * atomic counter, so each chunk is warmed by just one of them.
 */
#include "Platform/PageWarming.h"

#include "Platform/PagePopulation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kivo {

PageWarming::PageWarming(void* address, std::size_t bytes)
    : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)))
{
    if (!address || bytes == 0)
        return;
    // Whole pages: the first byte of each is the one written.
    const auto begin = reinterpret_cast<std::uintptr_t>(address) & ~(std::uintptr_t(m_page) - 1);
    // The end stays unrounded: 4096 bytes from 0x1010 give 0x1000 to 0x2010, and offset 4096 still
    // touches the second page.
    const auto end = reinterpret_cast<std::uintptr_t>(address) + bytes;
    m_begin = reinterpret_cast<unsigned char*>(begin);
    m_bytes = static_cast<std::size_t>(end - begin);
    m_thread = std::thread([this] { warmChunks(); });
}

PageWarming::~PageWarming()
{
    finish();
}

void PageWarming::finish()
{
    // An empty range or a repeated call has no thread to join.
    if (!m_thread.joinable())
        return;
    m_chunksDoneByFinish += warmChunks();
    m_thread.join();
}

std::size_t PageWarming::warmChunks()
{
    const std::size_t chunks = (m_bytes + chunkBytes - 1) / chunkBytes;
    std::size_t taken = 0;
    for (std::size_t chunk = m_nextChunk.fetch_add(1); chunk < chunks; chunk = m_nextChunk.fetch_add(1)) {
        unsigned char* begin = m_begin + chunk * chunkBytes;
        const std::size_t length = std::min(chunkBytes, m_bytes - chunk * chunkBytes);
        // The result can be ignored: the writes below fault in whatever was refused.
        PagePopulation::populateForWriting(begin, length);
        // Volatile stops the compiler from removing the self-assignment.
        volatile unsigned char* bytes = begin;
        for (std::size_t offset = 0; offset < length; offset += m_page)
            bytes[offset] = bytes[offset];
        ++taken;
    }
    return taken;
}

}
