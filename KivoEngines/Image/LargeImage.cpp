#include "KivoEngines/Image/LargeImage.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace kivo {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

struct LargeImageMapping {
    void* address;
    std::size_t length;
};

void unmapLargeImage(void* info)
{
    auto* mapping = static_cast<LargeImageMapping*>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

}

QImage LargeImage::create(int width, int height, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0 || format == QImage::Format_Invalid)
        return QImage(width, height, format);
    // Scan lines 32-bit aligned, as QImage keeps them.
    const std::size_t bytesPerLine = (std::size_t(width) * std::size_t(depth) + 31) / 32 * 4;
    if (bytesPerLine > std::size_t(std::numeric_limits<qsizetype>::max()) / std::size_t(height))
        return QImage(width, height, format);
    const std::size_t bytes = bytesPerLine * std::size_t(height);
    if (bytes < threshold)
        return QImage(width, height, format);

    // Whole huge pages: a tail of small pages would fault page by page again.
    const std::size_t length = (bytes + hugePage - 1) / hugePage * hugePage;
    // Room to move the start to a 2 MiB boundary; the rest is given back.
    const std::size_t reserved = length + hugePage;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return QImage(width, height, format);
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (start > base)
        ::munmap(mapped, start - base);
    if (base + reserved > start + length)
        ::munmap(reinterpret_cast<void*>(start + length), base + reserved - (start + length));
    void* address = reinterpret_cast<void*>(start);
    // Only advice: without transparent huge pages the memory is plain pages.
    ::madvise(address, length, MADV_HUGEPAGE);
    auto* mapping = new LargeImageMapping { address, length };
    QImage image(static_cast<uchar*>(address), width, height, qsizetype(bytesPerLine), format, unmapLargeImage, mapping);
    if (image.isNull()) {
        unmapLargeImage(mapping);
        return QImage(width, height, format);
    }
    return image;
}

}
