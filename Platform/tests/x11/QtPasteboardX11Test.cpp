// The Qt clipboard back end against a real X server and another client: xclip
// reads what we offer and then takes the clipboard with an item of its own.
// Its own binary, so CTest runs it on the xcb platform inside the test
// session's X server (the other Platform tests run offscreen, where a
// clipboard never leaves the process).

#include "Platform/QtPasteboard.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

using namespace kivo;

namespace {

QByteArray runXclipToEnd(const QStringList& arguments)
{
    QProcess xclip;
    QSignalSpy finished(&xclip, &QProcess::finished);
    xclip.start("xclip", arguments);
    xclip.waitForStarted();
    // xclip asks us for the data, so our event loop must keep running.
    if (xclip.state() != QProcess::NotRunning)
        finished.wait(10000);
    return xclip.readAllStandardOutput();
}

}

TEST(QtPasteboardX11, ExchangesWithAnotherX11Client)
{
    SKIP_OR_FAIL_WITHOUT_PEER(QGuiApplication::platformName() == "xcb", "an X server on the xcb platform (QT_QPA_PLATFORM=xcb under scripts/test-session)");
    SKIP_OR_FAIL_WITHOUT_PEER(kivo::test::programIsAvailable("xclip"), "xclip");
    QtPasteboard pasteboard;
    PasteboardItem item;
    item.setData("image/png", "\x89PNG-bytes");
    item.setData("image/tiff", "tiff-bytes");
    ASSERT_TRUE(pasteboard.writeItem(item));

    const QByteArray targets = runXclipToEnd({ "-selection", "clipboard", "-o", "-t", "TARGETS" });
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/tiff")) << targets.toStdString();
    EXPECT_EQ(runXclipToEnd({ "-selection", "clipboard", "-o", "-t", "image/png" }), QByteArray("\x89PNG-bytes"));

    const std::int64_t before = pasteboard.changeCount();
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::changed);
    // xclip stays in the background as the new owner until one paste is served.
    QProcess::startDetached("sh", { "-c", "printf other | xclip -selection clipboard -i -loops 1" });
    ASSERT_TRUE(changed.wait(10000)) << "xclip's copy never reached us";
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.data("text/plain"), "other");
}
