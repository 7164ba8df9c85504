// The raw capture's replacement and the editor's copy against the real X11
// CLIPBOARD selection, read back by xclip as another application would.

#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskRawClipboardTracker.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "X11ClipboardFixture.h"

namespace kivo::test {
namespace rawClipboardX11TestLocal {

// Each test puts a raw capture on the real clipboard, attaches an editor to it, asks the tracker
// to replace that capture, and reads the selection back through a separate xclip process. The
// tracker and the write log are shared by the whole process, so they are reset around every test
// to keep one test's state out of the next.
class RawClipboardX11Test : public X11ClipboardFixture {
protected:
    void SetUp() override
    {
        X11ClipboardFixture::SetUp();
        VeskRawClipboardTracker::shared().resetForTesting();
    }
    void TearDown() override
    {
        VeskRawClipboardTracker::shared().resetForTesting();
        // Our writes' change counts mean nothing to the next test's clipboard.
        AppClipboardWrites::shared().forgetAllForTesting();
        X11ClipboardFixture::TearDown();
    }

    // What xclip reads of one type; our event loop answers it meanwhile.
    static QByteArray xclipRead(const QString& type)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", type });
        xclip.waitForStarted();
        // Waiting must keep our event loop running: while this process owns the selection, xclip
        // gets its data from us, so a blocking wait for its exit would leave both sides waiting on
        // each other. If xclip never starts, it already counts as not running and the result is
        // empty.
        waitFor([&] { return xclip.state() == QProcess::NotRunning; });
        return xclip.readAllStandardOutput();
    }

    static QImage capture()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(30, 160, 90));
        return image;
    }

    // The capture flow's raw copy, then the editor attached to it.
    bool rawCopyFor(VeskEditorModel& model)
    {
        // The order matters: the capture is recorded only once its bytes are on the clipboard, and
        // the editor is attached after that. A failed write returns false before the tracker is
        // touched.
        PasteboardItem raw;
        raw.setData("image/png", PngCodec::encode(capture()));
        if (!AppClipboardWrites::shared().write(*m_pasteboard, raw))
            return false;
        VeskRawClipboardTracker::shared().recordCapture(model.document(), *m_pasteboard);
        VeskRawClipboardTracker::shared().attachEditor(model);
        return VeskRawClipboardTracker::shared().isAttachedForTesting(model);
    }

    std::shared_ptr<Defaults> m_defaults = Defaults::inMemory();
    VirtualClock m_clock;
};

}
using namespace rawClipboardX11TestLocal;

TEST_F(RawClipboardX11Test, ClosingTheEditorLeavesTheAnnotatedImageForOtherApplications)
{
    VeskEditorModel model(VeskDocument(capture(), 1), *m_defaults, false, m_clock);
    ASSERT_TRUE(rawCopyFor(model));
    // The filled rectangle makes the rendered image differ from the raw capture, so a raw copy
    // left in place would fail the pixel comparison below.
    model.addAnnotation({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::filledRect, { 10, 10, 60, 40 }),
        VeskStyle(VeskColor::defaultAnnotationColor, 3, 18, true, 12) });

    VeskRawClipboardTracker::shared().replaceRawCapture(model);

    const QByteArray targets = xclipRead(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/tiff")) << targets.toStdString();
    const QImage expected = VeskRenderer::render(model.document(), 1);
    const QByteArray png = xclipRead(QStringLiteral("image/png"));
    const QImage fromPng = PngCodec::decode(std::string_view(png.constData(), std::size_t(png.size())));
    ASSERT_FALSE(fromPng.isNull());
    // QImage equality also depends on the pixel format, and the decoder may choose another one
    // than the renderer, so the formats are matched first.
    EXPECT_EQ(fromPng.convertToFormat(expected.format()), expected);
    // The TIFF arrives byte for byte as the copy output encodes it.
    const QByteArray tiff = xclipRead(QStringLiteral("image/tiff"));
    EXPECT_EQ(tiff.toStdString(), renderClipboardItem(model.document(), 1).data("image/tiff"));
    EXPECT_EQ(TiffCodec::decode(std::string_view(tiff.constData(), std::size_t(tiff.size()))).size(), expected.size());
}

TEST_F(RawClipboardX11Test, WhatAnotherApplicationCopiedMeanwhileStays)
{
    VeskEditorModel model(VeskDocument(capture(), 1), *m_defaults, false, m_clock);
    ASSERT_TRUE(rawCopyFor(model));
    const auto text = m_folder.write("text.txt", "copied in another application");
    // xclip takes the selection after the raw copy was recorded, so by the time of the replacement
    // the clipboard no longer holds our capture.
    ASSERT_NE(startXclip(text, "text/plain"), nullptr);

    VeskRawClipboardTracker::shared().replaceRawCapture(model);

    EXPECT_EQ(xclipRead(QStringLiteral("text/plain")).toStdString(), "copied in another application");
    // Leaving the other copy alone must not count as an output of the editor.
    EXPECT_FALSE(model.hasCompletedOutput());
}

}
