/*
 * Holds the logo's corner points and turns them into painter paths. Each piece has a polygon
 * accessor with the raw points and a path accessor that builds from it, both kept in
 * function-local statics, so a path is computed on first use and the returned references stay
 * valid. The silhouette joins four of the pieces and depends on the direction in which their
 * points are listed.
 */
#include "KivoDesign/KivoLogoPieces.h"

namespace kivo::KivoLogoPieces {

namespace {

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

// Each polygon as its own closed subpath: move, straight lines, close.
QPainterPath pathOf(const std::vector<QPolygonF>& polygons)
{
    // Winding fill keeps overlapping pieces solid when they run the same way.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& points : polygons) {
        // Needs at least one point, since first() on an empty polygon is not allowed.
        path.moveTo(points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        path.closeSubpath();
    }
    return path;
}

}

// A faceted fruit: a coral stem, a cobalt leaf, a yellow eleven-sided body
// lit from the upper left, and a seam down its middle.

const std::vector<QPolygonF>& stemPolygons()
{
    // The foot, at y 19 and 18.5, reaches below the body's top corner at y 17.5, so no gap shows
    // where the two meet.
    static const std::vector<QPolygonF> polygons {
        polygon({ { 30.5, 19 }, { 29.5, 9.5 }, { 33, 8.5 }, { 34, 18.5 } }),
    };
    return polygons;
}

const std::vector<QPolygonF>& leafPolygons()
{
    static const std::vector<QPolygonF> polygons {
        polygon({ { 33.5, 13 }, { 38.5, 6 }, { 49, 3.5 }, { 45.5, 11 }, { 37.5, 15.5 } }),
    };
    return polygons;
}

const std::vector<QPolygonF>& bodyPolygons()
{
    static const std::vector<QPolygonF> polygons {
        polygon({ { 32, 17.5 }, { 44, 21 }, { 52, 30 }, { 54, 41.5 }, { 48.5, 52.5 }, { 38, 58.5 }, { 26, 58.5 },
            { 15.5, 52.5 }, { 10, 41.5 }, { 12, 30 }, { 20, 21 } }),
    };
    return polygons;
}

const std::vector<QPolygonF>& lightFacetPolygons()
{
    // The outer corners repeat body corners such as (12, 30) and (20, 21). Moving a body corner
    // means moving it here too, or the facet no longer meets the outline.
    static const std::vector<QPolygonF> polygons {
        polygon({ { 12, 30 }, { 20, 21 }, { 32, 17.5 }, { 29, 24 }, { 20, 31 } }),
        polygon({ { 10, 41.5 }, { 12, 30 }, { 20, 31 }, { 18.5, 38.5 }, { 15.5, 45 } }),
    };
    return polygons;
}

const std::vector<QPolygonF>& shadeFacetPolygons()
{
    // These share the body's right-hand corners, for example (54, 41.5) and (48.5, 52.5), and must
    // change with them.
    static const std::vector<QPolygonF> polygons {
        polygon({ { 54, 41.5 }, { 48.5, 52.5 }, { 38, 58.5 }, { 40, 51.5 }, { 47, 44 } }),
        polygon({ { 52, 30 }, { 54, 41.5 }, { 47, 44 }, { 45.5, 34 } }),
    };
    return polygons;
}

const std::vector<QPolygonF>& segmentCutPolygons()
{
    // Down the left edge of the seam, back up its right edge: counter-clockwise.
    static const std::vector<QPolygonF> polygons {
        polygon({ { 32.5, 24 }, { 30.5, 32 }, { 29.8, 40 }, { 30.5, 48 }, { 32.2, 54.5 }, { 33.3, 48 },
            { 32.8, 40 }, { 33.4, 32 }, { 34, 25.5 } }),
    };
    return polygons;
}

const QPainterPath& stem()
{
    static const QPainterPath path = pathOf(stemPolygons());
    return path;
}

const QPainterPath& leaf()
{
    static const QPainterPath path = pathOf(leafPolygons());
    return path;
}

const QPainterPath& body()
{
    static const QPainterPath path = pathOf(bodyPolygons());
    return path;
}

const QPainterPath& lightFacets()
{
    static const QPainterPath path = pathOf(lightFacetPolygons());
    return path;
}

const QPainterPath& shadeFacets()
{
    static const QPainterPath path = pathOf(shadeFacetPolygons());
    return path;
}

const QPainterPath& segmentCut()
{
    static const QPainterPath path = pathOf(segmentCutPolygons());
    return path;
}

const QPainterPath& silhouette()
{
    // Inside the seam the body counts +1 and the oppositely listed cut counts -1, giving 0, which
    // is left unfilled. Where stem and body overlap the count is 2, which still fills. Reversing
    // the cut's points would close the seam.
    static const QPainterPath path = [] {
        std::vector<QPolygonF> all;
        for (const auto* pieces : { &stemPolygons(), &leafPolygons(), &bodyPolygons(), &segmentCutPolygons() })
            all.insert(all.end(), pieces->begin(), pieces->end());
        return pathOf(all);
    }();
    return path;
}

}
