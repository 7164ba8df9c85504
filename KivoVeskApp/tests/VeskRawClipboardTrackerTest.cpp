/*
 * Checks how the raw copy that a capture puts on the clipboard is later replaced by the annotated
 * image. The sequence is a raw copy recorded with the tracker, an editor attached to it, edits,
 * and a replacement when the editor closes. Whatever another application copies in between must
 * win, at whichever step it arrives. The tracker and the record of own writes are shared by the
 * process, so the fixture resets them around its tests and collects the redaction notices in a
 * list.
 */
#include "EditorModelFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "KivoVeskApp/EditorModel/VeskRawClipboardTracker.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/MemoryPasteboard.h"

using namespace kivo;
using namespace kivo::test;

namespace veskRawClipboardTrackerTestLocal {

// At 8 x 6 pixels this differs from the 800 x 600 document, so a test can tell the raw copy from a
// rendered replacement.
PasteboardItem rawPng()
{
    PasteboardItem item;
    item.setData("image/png", PngCodec::encode(solidImage(8, 6)));
    return item;
}

PasteboardItem otherAppsText()
{
    PasteboardItem item;
    item.setData("text/plain", "copied elsewhere");
    return item;
}

class RawClipboardTrackerTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // Captures and attachments left by an earlier test would otherwise still be known to the
        // shared tracker.
        tracker().resetForTesting();
        AppClipboardWrites::shared().forgetAllForTesting();
        tracker().setPresentNotice([this](const VeskEditorModel&, const QString& text) { notices.push_back(text); });
    }
    void TearDown() override { tracker().resetForTesting(); }

    static VeskRawClipboardTracker& tracker() { return VeskRawClipboardTracker::shared(); }

    // The capture flow's raw copy of the model's document.
    void rawCopy()
    {
        // The write goes through the shared record so that it counts as the app's own, and it
        // comes before recordCapture, which is given the pasteboard already holding the raw copy.
        ASSERT_TRUE(AppClipboardWrites::shared().write(pasteboard, rawPng()));
        tracker().recordCapture(model->document(), pasteboard);
    }

    void redact() { add(withKind(AnnotationKind::redact({ 10, 10, 60, 40 }))); }

    MemoryPasteboard pasteboard;
    std::vector<QString> notices;
};

}
using namespace veskRawClipboardTrackerTestLocal;

TEST_F(RawClipboardTrackerTest, ClosingAfterAnnotatingReplacesTheRawCopyWithTheAnnotatedImage)
{
    rawCopy();
    tracker().attachEditor(*model);
    add(rectangle({ 20, 20, 100, 80 }));
    tracker().replaceRawCapture(*model);

    const PasteboardItem& item = *pasteboard.item();
    ASSERT_EQ(item.types(), (std::vector<std::string> { "image/png", "image/tiff" }));
    const QImage copied = PngCodec::decode(*item.data("image/png"));
    EXPECT_EQ(copied.size(), QSize(800, 600));
    // The rectangle's stroke is in the copy; the raw capture had none.
    EXPECT_NE(copied.pixelColor(20, 50), solidImage(1, 1).pixelColor(0, 0));
    EXPECT_TRUE(model->hasCompletedOutput());
    // Our replacement is never taken for another application's image.
    EXPECT_TRUE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
    // The replacement also ends the attachment, so the editor no longer has a raw copy to replace.
    EXPECT_FALSE(tracker().isAttachedForTesting(*model));
}

TEST_F(RawClipboardTrackerTest, WhatTheUserCopiedSinceIsNeverReplaced)
{
    struct Case {
        const char* name;
        bool copyBeforeAttach;
        bool copyBeforeClose;
    };
    for (const Case c : { Case { "copied before the editor opened", true, false },
             Case { "copied while the editor was open", false, true } }) {
        SCOPED_TRACE(c.name);
        // Called by hand because the framework runs it once per test, not once per case. The
        // second case needs a new model and a reset tracker.
        SetUp();
        rawCopy();
        if (c.copyBeforeAttach)
            ASSERT_TRUE(pasteboard.writeItem(otherAppsText()));
        tracker().attachEditor(*model);
        // A foreign copy made before the editor opens prevents the attachment itself. One made
        // later leaves it in place, and the replacement has to notice the change.
        EXPECT_EQ(tracker().isAttachedForTesting(*model), !c.copyBeforeAttach);
        add(rectangle({ 20, 20, 100, 80 }));
        if (c.copyBeforeClose)
            ASSERT_TRUE(pasteboard.writeItem(otherAppsText()));
        tracker().replaceRawCapture(*model);
        EXPECT_EQ(pasteboard.item()->types(), std::vector<std::string> { "text/plain" });
        EXPECT_FALSE(model->hasCompletedOutput());
    }
}

