#include "KivoVesk/Capture/FrameBufferPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace kivo {

struct FrameBufferPool::Store {
    std::size_t bytes = 0;
    std::size_t keptFree = 0;
    mutable std::mutex mutex;
    std::vector<void*> free; // under mutex
    bool open = true; // under mutex; false once the pool is gone
    long reused = 0;
    long made = 0;

    // Whole pages of their own, given back to the system when freed. A frame of
    // 2 MB or more asks for huge pages: a fresh 1080p buffer then faults in 4
    // times instead of 2,025 (on the build machine 1 to 30 ms instead of 100).
    std::size_t mappedBytes() const
    {
        constexpr std::size_t hugePage = std::size_t(2) << 20;
        constexpr std::size_t page = 4096;
        const std::size_t unit = bytes >= hugePage ? hugePage : page;
        return std::max<std::size_t>((bytes + unit - 1) / unit * unit, page);
    }

    void* make()
    {
        const std::size_t size = mappedBytes();
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        if (size >= (std::size_t(2) << 20))
            ::madvise(memory, size, MADV_HUGEPAGE); // advice only: plain pages where the system has none
        std::lock_guard lock(mutex);
        ++made;
        return memory;
    }

    void release(void* memory) const { ::munmap(memory, mappedBytes()); }

    void giveBack(void* memory)
    {
        {
            std::lock_guard lock(mutex);
            if (open && free.size() < keptFree) {
                free.push_back(memory);
                return;
            }
        }
        release(memory);
    }

    // What an image handed out carries to its cleanup: the store outlives the
    // pool for as long as any of its images does.
    struct Lease {
        std::shared_ptr<Store> store;
        void* memory;
    };

    static void returnBuffer(void* info)
    {
        std::unique_ptr<Lease> lease(static_cast<Lease*>(info));
        lease->store->giveBack(lease->memory);
    }
};

FrameBufferPool::FrameBufferPool(QSize size, QImage::Format format, std::size_t keptFree)
    : m_size(size)
    , m_format(format)
    , m_bytesPerLine(static_cast<std::size_t>(std::max(size.width(), 0)) * static_cast<std::size_t>(QImage::toPixelFormat(format).bitsPerPixel()) / 8)
    , m_store(std::make_shared<Store>())
{
    m_bytesPerLine = (m_bytesPerLine + 3) / 4 * 4; // QImage rows are 32-bit aligned
    m_store->bytes = m_bytesPerLine * static_cast<std::size_t>(std::max(size.height(), 0));
    m_store->keptFree = keptFree;
}

FrameBufferPool::~FrameBufferPool()
{
    m_closing = true;
    if (m_preparer.joinable())
        m_preparer.join();
    std::vector<void*> free;
    {
        std::lock_guard lock(m_store->mutex);
        m_store->open = false;
        free.swap(m_store->free);
    }
    for (void* memory : free)
        m_store->release(memory);
}

QImage FrameBufferPool::take()
{
    void* memory = nullptr;
    {
        std::lock_guard lock(m_store->mutex);
        if (!m_store->free.empty()) {
            memory = m_store->free.back(); // the most recently returned: likeliest still in cache
            m_store->free.pop_back();
            ++m_store->reused;
        }
    }
    if (!memory)
        memory = m_store->make();
    auto lease = std::make_unique<Store::Lease>(Store::Lease { m_store, memory });
    QImage image(static_cast<uchar*>(memory), m_size.width(), m_size.height(), static_cast<qsizetype>(m_bytesPerLine), m_format,
        &Store::returnBuffer, lease.get());
    if (image.isNull()) {
        m_store->giveBack(memory);
        throw std::bad_alloc();
    }
    lease.release(); // the image's cleanup owns it now
    return image;
}

void FrameBufferPool::prepareInBackground(std::size_t count)
{
    if (m_preparer.joinable())
        return;
    m_preparer = std::thread([this, count] {
        try {
            prepare(count);
        } catch (const std::bad_alloc&) {
            // The frames make their own buffers then.
        }
    });
}

void FrameBufferPool::prepare(std::size_t count)
{
    while (!m_closing) {
        {
            std::lock_guard lock(m_store->mutex);
            if (static_cast<std::size_t>(m_store->made) >= std::min(count, m_store->keptFree))
                return;
        }
        void* memory = m_store->make();
        std::memset(memory, 0, m_store->bytes);
        m_store->giveBack(memory);
    }
}

std::size_t FrameBufferPool::bufferBytes() const
{
    return m_store->bytes;
}

void FrameBufferPool::trim(std::size_t keep)
{
    std::vector<void*> surplus;
    {
        std::lock_guard lock(m_store->mutex);
        while (m_store->free.size() > keep) {
            surplus.push_back(m_store->free.front()); // the longest unused first
            m_store->free.erase(m_store->free.begin());
        }
    }
    for (void* memory : surplus)
        m_store->release(memory);
}

FrameBufferPool::Counts FrameBufferPool::counts() const
{
    std::lock_guard lock(m_store->mutex);
    return { m_store->reused, m_store->made, m_store->free.size() };
}

}
