#include "KivoVesk/Capture/ScrollRowStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

using kivo::ScrollRowStore;

namespace {

// A byte pattern that differs from row to row and byte to byte, so a row copied
// to the wrong place or lost in a growth shows.
std::vector<std::uint8_t> rowStoreTestRow(std::size_t stride, std::uint32_t index)
{
    std::vector<std::uint8_t> row(stride);
    std::uint32_t state = index * 2654435761u + 1;
    for (std::uint8_t& byte : row) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return row;
}

}

TEST(ScrollRowStore, GrowingPastManyLargePagesKeepsEveryByteAndStopsAtTheCapacity)
{
    // 9 MiB in strips of 36 rows of 12 KiB, as a tall capture grows: several
    // large pages, strips crossing their edges, and one strip taken back.
    constexpr std::size_t stride = 12096;
    constexpr std::uint32_t rows = 780;
    ScrollRowStore store(stride * rows);
    EXPECT_EQ(store.capacity(), stride * rows);
    std::uint32_t written = 0;
    bool takenBack = false;
    while (written < rows) {
        const std::uint32_t strip = std::min<std::uint32_t>(36, rows - written);
        std::uint8_t* out = store.grow(stride * strip);
        for (std::uint32_t r = 0; r < strip; ++r)
            std::memcpy(out + r * stride, rowStoreTestRow(stride, written + r).data(), stride);
        written += strip;
        if (written == 360 && !takenBack) {
            takenBack = true;
            store.shrinkTo(store.size() - stride * 36); // a torn strip taken back, then written again
            written -= 36;
        }
    }
    ASSERT_EQ(store.size(), stride * rows);
    for (std::uint32_t r = 0; r < rows; ++r)
        ASSERT_EQ(std::memcmp(store.data() + r * stride, rowStoreTestRow(stride, r).data(), stride), 0) << "row " << r;

    EXPECT_THROW(store.grow(1), std::length_error);
    EXPECT_EQ(store.size(), stride * rows);
    store.shrinkTo(store.size() + 100); // never grows
    EXPECT_EQ(store.size(), stride * rows);

    ScrollRowStore moved = std::move(store);
    EXPECT_EQ(moved.size(), stride * rows);
    EXPECT_EQ(std::memcmp(moved.data() + 5 * stride, rowStoreTestRow(stride, 5).data(), stride), 0);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.data(), nullptr);
}
