#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

// The bytes of a growing stitched image. The whole allowance is reserved as
// address space once, so growing never copies; new bytes are handed out as they
// are (the caller overwrites them at once, so nothing is zero-filled first); and
// the mapping asks for large pages, so a capture that grows by a few hundred KiB
// a frame pays a page fault per 2 MiB rather than one per 4 KiB.
class ScrollRowStore {
public:
    ScrollRowStore() = default;
    // Throws std::bad_alloc when the address space cannot be reserved.
    explicit ScrollRowStore(std::size_t capacity);
    ~ScrollRowStore();
    ScrollRowStore(ScrollRowStore&& other) noexcept;
    ScrollRowStore& operator=(ScrollRowStore&& other) noexcept;
    ScrollRowStore(const ScrollRowStore&) = delete;
    ScrollRowStore& operator=(const ScrollRowStore&) = delete;

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    const std::uint8_t* data() const { return m_bytes; }
    // Appends `bytes` uninitialised bytes and returns where they start; the
    // caller fills them. Throws std::length_error beyond the capacity.
    std::uint8_t* grow(std::size_t bytes);
    // Drops bytes from the end (a size above the current one is ignored).
    void shrinkTo(std::size_t size);

private:
    void release();

    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}
