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
    moveIn(history, 1);
    EXPECT_TRUE(history.canRedo()) << "an edit that changes nothing keeps redo";
    history.undo();
    EXPECT_FALSE(history.isModified());
    EXPECT_FALSE(history.canUndo());
    history.undo();
    history.redo();
    EXPECT_EQ(history.current().inPoint(), MediaTime(1, 1));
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
    open.undo();
    EXPECT_EQ(open.current().inPoint(), MediaTime::zero());
    EXPECT_TRUE(open.canRedo());
    open.endCoalescing();
    moveIn(open, 2);
    moveIn(open, 3);
    open.undo();
    EXPECT_EQ(open.current().inPoint(), MediaTime(2, 1)) << "after the gesture closed every apply is its own step";
}
