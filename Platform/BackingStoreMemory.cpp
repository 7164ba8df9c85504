#include "Platform/BackingStoreMemory.h"

#include <QtGui/QBackingStore>
#include <QtGui/QImage>

namespace kivo::BackingStoreMemory {

std::span<std::byte> sizedFor(QBackingStore& store, const QSize& size)
{
    store.resize(size);
    QPaintDevice* device = store.paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    auto* image = static_cast<QImage*>(device);
    if (image->isNull())
        return {};
    // The bits are the store's own (constBits never detaches the image).
    auto* bits = reinterpret_cast<std::byte*>(const_cast<uchar*>(image->constBits()));
    return { bits, static_cast<std::size_t>(image->sizeInBytes()) };
}

}
