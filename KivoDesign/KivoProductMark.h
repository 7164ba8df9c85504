#pragma once

#include "PlissaCore/TemplateMark.h"

#include <QPainterPath>
#include <QRectF>

#include <array>

namespace kivo {

// The monochrome marks of the family's four products, drawn from fixed
// geometry into any rectangle. This app's status item shows `vesk`.
enum class KivoProductMark : unsigned char { trell, lisko, abaq, vesk };

namespace KivoProductMarks {

inline constexpr std::array<KivoProductMark, 4> allCases { KivoProductMark::trell, KivoProductMark::lisko,
    KivoProductMark::abaq, KivoProductMark::vesk };

// The side of the mark's design square: 64 for trell (the logo
// silhouette), 16 for the others.
double designSize(KivoProductMark mark);
// The mark in its design square, with its fill rule set on the path.
QPainterPath designPath(KivoProductMark mark);
// The mark scaled by min(width, height) / design size and centred on the
// rectangle. Safe from any thread.
QPainterPath path(KivoProductMark mark, const QRectF& rect);
// The mark as handed to the menu-bar icon: even-odd for abaq (its slots),
// non-zero for the others, always antialiased.
TemplateMark templateMark(KivoProductMark mark);

}

}
