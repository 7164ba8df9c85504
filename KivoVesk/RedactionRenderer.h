#pragma once

#include "KivoVesk/ImageLayer.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <QtGui/QImage>

#include <string>
#include <vector>

namespace kivo {

// The mosaic of a redaction: the image under it averaged over square blocks whose
// side is the redaction's strength in points, computed at one pixel per point.
namespace RedactionRenderer {

// Strength as every redaction uses it: NaN and infinities become 12, then 6...40.
double normalizedStrength(double strength);

// The area to pixelate for target `r` inside the layers' union `u`: r itself where
// it spans at least one block, else grown to one block centred on r and kept
// inside u, so that a thin redaction still averages whole blocks.
VeskRect sampleRect(const VeskRect& r, const VeskRect& u, double strength);

// The pixelated image, or an opaque black one of the same size when the image is
// narrower or lower than one block.
QImage makeTile(const QImage& image, double strength);

// Averages the premultiplied bytes over a grid of blocks of ceil(strength) pixels
// (the remainder spread over the blocks, so their sizes differ by at most one).
// The result is RGBA8888_Premultiplied.
QImage pixelate(const QImage& image, double strength);

// The cache key of a tile: the layers under `sample` (id, image identity, frame),
// the target, the sample and the strength. Equal inputs give equal keys, and any
// change of a layer's image, frame or id, of the rectangles or of the strength
// gives a different key.
std::string tileKey(const std::vector<ImageLayer>& layers, const VeskRect& target, const VeskRect& sample,
    double strength);

// A 1 × 1 opaque black image, stretched over areas that nothing can pixelate.
QImage blackTile();

}

}
