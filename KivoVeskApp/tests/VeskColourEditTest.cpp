/*
 * Drives a VeskColourEdit with a hand-moved clock to check how a stream of colour changes becomes
 * undo steps. Each edit reaches the selected shape at once, while the history gains its step
 * later, from the pause or from flush. Steps are counted against stepsBefore, so what the fixture
 * itself recorded drops out.
 */
#include "KivoVeskApp/Editor/VeskColourEdit.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"

namespace kivo::test {
namespace {

// One selected rectangle whose colour the picker changes.
class VeskColourEditTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        shape = add(rectangle({ 10, 10, 100, 80 }));
        model->setSelection({ shape });
        model->setSelectionIsExplicit(true);
        // Counted after the shape is added, so a step from the add is not taken for one from a
        // colour edit.
        stepsBefore = model->history().past().size();
    }

    VeskColor shapeColour() const { return annotation(shape)->style.color; }
    static VeskColor grey(double v) { return { v, v, v, 1 }; }

    QUuid shape;
    std::size_t stepsBefore = 0;
};

TEST_F(VeskColourEditTest, ABurstPreviewsEveryColourAndCommitsOnceAfterThePause)
{
    const VeskColor before = shapeColour();
    VeskColourEdit edit(*model, clock);
    for (int i = 1; i <= 10; ++i) {
        edit.edit(grey(i / 20.0));
        EXPECT_EQ(shapeColour(), grey(i / 20.0)) << "the preview shows at once";
        clock.advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(model->history().past().size(), stepsBefore) << "nothing recorded while the stream runs";
    // The loop already let 50 ms pass after the last colour, so 249 more makes 299 and the next
    // single millisecond reaches the 300 ms pause.
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(model->history().past().size(), stepsBefore);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model->history().past().size(), stepsBefore + 1);
    EXPECT_FALSE(edit.pending());
    EXPECT_EQ(shapeColour(), grey(0.5));
    model->undo();
    EXPECT_EQ(shapeColour(), before) << "one undo step restores the colour from before the burst";
}

TEST_F(VeskColourEditTest, FlushCommitsAtOnceAndTheCancelledTimerDoesNothing)
{
    VeskColourEdit edit(*model, clock);
    edit.edit(grey(0.3));
    edit.flush();
    EXPECT_EQ(model->history().past().size(), stepsBefore + 1);
    EXPECT_FALSE(edit.commitScheduled());
    // A full second is well past the 300 ms pause, so a timer still running would add a second
    // step here.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(model->history().past().size(), stepsBefore + 1);
    edit.flush();
    EXPECT_EQ(model->history().past().size(), stepsBefore + 1) << "a flush with nothing pending changes nothing";
}

TEST_F(VeskColourEditTest, ANamedColourAfterACustomOneMakesTwoSteps)
{
    VeskColourEdit edit(*model, clock);
    edit.edit(grey(0.3));
    clock.advance(std::chrono::milliseconds(100));
    // What the palette does for a named swatch: flush, then apply committing.
    edit.flush();
    model->applyStyleChange(VeskStyleChange::color(VeskColor::black), true);
    EXPECT_EQ(model->history().past().size(), stepsBefore + 2);
    model->undo();
    EXPECT_EQ(shapeColour(), grey(0.3));
}

}
}
