/*
 * Checks the editor model's crop session from beginCrop through resizing to finishCrop or
 * cancelCrop. The session holds its own rectangle, aspect and bounds, and the document's crop
 * changes only when the session is applied. The cases follow the rectangle as it is fitted and
 * shaped, then look at the restored zoom, the undo history and the pixel size.
 */
#include "EditorModelFixture.h"

#include <cmath>
#include <limits>

using namespace kivo;
using namespace kivo::test;

namespace veskCropSessionTestLocal {

// A model whose canvas is exactly `bounds`, with a crop session open on `rect`.
class CropTest : public EditorModelTest {
protected:
    void openSession(VeskRect bounds, VeskRect rect, CropAspect aspect = CropAspect::free)
    {
        VeskDocument document(std::vector<ImageLayer> { ImageLayer(QUuid::createUuid(), solidImage(10, 10), bounds) }, {},
            std::nullopt, std::nullopt, bounds);
        makeModel(document);
        model->beginCrop();
        model->setCropRect(rect);
        // The aspect goes in with the rectangle already fitted. setCropAspect would reshape it
        // instead, as 400 by 300 becomes 400 by 225 for sixteenNine, and the case would not start
        // from its own rectangle.
        if (aspect != CropAspect::free)
            model->setCropSession(VeskCropSession { model->cropSession()->rect, aspect, bounds });
    }
};

}
using namespace veskCropSessionTestLocal;

TEST_F(CropTest, BeginTakesTheCropOrTheCanvas)
{
    VeskDocument document(solidImage(800, 600), 1);
    document.crop = VeskRect(10, 10, 100, 50);
    makeModel(document);
    model->setZoom(3);
    model->setFitsWindow(false);
    model->beginCrop();
    EXPECT_EQ(model->cropSession(), (VeskCropSession { { 10, 10, 100, 50 }, CropAspect::free, { 0, 0, 800, 600 } }));
    EXPECT_TRUE(model->fitsWindow());
    EXPECT_EQ(model->activeTool(), VeskToolKind::crop);

    model->setCropRect({ 0, 0, 5, 5 });
    auto session = model->cropSession();
    model->beginCrop();
    EXPECT_EQ(model->cropSession(), session) << "a second begin changes nothing";

    model->setZoom(5);
    model->cancelCrop();
    EXPECT_EQ(model->zoom(), 3) << "the zoom from before the session comes back";
    EXPECT_FALSE(model->fitsWindow());
    EXPECT_EQ(model->document().crop, VeskRect(10, 10, 100, 50)) << "cancel leaves the document";
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);
}

TEST_F(CropTest, RectanglesAreFittedIntoTheBounds)
{
    struct Case {
        VeskRect requested;
        VeskRect stored;
    };
    // By row: too large shrinks in proportion, 200 by 100 to 100 by 50; past the edge moves back
    // without resizing; negative sizes are turned round, so 30 - 20 = 10 becomes the left edge; an
    // empty size grows to 1 by 1.
    for (Case c : { Case { { 0, 0, 200, 100 }, { 0, 0, 100, 50 } }, Case { { 90, 90, 50, 50 }, { 50, 50, 50, 50 } },
             Case { { 30, 40, -20, -10 }, { 10, 30, 20, 10 } }, Case { { 5, 5, 0, 0 }, { 5, 5, 1, 1 } } }) {
        openSession({ 0, 0, 100, 100 }, c.requested);
        VeskRect r = model->cropSession()->rect;
        EXPECT_EQ(r, c.stored);
        // Rectangle equality accepts the negative form as well, so the width is checked alone.
        EXPECT_EQ(r.size.width, c.stored.size.width) << "stored standardized";
    }
}

