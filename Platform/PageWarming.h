#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace kivo {

// Readies fresh memory for its first writer on a thread of its own, while the
// caller builds what will be drawn into it. Each page is faulted in
// (PagePopulation, in chunks) and then written once, its first byte put back
// as it was: on a virtual machine that shadows the guest's page tables the
// system call alone still left an exit per page on the first write from this
// process (a 6.7 MB window store: 20-30 ms), and the write is what maps the
// page for it. The bytes stay as they were.
//
// The writes make one rule: nothing else may write the range, nor unmap it,
// until finish() has returned. finish() lends the calling thread to the
// chunks still to do and then waits for the other thread; the destructor
// finishes.
class PageWarming {
public:
    PageWarming(void* address, std::size_t bytes);
    ~PageWarming();
    PageWarming(const PageWarming&) = delete;
    PageWarming& operator=(const PageWarming&) = delete;

    void finish();
    bool finished() const { return !m_thread.joinable(); }
    // Chunks that finish() did on the calling thread (for tests).
    std::size_t chunksDoneByFinish() const { return m_chunksDoneByFinish; }

    // Bytes per chunk: a thread takes one at a time.
    static constexpr std::size_t chunkBytes = std::size_t(256) << 10;

private:
    // Takes chunks until none is left; the number taken.
    std::size_t warmChunks();

    unsigned char* m_begin = nullptr;
    std::size_t m_bytes = 0;
    std::size_t m_page = 0;
    std::atomic<std::size_t> m_nextChunk { 0 };
    std::size_t m_chunksDoneByFinish = 0;
    // Started last, once everything it reads is set.
    std::thread m_thread;
};

}
