/*
 * Checks how changedAnnotationArea compares two versions of a document. The result has three
 * forms: a null rectangle when nothing changed, a rectangle around the changed annotations, and an
 * empty optional when the whole picture must be drawn again. Each test edits a copy of the same
 * two-rectangle document, whose rectangles lie far enough apart to show that an untouched one
 * stays outside the area.
 */
#include "KivoVeskApp/Canvas/VeskAnnotationChangeArea.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometry.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

VeskDocument documentWithTwoRectangles()
{
    VeskDocument document(solidImage(400, 300), 1);
    document.annotations.push_back(rectangle({ 10, 10, 50, 40 }, 4));
    document.annotations.push_back(rectangle({ 200, 150, 60, 60 }, 4));
    return document;
}

// Shared edges count as covered, so an area that fits exactly passes.
bool changeAreaCovers(const VeskRect& area, const VeskRect& part)
{
    return area.minX() <= part.minX() && area.minY() <= part.minY() && area.maxX() >= part.maxX()
        && area.maxY() >= part.maxY();
}

// The optional must hold a value here: an empty one would ask for a full redraw.
TEST(AnnotationChangeArea, NothingChangedIsANullArea)
{
    const VeskDocument document = documentWithTwoRectangles();
    const auto area = changedAnnotationArea(document, document);
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->isNull());
}

TEST(AnnotationChangeArea, AMovedAnnotationCoversWhereItWasAndIsButNotTheOthers)
{
    const VeskDocument before = documentWithTwoRectangles();
    VeskDocument after = before;
    after.annotations[0].kind = AnnotationKind::shape(ShapeVariant::rect, VeskRect(80, 20, 50, 40));
    const auto area = changedAnnotationArea(before, after);
    ASSERT_TRUE(area);
    EXPECT_TRUE(changeAreaCovers(*area, VeskGeometry::bounds(before.annotations[0])));
    EXPECT_TRUE(changeAreaCovers(*area, VeskGeometry::bounds(after.annotations[0])));
    // The stroke's outer half lies outside the geometric bounds: covered too.
    EXPECT_TRUE(changeAreaCovers(*area, VeskRect(8, 8, 124, 54)));
    EXPECT_FALSE(area->intersects(VeskGeometry::bounds(before.annotations[1])));
}

TEST(AnnotationChangeArea, AddedAndRemovedAnnotationsAreCovered)
{
    const VeskDocument before = documentWithTwoRectangles();
    VeskDocument after = before;
    // Erasing moves the untouched rectangle from index 1 to 0. Comparing by position would report
    // it as changed and fail the last check.
    after.annotations.erase(after.annotations.begin());
    after.annotations.push_back(rectangle({ 300, 20, 30, 30 }, 2));
    const auto area = changedAnnotationArea(before, after);
    ASSERT_TRUE(area);
    EXPECT_TRUE(changeAreaCovers(*area, VeskGeometry::bounds(before.annotations[0])));
    EXPECT_TRUE(changeAreaCovers(*area, VeskGeometry::bounds(after.annotations.back())));
    EXPECT_FALSE(area->intersects(VeskGeometry::bounds(before.annotations[1])));
}

// The last case keeps the same annotations and only swaps them, so order alone must rule out a
// partial area.
TEST(AnnotationChangeArea, ChangesBeyondTheAnnotationsNeedTheWholePicture)
{
    const VeskDocument before = documentWithTwoRectangles();
    const std::vector<std::pair<const char*, std::function<void(VeskDocument&)>>> cases {
        { "crop", [](VeskDocument& d) { d.crop = VeskRect(0, 0, 100, 100); } },
        { "frame", [](VeskDocument& d) { d.frame = FrameStyle { 28 }; } },
        { "canvas bounds", [](VeskDocument& d) { d.canvasBounds = VeskRect(0, 0, 500, 300); } },
        { "layer", [](VeskDocument& d) { d.layers.push_back(ImageLayer(QUuid::createUuid(), solidImage(10, 10), VeskRect(0, 0, 10, 10))); } },
        { "drawing order", [](VeskDocument& d) { std::swap(d.annotations[0], d.annotations[1]); } },
    };
    for (const auto& [name, change] : cases) {
        VeskDocument after = before;
        change(after);
        EXPECT_FALSE(changedAnnotationArea(before, after)) << name;
    }
}

}
}
