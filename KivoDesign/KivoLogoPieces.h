#pragma once

#include <QPainterPath>
#include <QPolygonF>

#include <vector>

namespace kivo {

// The family logo's artwork in a 64 x 64 design square (origin top-left,
// y down). Every piece is a closed polygon of straight edges; stem, leaf,
// body and facets run clockwise on screen, the segment cut counter-clockwise
// so that a non-zero fill of the silhouette leaves it open. Built once.
namespace KivoLogoPieces {

inline constexpr double designSize = 64;

const std::vector<QPolygonF>& stemPolygons();        // one of 4 points
const std::vector<QPolygonF>& leafPolygons();        // one of 5 points
const std::vector<QPolygonF>& bodyPolygons();        // one of 11 points
const std::vector<QPolygonF>& lightFacetPolygons();  // two of 5 points
const std::vector<QPolygonF>& shadeFacetPolygons();  // one of 5, one of 4 points
const std::vector<QPolygonF>& segmentCutPolygons();  // one of 9 points

const QPainterPath& stem();
const QPainterPath& leaf();
const QPainterPath& body();
const QPainterPath& lightFacets();
const QPainterPath& shadeFacets();
const QPainterPath& segmentCut();
// Stem, leaf, body and segment cut in one path, filled with the non-zero rule.
const QPainterPath& silhouette();

}

}
