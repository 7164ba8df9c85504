/*
 * Drives an edit history through single edits, drags, undo, redo, revert and a clean mark, and
 * reads the outcome from the list's in point and the state queries. Edits go through one helper
 * that moves the in point, so a value in seconds identifies a state. Edits between the begin and
 * end of coalescing merge into one step, and an edit that leaves the list as it was records none.
 */
#include "KivoVesk/VideoEdit/VideoEditHistory.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

VideoEditList historyList()
{
    return VideoEditList(VideoSourceInfo(MediaTime(10, 1), { 640, 480 }, MediaTime(1, 30), true, fourCharCode("avc1"), 1000, 1e6));
}

void moveIn(VideoEditHistory& history, double seconds)
{
    history.apply([seconds](VideoEditList& list) { list.setInPoint(MediaTime::fromSeconds(seconds, 600)); });
}

}

TEST(VideoEditHistorySteps, ApplyUndoRedoRevert)
{
    VideoEditHistory history(historyList());
    moveIn(history, 1);
    moveIn(history, 2);
    history.undo();
    EXPECT_TRUE(history.canRedo());
    // The undo above already left the in point at 1, so this sets the value it has.
    moveIn(history, 1);
    EXPECT_TRUE(history.canRedo()) << "an edit that changes nothing keeps redo";
    history.undo();
    EXPECT_FALSE(history.isModified());
    EXPECT_FALSE(history.canUndo());
    // With nothing left to undo this must do nothing; the redo after it then lands on 1, not
    // further back or ahead.
    history.undo();
    history.redo();
    EXPECT_EQ(history.current().inPoint(), MediaTime(1, 1));
    // A revert is a step of its own: it drops the redo steps, and undoing it brings back the in
    // point of 1.
    history.revertToOriginal();
    EXPECT_FALSE(history.isModified());
    EXPECT_FALSE(history.canRedo());
    history.undo();
    EXPECT_EQ(history.current().inPoint(), MediaTime(1, 1));
    VideoEditHistory untouched(historyList());
    moveIn(untouched, 1);
    untouched.undo();
    untouched.revertToOriginal();
    EXPECT_TRUE(untouched.canRedo()) << "a revert of an unmodified list changes nothing";
}

TEST(VideoEditHistorySteps, GestureIsOneStep)
{
    VideoEditHistory history(historyList());
    history.beginCoalescing();
    EXPECT_FALSE(history.canUndo());
    for (int i = 1; i <= 20; ++i)
        moveIn(history, i * 0.1);
    // A second begin during a drag must not split it: one undo still goes from 2.0 straight to
    // zero.
    history.beginCoalescing();
    EXPECT_TRUE(history.canUndo());
    history.endCoalescing();
    history.undo();
    EXPECT_EQ(history.current().inPoint(), MediaTime::zero());
    EXPECT_FALSE(history.canUndo());

    VideoEditHistory back(historyList());
    back.beginCoalescing();
    moveIn(back, 1);
    moveIn(back, 0);
    EXPECT_FALSE(back.canUndo());
    back.endCoalescing();
    EXPECT_FALSE(back.canUndo());

    VideoEditHistory open(historyList());
    open.beginCoalescing();
    moveIn(open, 1);
    // Undo during an open drag takes back the whole drag and keeps it for redo. The end call that
    // arrives later adds no step.
    open.undo();
    EXPECT_EQ(open.current().inPoint(), MediaTime::zero());
    EXPECT_TRUE(open.canRedo());
    open.endCoalescing();
    moveIn(open, 2);
    moveIn(open, 3);
    open.undo();
    EXPECT_EQ(open.current().inPoint(), MediaTime(2, 1)) << "after the gesture closed every apply is its own step";
}

// The clean step is a place in the history, as an undo stack keeps it: not
// the list it held, which a later edit may make again.
TEST(VideoEditHistorySteps, TheCleanStepIsAPlaceInTheHistory)
{
    VideoEditHistory history(historyList());
    EXPECT_FALSE(history.isClean()) << "nothing marked yet";
    moveIn(history, 1);
    moveIn(history, 2);
    history.markClean();
    EXPECT_TRUE(history.isClean());
    history.undo();
    EXPECT_FALSE(history.isClean());
    history.redo();
    EXPECT_TRUE(history.isClean());
    history.undo();
    // The mark was on the step that undo just left, and this edit replaces that step, so no undo
    // or redo can reach the mark again.
    moveIn(history, 3);
    EXPECT_FALSE(history.isClean()) << "the marked step was replaced";
    history.undo();
    moveIn(history, 2);
    EXPECT_FALSE(history.isClean()) << "the same list at the same place, but not the one marked";
    history.undo();
    history.undo();
    // The list is already the original here, so the revert changes nothing and does not count as a
    // clean state.
    history.revertToOriginal();
    EXPECT_FALSE(history.isClean());

    VideoEditHistory gesture(historyList());
    gesture.markClean();
    gesture.beginCoalescing();
    moveIn(gesture, 1);
    EXPECT_FALSE(gesture.isClean()) << "a drag under way has changed the list";
    moveIn(gesture, 0);
    EXPECT_TRUE(gesture.isClean()) << "dragged back to where it started";
    moveIn(gesture, 2);
    gesture.endCoalescing();
    EXPECT_FALSE(gesture.isClean());
    gesture.undo();
    EXPECT_TRUE(gesture.isClean());
    gesture.redo();
    gesture.beginCoalescing();
    gesture.markClean();
    moveIn(gesture, 3);
    EXPECT_FALSE(gesture.isClean()) << "marked in the middle of a drag that went on";
}
