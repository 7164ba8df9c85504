/*
 * Exercises undo and redo over whole document snapshots. A history holds a current document
 * between a past and a future list; record() moves the current one to the past, and undo() and
 * redo() shift it between the lists and return the new current document, or nothing at the end.
 * Most tests use documents that differ in a single number, so the order of states can be read off
 * directly.
 */
#include "KivoVesk/VeskHistory.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Documents told apart by their canvas width.
VeskDocument numbered(int number)
{
    return VeskDocument({}, {}, std::nullopt, std::nullopt, VeskRect(0, 0, number, 1));
}

int numberOf(const VeskDocument& document)
{
    return int(document.canvasBounds.size.width);
}

}

// A failed undo or redo must leave the current document as it was.
TEST(VeskHistory, FreshHistoryHasNothingToUndoOrRedo)
{
    VeskHistory history(numbered(0));
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.redo(), std::nullopt);
    EXPECT_EQ(numberOf(history.current()), 0);
}

TEST(VeskHistory, RecordingAnEqualDocumentKeepsPendingRedo)
{
    VeskHistory history(numbered(0));
    history.record(numbered(1));
    history.record(numbered(2));
    // Now 0 is in the past, 1 is current and 2 waits in the future.
    ASSERT_TRUE(history.undo());
    const auto pastBefore = history.past();
    const auto futureBefore = history.future();

    history.record(numbered(1)); // equal to current: a no-op edit
    EXPECT_EQ(history.past(), pastBefore);
    EXPECT_EQ(history.future(), futureBefore);
    ASSERT_TRUE(history.canRedo());
    EXPECT_EQ(numberOf(*history.redo()), 2);
}

// Recording 1 to 150 pushes 0 to 149 into the past; with room for 100 the oldest fall out and 50
// to 149 remain. A hundred undos then walk from 149 down to 50, and the next one finds nothing.
TEST(VeskHistory, KeepsTheHundredMostRecentPastStates)
{
    VeskHistory history(numbered(0));
    for (int number = 1; number <= 150; ++number)
        history.record(numbered(number));
    ASSERT_EQ(history.past().size(), VeskHistory::limit);
    EXPECT_EQ(numberOf(history.past().front()), 50);
    EXPECT_EQ(numberOf(history.past().back()), 149);
    EXPECT_EQ(numberOf(history.current()), 150);

    std::optional<VeskDocument> state;
    for (int step = 0; step < 100; ++step) {
        state = history.undo();
        ASSERT_TRUE(state) << step;
        EXPECT_EQ(numberOf(*state), 149 - step);
    }
    EXPECT_EQ(numberOf(history.current()), 50);
    EXPECT_EQ(history.undo(), std::nullopt);
    EXPECT_EQ(history.future().size(), 100u);
    // Undo moves states from one list to the other, so the limit holds for both together.
    EXPECT_LE(history.past().size() + history.future().size(), VeskHistory::limit);
}

TEST(VeskHistory, UndoThenRedoRestoresEveryList)
{
    VeskHistory history(numbered(0));
    for (int number = 1; number <= 5; ++number)
        history.record(numbered(number));
    history.undo();
    // These are copies, since the undo and redo below change the history itself.
    const VeskDocument current = history.current();
    const auto past = history.past();
    const auto future = history.future();

    ASSERT_EQ(numberOf(*history.undo()), 3);
    ASSERT_EQ(numberOf(*history.redo()), 4);
    EXPECT_EQ(history.current(), current);
    EXPECT_EQ(history.past(), past);
    EXPECT_EQ(history.future(), future);
}

TEST(VeskHistory, RecordingAfterUndoDropsTheFuture)
{
    VeskHistory history(numbered(0));
    history.record(numbered(1));
    history.record(numbered(2));
    history.undo();
    // After the undo 1 is current, so recording 7 puts 1 behind it and discards 2; undoing then
    // gives 1 and 0.
    history.record(numbered(7));
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.redo(), std::nullopt);
    EXPECT_EQ(numberOf(*history.undo()), 1);
    EXPECT_EQ(numberOf(*history.undo()), 0);
    EXPECT_FALSE(history.canUndo());
}

TEST(VeskHistory, SnapshotsShareLayerBitmaps)
{
    QImage pixels(64, 64, QImage::Format_RGBA8888);
    pixels.fill(Qt::blue);
    VeskDocument document(pixels, 1);
    VeskHistory history(document);
    // The annotation makes the document differ from the first snapshot; an equal one would not be
    // recorded and the past would stay empty.
    document.annotations.push_back(Annotation { QUuid::createUuid(), AnnotationKind::counter({ 1, 1 }), VeskStyle(VeskColor::black, 3, 18, true, 12) });
    history.record(document);
    ASSERT_EQ(history.past().size(), 1u);
    // Equal addresses show that both snapshots use one pixel buffer. QImage shares its data until
    // written to, and constBits() reads the address without forcing a copy, as bits() could.
    EXPECT_EQ(history.past().back().layers[0].image.constBits(), history.current().layers[0].image.constBits());
    EXPECT_EQ(history.past().back().layers[0], history.current().layers[0]);
}
