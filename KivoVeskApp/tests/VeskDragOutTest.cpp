/*
 * Tests the file behind a drag and the decision taken after the drop, without a widget or a real
 * drag. Constructing a VeskFilePromise writes the PNG snapshot into a folder of its own;
 * recordDrop then notes how the drag ended, and evaluateClose settles whether the output counts as
 * completed and whether the editor is asked to close. The tests keep to that order. The fixture's
 * clock is advanced by hand to reach the snapshot's expiry, and the output folder is a static
 * setting that SetUp points into the test's temporary folder.
 */
#include "EditorModelFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskFilePromise.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "testsupport/TemporaryFolder.h"

#include <fstream>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace veskDragOutTestLocal {

namespace fs = std::filesystem;

class DragOutTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        model->setRequestOutputClose([this] { ++closeRequests; });
        // A fixed zone keeps the time in the generated file name independent of the machine's own.
        model->setTimeZone(QTimeZone::utc());
        defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::drag), true);
        add(rectangle({ 20, 20, 100, 80 }));
    }

    // Taking an error_code makes a missing folder yield the end iterator, so the count is 0
    // instead of an exception.
    static std::size_t entriesIn(const fs::path& path)
    {
        std::error_code error;
        return std::size_t(std::distance(fs::directory_iterator(path, error), fs::directory_iterator()));
    }

    TemporaryFolder folder;
    int closeRequests = 0;
};

}
using namespace veskDragOutTestLocal;

TEST_F(DragOutTest, TheSnapshotIsThePngOfTheRenderedDocumentInAPrivateFolderOfItsOwn)
{
    VeskFilePromise promise(*model);
    const fs::path file = promise.fileURL();
    // The expected name is made from the same clock, which has not been advanced since the promise
    // was built.
    EXPECT_EQ(file.filename().string(), VeskFileName::make(clock.wallNow(), VeskFormat::png, QTimeZone::utc()));
    EXPECT_EQ(file.parent_path().parent_path(), folder.path() / "outputs");
    for (const fs::path& dir : { file.parent_path(), file.parent_path().parent_path() }) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: 0700 gives access to the
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
    }
    const QImage decoded = PngCodec::decode(promise.pngBytes().toStdString());
    // QImage equality also compares the pixel format, so the rendering is converted to the decoded
    // image's format first.
    const QImage rendered = VeskRenderer::render(model->document(), 1).convertToFormat(decoded.format());
    EXPECT_EQ(decoded, rendered);
}

TEST_F(DragOutTest, TheSnapshotFolderGoesAfterAnHourAndNothingElseWithIt)
{
    // The first snapshot is made at minute 0 and the second at minute 30. At minute 61 the first
    // is 61 minutes old and gone, while the second is 31 and stays; at minute 91 the second is 61
    // minutes old and goes too. The shared parent folder remains.
    VeskFilePromise first(*model);
    clock.advance(std::chrono::minutes(30));
    VeskFilePromise second(*model);
    clock.advance(std::chrono::minutes(31));
    EXPECT_FALSE(fs::exists(first.fileURL().parent_path()));
    EXPECT_TRUE(fs::exists(second.fileURL()));
    clock.advance(std::chrono::minutes(30));
    EXPECT_FALSE(fs::exists(second.fileURL().parent_path()));
    EXPECT_TRUE(fs::exists(folder.path() / "outputs"));
}

TEST_F(DragOutTest, ARenderingThatCannotBeWrittenThrowsAndLeavesNoFolder)
{
    // A file where the output folder should be: the folder is refused.
    fs::create_directories(folder.path() / "blocked");
    std::ofstream(folder.path() / "blocked" / "outputs") << "not a folder";
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "blocked" / "outputs");
    EXPECT_ANY_THROW(VeskFilePromise promise(*model));

    // An export that fails removes the snapshot's own folder again.
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    EXPECT_ANY_THROW(VeskOutputSnapshot::writeUploadSnapshot(model->document(), 0, "bad.png"));
    EXPECT_EQ(entriesIn(folder.path() / "outputs"), 0u);
}

TEST_F(DragOutTest, TheDropDecidesWhetherTheDragCompletesAndClosesTheEditor)
{
    // completes is the expected hasCompletedOutput, closes the expected close request. They are
    // separate because Alt at the drop completes the output yet keeps the editor open.
    struct Case {
        const char* name;
        Qt::DropAction action;
        Qt::KeyboardModifiers modifiers;
        bool overOwnWindow;
        bool editAfterStart;
        bool completes;
        bool closes;
    };
    const Case cases[] = {
        { "another app copies the file", Qt::CopyAction, Qt::NoModifier, false, false, true, true },
        { "Alt held at the drop", Qt::CopyAction, Qt::AltModifier, false, false, true, false },
        { "dropped on our own window", Qt::CopyAction, Qt::NoModifier, true, false, false, false },
        { "cancelled or refused", Qt::IgnoreAction, Qt::NoModifier, false, false, false, false },
        { "edited during the drag", Qt::CopyAction, Qt::NoModifier, false, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Completion is recorded on the model, so each row starts with a new one, and the close
        // callback has to be set again on it.
        makeModel(VeskDocument(solidImage(200, 100), 1));
        model->setRequestOutputClose([this] { ++closeRequests; });
        closeRequests = 0;
        VeskFilePromise promise(*model);
        // The edit comes after the snapshot was taken, so the dropped file no longer shows the
        // current document and must not count as its output.
        if (c.editAfterStart)
            add(rectangle({ 5, 5, 20, 20 }));
        promise.recordDrop({ c.action, c.modifiers, c.overOwnWindow });
        promise.evaluateClose();
        EXPECT_EQ(model->hasCompletedOutput(), c.completes);
        EXPECT_EQ(closeRequests, c.closes ? 1 : 0);
        // Settled once: asking again changes nothing.
        promise.evaluateClose();
        EXPECT_EQ(closeRequests, c.closes ? 1 : 0);
        // Once settled, the promise no longer holds its snapshot.
        EXPECT_FALSE(promise.snapshot().has_value());
    }
}

TEST_F(DragOutTest, TheCloseAfterDragPreferenceOffKeepsTheEditorOpen)
{
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::drag), false);
    VeskFilePromise promise(*model);
    promise.recordDrop({ Qt::CopyAction, Qt::NoModifier, false });
    promise.evaluateClose();
    // The preference governs closing alone; the accepted drop still completes the output.
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(DragOutTest, AnEditorClosedDuringTheDragIsLeftAlone)
{
    auto promise = std::make_unique<VeskFilePromise>(*model);
    // The promise outlives the model it was built on. Evaluating it must then settle without
    // touching the model or asking for a close.
    model.reset();
    promise->recordDrop({ Qt::CopyAction, Qt::NoModifier, false });
    promise->evaluateClose();
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(promise->closeEvaluated());
}

TEST_F(DragOutTest, TheOutputFolderIsRemovedOncePerRun)
{
    VeskFilePromise promise(*model);
    VeskOutputSnapshot::removeOutputTemporaryFolder();
    EXPECT_FALSE(fs::exists(folder.path() / "outputs"));
    // A new promise creates the folder again after the removal. The second removal call does
    // nothing, so this later file survives.
    VeskFilePromise later(*model);
    VeskOutputSnapshot::removeOutputTemporaryFolder();
    EXPECT_TRUE(fs::exists(later.fileURL()));
}
