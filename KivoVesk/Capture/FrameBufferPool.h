#pragma once

#include <QtCore/QSize>
#include <QtGui/QImage>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

namespace kivo {

// Pixel memory for a stream of frames of one size, reused from frame to frame.
// A fresh 8 MB image a frame costs the capture thread a page fault per page (and
// the system an mmap and munmap), and its first frames pay that while the
// encoder allocates its own. Each image handed out owns its buffer until its
// last copy is gone, wherever that is (the writer's queue, the encoder, the
// movie's last picture); only then does the buffer come back, so a frame still
// held is never written into. When no buffer is free a fresh one is made: the
// capture never waits for a consumer. Up to `keptFree` returned buffers are
// kept, the rest go back to the system. Thread-safe; images may outlive the pool.
class FrameBufferPool {
public:
    FrameBufferPool(QSize size, QImage::Format format, std::size_t keptFree);
    ~FrameBufferPool();
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    QSize size() const { return m_size; }
    QImage::Format format() const { return m_format; }
    // The bytes of one buffer's pixels.
    std::size_t bufferBytes() const;

    // An image over a free buffer (its pixels are whatever the last frame left
    // there) or over a fresh one. Throws std::bad_alloc when there is no memory.
    QImage take();
    // Makes free buffers until the pool has made `count` (at most keptFree) in
    // all, and touches every page now, outside the stream's frames.
    void prepare(std::size_t count);
    // The same on a thread of its own, each buffer free as soon as it is
    // touched; frames taken meanwhile do not wait for it. The pool's end stops it.
    void prepareInBackground(std::size_t count);

    // Gives free buffers back to the system until at most `keep` are left.
    void trim(std::size_t keep);

    struct Counts {
        long reused = 0; // images over a buffer an earlier frame had
        long made = 0; // buffers made, by take or prepare
        std::size_t free = 0;
    };
    Counts counts() const;

private:
    struct Store;
    QSize m_size;
    QImage::Format m_format;
    std::size_t m_bytesPerLine;
    std::shared_ptr<Store> m_store;
    std::atomic<bool> m_closing { false };
    std::thread m_preparer;
};

}
