#include "KivoVesk/ImageLayer.h"

namespace kivo {

ImageLayer::ImageLayer(QUuid id, QImage image, std::optional<VeskRect> frame)
    : id(id)
    , image(std::move(image))
    , frame(frame.value_or(VeskRect(0, 0, this->image.width(), this->image.height())))
{
}

bool ImageLayer::operator==(const ImageLayer& other) const
{
    // cacheKey names the shared bitmap: copies of one QImage share it, separately
    // decoded images never do.
    return id == other.id && image.cacheKey() == other.image.cacheKey() && frame == other.frame;
}

}