TEST_F(CropTest, SizingKeepsTheAspectAndTheCentre)
{
    struct Case {
        VeskRect bounds;
        VeskRect current;
        CropAspect aspect;
        double width, height;
        VeskRect expected;
    };
    // The side that differs from the current rectangle leads. With 400 by 150 asked at fourThree
    // the height is new, giving 200 by 150 around the centre (200, 150). In the square row 300
    // leads, but the bounds are 200 high, so the result is 200 by 200.
    for (Case c : {
             Case { { 0, 0, 400, 200 }, { 150, 50, 100, 100 }, CropAspect::square, 300, 100, { 100, 0, 200, 200 } },
             Case { { 0, 0, 1000, 1000 }, { 0, 0, 400, 300 }, CropAspect::fourThree, 400, 150, { 100, 75, 200, 150 } },
             Case { { 0, 0, 1000, 1000 }, { 0, 0, 400, 300 }, CropAspect::fourThree, 200, 300, { 100, 75, 200, 150 } },
             Case { { 0, 0, 1000, 1000 }, { 0, 0, 400, 300 }, CropAspect::fourThree, 200, 150, { 100, 75, 200, 150 } },
         }) {
        openSession(c.bounds, c.current, c.aspect);
        model->setCropSize(c.width, c.height);
        VeskRect r = model->cropSession()->rect;
        EXPECT_EQ(r, c.expected) << c.width << " x " << c.height << " gave " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

TEST_F(CropTest, ChoosingAnAspectLetsTheWidthLead)
{
    openSession({ 0, 0, 1000, 1000 }, { 0, 0, 400, 300 });
    model->setCropAspect(CropAspect::sixteenNine);
    // The width stays 400 and the height becomes 400 * 9 / 16 = 225; keeping the centre at y = 150
    // puts the top at 37.5.
    EXPECT_EQ(model->cropSession()->rect, VeskRect(0, 37.5, 400, 225));
    EXPECT_EQ(model->cropSession()->aspect, CropAspect::sixteenNine);
}

TEST_F(CropTest, UnusableSizesAreIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    openSession({ 0, 0, 1000, 1000 }, { 0, 0, 400, 300 });
    auto before = model->cropSession();
    int changes = onChangeCount;
    // Each pair spoils one side and leaves the other usable, so a size applied by halves would
    // show. NaN needs its own case because a test such as w <= 0 is false for it.
    for (auto [w, h] : std::vector<std::pair<double, double>> { { 0, 10 }, { 10, -1 }, { inf, 10 }, { 10, nan } })
        model->setCropSize(w, h);
    EXPECT_EQ(model->cropSession(), before);
    EXPECT_EQ(onChangeCount, changes);
}

TEST_F(CropTest, ApplyingSetsTheCropInOneStepUnlessTooSmall)
{
    openSession({ 0, 0, 800, 600 }, { 0, 0, 800, 600 });
    // Set directly, as setCropRect would widen so thin a rectangle before it could be applied.
    model->setCropSession(VeskCropSession { { 10, 10, 0.5, 40 }, CropAspect::free, { 0, 0, 800, 600 } });
    model->finishCrop(true);
    EXPECT_FALSE(model->cropSession());
    EXPECT_FALSE(model->preCropZoom());
    EXPECT_EQ(model->document().crop, std::nullopt);
    EXPECT_EQ(model->activeTool(), VeskToolKind::select);

    model->beginCrop();
    model->finishCrop(true);
    EXPECT_EQ(model->document().crop, VeskRect(0, 0, 800, 600)) << "the canvas itself is stored as a crop";
    // One step in all, so the crop that was too thin left none behind.
    EXPECT_EQ(model->history().past().size(), 1u);
    model->undo();
    EXPECT_EQ(model->document().crop, std::nullopt);
}

TEST_F(CropTest, PixelSizeFollowsTheDocumentScale)
{
    VeskDocument document(solidImage(1600, 1200), 2);
    makeModel(document);
    EXPECT_EQ(model->cropPixelSize(), std::nullopt);
    model->beginCrop();
    model->setCropRect({ 0, 0, 150.5, 80 });
    EXPECT_EQ(model->cropPixelSize(), (VeskSize { 301, 160 }));
}