TEST_F(RawClipboardTrackerTest, ACopyMadeWhileTheReplacementRendersWins)
{
    rawCopy();
    tracker().attachEditor(*model);
    // The foreign copy lands in the middle of rendering, and a valid item is still returned. Only
    // a check made after rendering can keep the replacement from overwriting it.
    tracker().setRenderClipboardItem([this](const VeskDocument& document, double scale) {
        EXPECT_TRUE(pasteboard.writeItem(otherAppsText()));
        return renderClipboardItem(document, scale);
    });
    tracker().replaceRawCapture(*model);
    EXPECT_EQ(pasteboard.item()->types(), std::vector<std::string> { "text/plain" });
}

TEST_F(RawClipboardTrackerTest, ARefusedReplacementKeepsTheRawCopyInsteadOfEmptyingTheClipboard)
{
    rawCopy();
    tracker().attachEditor(*model);
    add(rectangle({ 20, 20, 100, 80 }));
    pasteboard.setRefusesWrites(true);
    EXPECT_THROW(tracker().replaceRawCapture(*model), VeskOutputError);
    // Equality with a newly built raw item shows that the clipboard was neither emptied nor partly
    // written.
    EXPECT_EQ(pasteboard.item(), rawPng());
    // The attachment ends even when the replacement throws.
    EXPECT_FALSE(tracker().isAttachedForTesting(*model));
}

TEST_F(RawClipboardTrackerTest, TheRedactionNoticeShowsOncePerEditorAndOnlyWhileTheRawCopyIsThere)
{
    rawCopy();
    tracker().attachEditor(*model);
    model->setOnFirstRedaction([this] { tracker().noticeFirstRedaction(*model); });
    redact();
    // The second redaction must stay silent, so exactly one notice is expected for the two.
    redact();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("Clipboard still holds the original screenshot"));

    // Another editor whose raw copy was overwritten before its first redaction.
    notices.clear();
    makeModel(VeskDocument(solidImage(300, 200), 1));
    rawCopy();
    tracker().attachEditor(*model);
    // The callback belongs to the model, so the new editor needs its own.
    model->setOnFirstRedaction([this] { tracker().noticeFirstRedaction(*model); });
    ASSERT_TRUE(pasteboard.writeItem(otherAppsText()));
    redact();
    EXPECT_TRUE(notices.empty());
}

TEST_F(RawClipboardTrackerTest, ANewRawCopyPrunesTheStaleOneAndOnlyItsEditorAttaches)
{
    rawCopy();
    const VeskDocument first = model->document();
    makeModel(VeskDocument(solidImage(300, 200), 1));
    rawCopy();
    // The second raw copy overwrote the first on the pasteboard, so the first capture has nothing
    // left to replace and is dropped.
    EXPECT_EQ(tracker().captureCountForTesting(), 1u);
    tracker().attachEditor(*model);
    EXPECT_TRUE(tracker().isAttachedForTesting(*model));

    // An editor opened late on the first document finds no capture of it any more, although
    // another capture is still recorded.
    VeskEditorModel firstEditor(first, *defaults, false, clock);
    tracker().attachEditor(firstEditor);
    EXPECT_FALSE(tracker().isAttachedForTesting(firstEditor));
}

TEST_F(RawClipboardTrackerTest, ADocumentWithoutImageLayersRecordsNothing)
{
    makeModel(VeskDocument(std::vector<ImageLayer> {}, {}));
    // The pasteboard write itself succeeds here. It is the recording that must skip a document
    // without image layers.
    rawCopy();
    EXPECT_EQ(tracker().captureCountForTesting(), 0u);
    tracker().attachEditor(*model);
    EXPECT_FALSE(tracker().isAttachedForTesting(*model));
}
