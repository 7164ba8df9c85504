/*
 * Pulls the raw Exif bytes out of a HEIF container held in memory: libheif parses it, the primary
 * image's first Exif item is copied out, and its length-prefixed header is skipped. Each step that
 * fails ends in an empty result.
 */
#include "KivoEngines/Image/HeifExifBlock.h"

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivo {

std::optional<std::string> heifExifBlock(const std::string& bytes)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    // The context reads straight from `bytes`, which therefore has to outlive it.
    if (!context || heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return std::nullopt;
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    std::string block(size, '\0');
    if (size < 4 || heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // The item starts with the big-endian offset of the TIFF header past these four bytes.
    const std::uint32_t offset = std::uint32_t(std::uint8_t(block[0])) << 24 | std::uint32_t(std::uint8_t(block[1])) << 16
        | std::uint32_t(std::uint8_t(block[2])) << 8 | std::uint8_t(block[3]);
    // The size check above keeps this subtraction from wrapping. An offset of 6 drops ten bytes in
    // all.
    if (offset > size - 4)
        return std::nullopt;
    return block.substr(4 + offset);
}

}
