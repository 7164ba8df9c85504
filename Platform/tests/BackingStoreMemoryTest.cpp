#include "Platform/BackingStoreMemory.h"

#include <gtest/gtest.h>

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <algorithm>
#include <cstdint>

using namespace kivo;

// The memory handed back is the store's own pixels at the size asked for:
// what is written there is what the window's paint finds in the store, and
// painting into the store lands there (a detached copy would show neither).
TEST(BackingStoreMemory, IsTheStoresOwnPixelsAtTheSizeAsked)
{
    QWindow window;
    window.resize(300, 200);
    window.create();
    QBackingStore store(&window);
    const std::span<std::byte> memory = BackingStoreMemory::sizedFor(store, QSize(300, 200));
    ASSERT_FALSE(memory.empty()) << "the test platform's store is an image in this process";
    EXPECT_EQ(store.size(), QSize(300, 200));
    auto* image = static_cast<QImage*>(store.paintDevice());
    ASSERT_EQ(memory.size(), std::size_t(image->sizeInBytes()));
    EXPECT_GE(memory.size(), std::size_t(300) * 200 * 4);

    std::fill(memory.begin(), memory.end(), std::byte { 0x7f });
    EXPECT_EQ(image->constScanLine(100)[150 * 4 + 1], 0x7f);
    store.beginPaint(QRegion(0, 0, 300, 200));
    QPainter(store.paintDevice()).fillRect(QRect(0, 0, 300, 200), QColor(10, 20, 30));
    store.endPaint();
    const auto* pixel = reinterpret_cast<const std::uint32_t*>(memory.data()) + 100 * (image->bytesPerLine() / 4) + 150;
    EXPECT_EQ(*pixel & 0xffffffu, QColor(10, 20, 30).rgba() & 0xffffffu);
}
