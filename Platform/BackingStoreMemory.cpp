#include "Platform/BackingStoreMemory.h"

#include <QtGui/QBackingStore>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

namespace kivo::BackingStoreMemory {

std::span<std::byte> sizedFor(QBackingStore& store, const QSize& size)
{
    // Only X11's store (and the offscreen one tests draw into) keeps one image
    // of this process from the start; a Wayland store has no buffer before its
    // first paint, and asking for its device outside a paint reads one that is
    // not there.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("offscreen"))
        return {};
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
