#include "PlissaCore/PlissaColor.h"

namespace kivo {

QColor PlissaColor::color(AppearanceMatch appearance) const
{
    // Tokens never carry an opacity of their own; callers fade them.
    return resolve(appearance).color();
}

std::size_t PlissaColorHash::operator()(const PlissaColor& color) const
{
    RGBHash hash;
    const std::size_t light = hash(color.light());
    return light ^ (hash(color.dark()) + 0x9e3779b97f4a7c15ULL + (light << 6) + (light >> 2));
}

}
